// `quorl`: the command-line companion of QUORL-Terminal.
#include <QStringList>

#include <algorithm>

#include "command.h"
#include "command_line.h"
#include "core/allocator_tuning.h"
#include "core/build_info.h"
#include "core/translations.h"
#include "headless_app.h"
#include "services/legacy_known_hosts.h"

namespace quorl::cli {

namespace {

// The vector is a function-local static because Registration objects in other source files fill it
// during static initialization, in no fixed order between files. The first call constructs it,
// whichever file that comes from; a plain global could be used before its constructor ran.
std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

// The arguments after the program's name, as text.
QStringList argumentsOf(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

// "quorl COMMAND" when the first argument names a command, else "quorl".
std::string programName(const QStringList& args) {
  // Looks only at the first argument, so `quorl --help decode` is named plain "quorl".
  const Command* command = args.isEmpty() ? nullptr : commandNamed(args.first());
  return command ? "quorl " + command->name.toStdString() : "quorl";
}

QString topDescription() {
  QString text = QStringLiteral(
      "quorl — спутник QUORL-Terminal для командной строки.\n\nКоманды:\n");
  // Listed in registry order, which is by name. Names are padded to 10 characters; a longer one is
  // kept whole and shifts its summary.
  for (const Command& command : commands()) {
    text += QStringLiteral("  %1 %2\n").arg(command.name.leftJustified(10), command.summary);
  }
  return text + QStringLiteral("\n«quorl КОМАНДА --help» описывает параметры одной команды.");
}

// `quorl [--help] COMMAND [ARGS…]`: the help, or the command named first with the rest.
int dispatch(const QStringList& args) {
  CommandLine cli({}, topDescription());
  cli.addPositional(QStringLiteral("команда"), QStringLiteral("одна из команд выше"),
                    QStringLiteral("КОМАНДА [ПАРАМЕТРЫ] [АРГУМЕНТЫ…]"));
  const QCommandLineOption version(QStringLiteral("version"),
                                   QStringLiteral("версия, номер сборки и время сборки"));
  cli.addOption(version);
  // Options after the command's name must reach the command unparsed: in `quorl decode --json 01`,
  // this parser leaves --json alone and decode receives {--json, 01}.
  cli.stopAtFirstArgument();
  if (const auto status = cli.parse(args)) return *status;
  if (cli.isSet(version)) {
    // waitFor runs an event loop until the task completes, so it needs the application object that
    // main() created.
    print(stdout, QCoro::waitFor(BuildInfo::load()).versionReport(QStringLiteral("quorl (QUORL-Terminal)")));
    return kExitOk;
  }
  const QStringList words = cli.positionals();
  // A missing command is a usage error, so the help goes to stderr; help that was asked for goes
  // to stdout with kExitOk.
  if (words.isEmpty()) {
    print(stderr, cli.helpText());
    return kExitUsage;
  }
  if (words.first() == QStringLiteral("help")) {
    print(stdout, cli.helpText());
    return kExitOk;
  }
  const Command* command = commandNamed(words.first());
  if (!command) return cli.usageError(QStringLiteral("неизвестная команда «%1»").arg(words.first()));
  return command->run(words.mid(1));
}

}  // namespace

const std::vector<Command>& commands() { return registry(); }

// The pointer refers into the registry's vector, and a later Registration may move its elements.
// It is null for an unknown name.
const Command* commandNamed(const QString& name) {
  for (const Command& command : registry()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Registration::Registration(Command command) {
  std::vector<Command>& all = registry();
  // Inserting before the first greater name keeps the vector sorted. A duplicate name lands after
  // the earlier one, which commandNamed() then finds first.
  const auto at = std::find_if(all.begin(), all.end(),
                               [&](const Command& c) { return command.name < c.name; });
  all.insert(at, std::move(command));
}

}  // namespace quorl::cli

int main(int argc, char** argv) {
  quorl::tuneAllocatorForStreaming();
  const QStringList args = quorl::cli::argumentsOf(argc, argv);
  // Comes before the translations and dispatch(), which need a living application object, and
  // stays alive until main() returns.
  quorl::cli::HeadlessApp app(quorl::cli::programName(args));
  quorl::installRussianTranslations(app.app());
  // Keys trusted through an older `quorl` stay trusted: copied once into the shared data folder.
  quorl::adoptLegacyKnownHosts();
  return quorl::cli::dispatch(args);
}
