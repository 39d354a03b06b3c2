// `quorl replay [--settings JSON] [--timestamps] [FILE]`: feeds a JSON-lines capture (the format
// is described in session/capture.h) through a terminal buffer and prints the buffer's export,
// with the recorded times in front of the rows when asked.
// Blank lines are skipped. A malformed line stops the replay with status 2 and names the line.
#include <QFile>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "command_line.h"
#include "models/json.h"
#include "models/view_settings.h"
#include "session/capture.h"

namespace quorl::cli {
namespace {

// Exit status when a capture line is malformed; a file that cannot be opened gives kExitUnreadable
// instead, so a script can tell the two apart.
constexpr int kExitMalformed = 2;
constexpr int kExitUnreadable = 1;

const QString kDescription = QStringLiteral(
    "Пропускает запись в JSON-строках (ФАЙЛ или stdin, когда ФАЙЛА нет или он «-») через\n"
    "буфер терминала и печатает его выгрузку (с --timestamps — с записанным временем строк).\n"
    "По объекту на строку, у каждого может быть \"t\" (местное время строки):\n"
    "  {\"rx\": \"HEX\"}  {\"tx\": \"HEX\", \"newRow\": true}  {\"notice\": \"ТЕКСТ\"}\n"
    "  {\"display\": {DisplaySettings}}  {\"clear\": true}");

// Checks the whole command line and --settings before any input is opened, then reads line by line
// into one CapturePlayer and prints its buffer once at the end. A capture piped in on stdin
// therefore shows nothing until that input ends.
int runReplay(const QStringList& args) {
  CommandLine cli(QStringLiteral("replay"), kDescription);
  const QCommandLineOption settingsOption(
      QStringLiteral("settings"),
      QStringLiteral("настройки отображения, с которыми буфер начинает (по умолчанию: текст, UTF-8)"),
      QStringLiteral("JSON"));
  cli.addOption(settingsOption);
  const QCommandLineOption timestampsOption(
      QStringLiteral("timestamps"), QStringLiteral("печатать перед строками записанное время"));
  cli.addOption(timestampsOption);
  cli.addPositional(QStringLiteral("ФАЙЛ"), QStringLiteral("запись; «-» или без него — stdin"),
                    QStringLiteral("[ФАЙЛ]"));
  if (const auto status = cli.parse(args)) return *status;
  const QStringList files = cli.positionals();
  if (files.size() > 1) {
    return cli.usageError(QStringLiteral("unexpected argument '%1'").arg(files[1]));
  }
  const std::optional<std::string> settingsJson =
      cli.isSet(settingsOption) ? std::optional(cli.value(settingsOption).toStdString())
                                : std::nullopt;
  // encodeName gives the name in the bytes the file system uses, which is what std::ifstream
  // needs; toStdString alone would always give UTF-8.
  const std::optional<std::string> path =
      files.isEmpty() ? std::nullopt : std::optional(QFile::encodeName(files.first()).toStdString());

  DisplaySettings settings;
  if (settingsJson) {
    try {
      const Json json = Json::parse(*settingsJson);
      // Valid JSON such as `[]` or `5` gets past the parser, so the kind of value is checked apart
      // from the syntax.
      if (!json.is_object()) throw FormatError("not a JSON object");
      settings = DisplaySettings::fromJson(json);
    } catch (const std::exception& e) {
      print(stderr, std::string("quorl replay: cannot read --settings: ") + e.what() + "\n");
      return kExitUsage;
    }
  }

  std::ifstream file;
  // `in` stays on stdin unless a path other than "-" is given; `file` is declared out here because
  // `in` may point to it for the whole loop.
  std::istream* in = &std::cin;
  if (path && *path != "-") {
    file.open(*path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "quorl replay: cannot open '%s'\n", path->c_str());
      return kExitUnreadable;
    }
    in = &file;
  }

  CapturePlayer player(settings);
  std::string text;
  for (std::size_t number = 1; std::getline(*in, text); ++number) {
    if (isBlankCaptureLine(text)) continue;
    try {
      player.apply(parseCaptureLine(text));
    } catch (const MalformedCaptureLine& e) {
      // Returns before the export below, so the rows of the good lines before this one are not
      // printed.
      print(stderr, "quorl replay: line " + std::to_string(number) + ": " + e.what() + "\n");
      return kExitMalformed;
    }
  }
  print(stdout, player.buffer().exportText(cli.isSet(timestampsOption)));
  return kExitOk;
}

const Registration kRegistration{
    {"replay", "пропустить запись в JSON-строках через буфер терминала, напечатать строки", runReplay}};

}  // namespace
}  // namespace quorl::cli
