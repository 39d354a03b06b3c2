// `quorl decode [--outgoing] [--json] [HEX…]`: a DAV stream cut into frames by one lens.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "core/bytes.h"
#include "models/json.h"
#include "protocol/dav_lens.h"

namespace quorl::cli {

namespace {

constexpr const char* kUsage =
    "Usage: quorl decode [--outgoing] [--json] [HEX…]\n"
    "Cuts a DAV byte stream into frames and junk and describes each.\n"
    "The HEX arguments are joined; without any, raw bytes are read from stdin.\n"
    "  --outgoing  read the bytes as sent requests (no status byte in the data)\n"
    "  --json      print a JSON array: bytes, segments, summary, detail, crcOk, problem\n";

ByteArray readAll(std::FILE* in) {
  ByteArray bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json frameJson(const ProtocolFrame& frame) {
  Json segments = Json::array();
  for (const FieldSpan& span : frame.segments()) {
    segments.push_back({{"start", span.start},
                        {"length", span.length},
                        {"role", std::string(enumName(span.role))},
                        {"label", optionalText(span.label)}});
  }
  const auto crcOk = frame.crcOk();
  return {{"bytes", Bytes::toHexString(frame.bytes())},
          {"segments", std::move(segments)},
          {"summary", frame.summary()},
          {"detail", optionalText(frame.detail())},
          {"crcOk", crcOk ? Json(*crcOk) : Json(nullptr)},
          {"problem", optionalText(frame.problem())}};
}

int runDecode(const Args& args) {
  bool outgoing = false;
  bool json = false;
  bool haveHex = false;
  std::string hex;
  for (const std::string& arg : args) {
    if (arg == "--outgoing") {
      outgoing = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "quorl decode: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      if (haveHex) hex.push_back(' ');
      hex += arg;
      haveHex = true;
    }
  }

  ByteArray bytes;
  if (haveHex) {
    try {
      bytes = Bytes::parseHexInput(hex);
    } catch (const InputFormatError& error) {
      const std::string text = "quorl decode: " + error.message() + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);  // whole, even past a NUL it quotes
      return 2;
    }
  } else {
    bytes = readAll(stdin);
  }

  DavLens lens(outgoing);
  const std::vector<ProtocolFrame> frames = lens.feed(bytes);

  if (json) {
    Json out = Json::array();
    for (const ProtocolFrame& frame : frames) out.push_back(frameJson(frame));
    std::fputs(out.dump(2).c_str(), stdout);
    std::fputc('\n', stdout);
  } else {
    for (const ProtocolFrame& frame : frames) std::fputs(exportFrameRow(frame, outgoing).c_str(), stdout);
  }
  if (lens.pendingBytes() > 0) {
    std::fprintf(stderr, "quorl decode: the last %zu bytes start a frame that is not complete\n",
                 lens.pendingBytes());
  }
  return 0;
}

const Registration kRegistration{
    {"decode", "DAV stream (hex arguments or stdin) → frames, as text or JSON", runDecode}};

}  // namespace

}  // namespace quorl::cli
