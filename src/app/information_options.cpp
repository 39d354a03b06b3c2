/*
 * The arguments are scanned once. Help or the build report then goes to stdout as UTF-8 and the
 * caller gets exit status 0; with neither option the result is empty and start-up goes on.
 */
#include "app/information_options.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QString>

#include <cstdio>
#include <string_view>

#include "core/build_info.h"

namespace quorl {

namespace {

void printUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

const char* const kHelp =
    "Использование: quorl-terminal [--version] [--help] [ПАРАМЕТРЫ Qt]\n"
    "Окно QUORL-Terminal: терминал для COM-портов, RAW TCP и SSH-туннелей.\n"
    "\n"
    "Параметры:\n"
    "  --version   версия, номер сборки и время сборки\n"
    "  -h, --help  эта справка\n"
    "\n"
    "Остальные параметры передаются Qt (например, -platform xcb).\n";

}  // namespace

std::optional<int> answerInformationOptions(int argc, char** argv) {
  bool version = false;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    // Options after "--" are not looked at: `-- --help` yields no status.
    if (argument == "--") break;
    version = version || argument == "--version";
    help = help || argument == "--help" || argument == "-h";
  }
  // Help wins when both options are given, and needs no application object.
  if (help) {
    printUtf8(QString::fromUtf8(kHelp));
    return 0;
  }
  if (!version) return std::nullopt;
  // No toolkit, no display: the core application is enough to find the executable's folder.
  int coreArgc = 1;
  // The application object keeps a reference to coreArgc, so that variable must outlive it; a
  // count of 1 shows it the program name alone.
  QCoreApplication core(coreArgc, argv);
  printUtf8(QCoro::waitFor(BuildInfo::load()).versionReport(QStringLiteral("QUORL-Terminal")));
  return 0;
}

}  // namespace quorl
