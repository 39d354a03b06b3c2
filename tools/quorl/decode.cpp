// `quorl decode [--outgoing] [--json] [HEX…]`: a DAV stream cut into frames by one lens.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "core/bytes.h"
#include "models/json.h"
#include "protocol/dav_lens.h"

namespace quorl::cli {

namespace {

const QString kDescription = QStringLiteral(
    "Режет поток байтов DAV на кадры и мусор и описывает каждый кадр так, как его\n"
    "выгружает терминал. Аргументы HEX склеиваются; без них байты читаются из stdin.");

// End of input and a read error both make fread return 0, so either one ends the loop and the
// bytes got so far are returned. They are taken raw: only the HEX arguments go through the hex
// parser.
ByteArray readAll(std::FILE* in) {
  ByteArray bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

// An absent text becomes JSON null, not a missing key, so a reader of the output finds the same
// keys in every frame.
Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json frameJson(const ProtocolFrame& frame) {
  Json segments = Json::array();
  for (const FieldSpan& span : frame.segments()) {
    segments.push_back({{"start", span.start},
                        {"length", span.length},
                        {"role", std::string(enumName(span.role))},
                        {"label", optionalText(span.label)}});
  }
  // Three outcomes, kept apart in the output: true, false, and null when the frame gives no
  // verdict on its checksum.
  const auto crcOk = frame.crcOk();
  return {{"bytes", Bytes::toHexString(frame.bytes())},
          {"segments", std::move(segments)},
          {"summary", frame.summary()},
          {"detail", optionalText(frame.detail())},
          {"crcOk", crcOk ? Json(*crcOk) : Json(nullptr)},
          {"problem", optionalText(frame.problem())}};
}

int runDecode(const QStringList& args) {
  CommandLine cli(QStringLiteral("decode"), kDescription);
  const QCommandLineOption outgoingOption(
      QStringLiteral("outgoing"),
      QStringLiteral("байты — отправленные запросы (в данных нет байта статуса)"));
  const QCommandLineOption jsonOption(
      QStringLiteral("json"),
      QStringLiteral("массив JSON: bytes, segments, summary, detail, crcOk, problem"));
  cli.addOption(outgoingOption);
  cli.addOption(jsonOption);
  cli.addPositional(QStringLiteral("HEX"), QStringLiteral("байты в шестнадцатеричном виде"),
                    QStringLiteral("[HEX…]"));
  if (const auto status = cli.parse(args)) return *status;
  const bool outgoing = cli.isSet(outgoingOption);
  const bool json = cli.isSet(jsonOption);
  const QStringList hexArgs = cli.positionals();
  // One HEX argument is enough for stdin to be left unread; the two sources are never mixed.
  const bool haveHex = !hexArgs.isEmpty();
  const std::string hex = hexArgs.join(QLatin1Char(' ')).toStdString();

  ByteArray bytes;
  if (haveHex) {
    try {
      bytes = Bytes::parseHexInput(hex);
    } catch (const InputFormatError& error) {
      print(stderr, "quorl decode: " + error.message() + "\n");
      return kExitUsage;
    }
  } else {
    bytes = readAll(stdin);
  }

  // The direction is fixed for the whole input, and all of it is fed in one call. Bytes of a frame
  // that is still incomplete at the end come back in no frame; they are counted by pendingBytes()
  // below.
  DavLens lens(outgoing);
  const std::vector<ProtocolFrame> frames = lens.feed(bytes);

  if (json) {
    // Starts as an array, so input without a single frame still prints valid JSON, [] and not
    // null.
    Json out = Json::array();
    for (const ProtocolFrame& frame : frames) out.push_back(frameJson(frame));
    std::fputs(out.dump(2).c_str(), stdout);
    std::fputc('\n', stdout);
  } else {
    for (const ProtocolFrame& frame : frames) std::fputs(exportFrameRow(frame, outgoing).c_str(), stdout);
  }
  // Goes to stderr so that stdout holds frames only and --json output stays parseable. An
  // incomplete tail does not change the exit status, which is still kExitOk.
  if (lens.pendingBytes() > 0) {
    std::fprintf(stderr, "quorl decode: последние байты (%zu) начинают неполный кадр\n",
                 lens.pendingBytes());
  }
  return kExitOk;
}

// Constructed during static initialization, which puts the command into the registry before main()
// looks it up.
const Registration kRegistration{
    {"decode", "поток DAV (HEX-аргументы или stdin) → кадры, текстом или JSON", runDecode}};

}  // namespace

}  // namespace quorl::cli
