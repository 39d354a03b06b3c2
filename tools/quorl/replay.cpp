// `quorl replay [--settings JSON] [--timestamps[=FORM]] [FILE]`: feeds a JSON-lines capture (the
// format is described in session/capture.h) through a terminal buffer and prints the buffer's
// export, with the recorded times in front of the rows when asked (row_stamps.h).
// Blank lines are skipped. A malformed line is named on stderr and skipped, and the replay goes
// on; the status is 2 then. A line longer than 16 MiB, like a failed read, ends the replay with
// what was read so far, status 2 or 1.
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "row_stamps.h"
#include "core/json_reader.h"
#include "models/json.h"
#include "models/view_settings.h"
#include "session/capture.h"

namespace quorl::cli {
namespace {

constexpr int kExitMalformed = 2;
constexpr int kExitUnreadable = 1;
constexpr std::size_t kBlockBytes = 1024 * 1024;  // read at a time

std::string describeErrno(int error) {
  switch (error) {
    case ENOENT: return "файл не найден";
    case EACCES:
    case EPERM: return "нет доступа к файлу";
    case EISDIR: return "это папка, а не файл";
    default: return "ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

const QString kDescription = QStringLiteral(
    "Пропускает запись в JSON-строках (ФАЙЛ или stdin, когда ФАЙЛА нет или он «-») через\n"
    "буфер терминала и печатает его выгрузку (с --timestamps — с записанным временем строк:\n"
    "время первого байта строки, как в окне).\n"
    "По объекту на строку, у каждого может быть \"t\" (местное время строки):\n"
    "  {\"rx\": \"HEX\"}  {\"tx\": \"HEX\", \"newRow\": true}  {\"notice\": \"ТЕКСТ\"}\n"
    "  {\"display\": {DisplaySettings}}  {\"clear\": true}");

int runReplay(const QStringList& args) {
  CommandLine cli(QStringLiteral("replay"), kDescription);
  const QCommandLineOption settingsOption(
      QStringLiteral("settings"),
      QStringLiteral("настройки отображения, с которыми буфер начинает (по умолчанию: текст, UTF-8)"),
      QStringLiteral("JSON"));
  cli.addOption(settingsOption);
  TimestampsOption timestampsOption(cli, QStringLiteral("печатать перед строками записанное время"));
  cli.addPositional(QStringLiteral("ФАЙЛ"), QStringLiteral("запись; «-» или без него — stdin"),
                    QStringLiteral("[ФАЙЛ]"));
  if (const auto status = cli.parse(timestampsOption.prepare(args))) return *status;
  const std::optional<StampForm> stamps = timestampsOption.form(cli);
  if (!stamps) return kExitUsage;
  const QStringList files = cli.positionals();
  if (files.size() > 1) {
    return cli.usageError(QStringLiteral("лишний аргумент «%1»").arg(files[1]));
  }
  const std::optional<std::string> settingsJson =
      cli.isSet(settingsOption) ? std::optional(cli.value(settingsOption).toStdString())
                                : std::nullopt;
  const std::optional<std::string> path =
      files.isEmpty() ? std::nullopt : std::optional(QFile::encodeName(files.first()).toStdString());

  DisplaySettings settings;
  if (settingsJson) {
    std::string error;
    const std::optional<Json> json = JsonReader::parse(*settingsJson, &error);
    if (json && !json->is_object()) error = "не объект JSON";
    if (error.empty()) {
      try {
        settings = DisplaySettings::fromJson(*json);
      } catch (const FormatError& e) {
        error = e.what();
      }
    }
    if (!error.empty()) {
      print(stderr, "quorl replay: --settings не прочитаны: " + error + "\n");
      return kExitUsage;
    }
  }

  std::FILE* in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
  if (path && *path != "-") {
    file.reset(std::fopen(path->c_str(), "rb"));
    if (!file) {
      print(stderr, "quorl replay: не удалось открыть «" + *path + "»: " + describeErrno(errno) + "\n");
      return kExitUnreadable;
    }
    in = file.get();
  }

  CapturePlayer player(settings);
  int status = kExitOk;
  std::uint64_t number = 0;
  // Every line is read; a bad one is named and skipped.
  const auto take = [&](std::string_view text) {
    ++number;
    if (isBlankCaptureLine(text)) return true;
    try {
      player.apply(parseCaptureLine(text));
    } catch (const MalformedCaptureLine& e) {
      print(stderr, "quorl replay: строка " + std::to_string(number) + ": " + e.what() + "\n");
      status = kExitMalformed;
    }
    return true;
  };

  std::vector<char> block(kBlockBytes);
  CaptureLineSplitter lines;
  bool ended = false;
  while (!ended) {
    const std::size_t count = std::fread(block.data(), 1, block.size(), in);
    if (count == 0) {
      if (std::ferror(in)) {
        print(stderr, "quorl replay: запись прочитана не до конца: " + describeErrno(errno) + "\n");
        status = kExitUnreadable;
        ended = true;
      }
      break;
    }
    if (lines.feed(std::string_view(block.data(), count), take) == CaptureLineSplitter::Fed::tooLong) {
      print(stderr, "quorl replay: строка " + std::to_string(number + 1) + ": длиннее " +
                        std::to_string(kMaxCaptureLineBytes / (1024 * 1024)) + " МиБ\n");
      status = kExitMalformed;
      ended = true;
    }
  }
  if (!ended) lines.finish(take);  // the last line, without a break
  const TerminalBuffer& rows = player.buffer();
  RowStamper stamp(*stamps);
  std::string out;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    const TerminalRow& row = rows.rowAt(i);
    out += stamp(row);
    out += TerminalBuffer::exportRow(row);
  }
  print(stdout, out);
  return status;
}

const Registration kRegistration{
    {"replay", "пропустить запись в JSON-строках через буфер терминала, напечатать строки", runReplay}};

}  // namespace
}  // namespace quorl::cli
