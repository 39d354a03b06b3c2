#pragma once
// How a session turns typed input into bytes (SendSettings), how it shows its output
// (DisplaySettings), its quick commands (Macro) and the window's side-panel layout
// (LayoutState). All are values: change one with copyWith.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/automation.h"
#include "models/enums.h"
#include "models/json.h"

namespace quorl {

struct SendSettings {
  SendMode mode = SendMode::text;
  LineEnding lineEnding = LineEnding::crlf;
  bool expandEscapes = true;
  bool keepInput = false;  // after a send the input stays, selected
  // Key by key: each key goes out as typed instead of a line on Enter; with localEcho the typed
  // bytes are shown in the output too (for devices that do not echo).
  bool keyByKey = false;
  bool localEcho = false;
  BackspaceKey backspace = BackspaceKey::del;

  struct Changes {
    std::optional<SendMode> mode{};
    std::optional<LineEnding> lineEnding{};
    std::optional<bool> expandEscapes{};
    std::optional<bool> keepInput{};
    std::optional<bool> keyByKey{};
    std::optional<bool> localEcho{};
    std::optional<BackspaceKey> backspace{};
  };

  SendSettings copyWith(const Changes& changes) const;
  Json toJson() const;
  static SendSettings fromJson(const Json& json);
  bool operator==(const SendSettings&) const = default;
};

struct DisplaySettings {
  ViewMode viewMode = ViewMode::text;
  TextEncoding encoding = TextEncoding::utf8;
  bool showTimestamps = true;
  bool showTx = true;
  NewlineMode newlineMode = NewlineMode::any;
  bool autoscroll = true;
  int maxRows = 20000;        // rows kept by the buffer
  int maxBytes = 4194304;     // bytes of raw history kept for rebuilding (4 MiB)
  double fontSize = 13.0;     // logical pixels

  // maxRows and maxBytes are set only through the stored document; copyWith carries them over.
  struct Changes {
    std::optional<ViewMode> viewMode{};
    std::optional<TextEncoding> encoding{};
    std::optional<bool> showTimestamps{};
    std::optional<bool> showTx{};
    std::optional<NewlineMode> newlineMode{};
    std::optional<bool> autoscroll{};
    std::optional<double> fontSize{};
  };

  DisplaySettings copyWith(const Changes& changes) const;
  Json toJson() const;
  static DisplaySettings fromJson(const Json& json);
  bool operator==(const DisplaySettings&) const = default;
};

// A quick command: a stored text (with escapes) or hex payload.
struct Macro {
  std::string id{};
  std::string name{};
  std::string payload{};
  SendMode mode = SendMode::text;
  bool appendCr = false;
  bool appendLf = false;
  // Sent again every repeatMs (kMinRepeatMs … kMaxRepeatMs) until stopped; 0: once.
  int repeatMs = 0;
  // When not empty, the command runs these steps instead of sending its payload, `loops` times
  // (0: until stopped).
  std::vector<SequenceStep> steps{};
  int loops = 1;

  bool isSequence() const { return !steps.empty(); }
  bool repeats() const { return steps.empty() && repeatMs > 0; }

  struct Changes {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> payload{};
    std::optional<SendMode> mode{};
    std::optional<bool> appendCr{};
    std::optional<bool> appendLf{};
    std::optional<int> repeatMs{};
    std::optional<std::vector<SequenceStep>> steps{};
    std::optional<int> loops{};
  };

  // "" in hex mode; in text mode "\r" if appendCr, then "\n" if appendLf.
  std::string_view ending() const;
  Macro copyWith(const Changes& changes) const;
  Json toJson() const;
  // "id" absent: microsecondId(); "appendCr"/"appendLf" absent: the older "appendLineEnding".
  static Macro fromJson(const Json& json);
  bool operator==(const Macro&) const = default;
};

// Reads the "macros" list of `object`: missing or null gives none, elements that are not
// objects are skipped, a value that is not a list is a format error naming the key.
std::vector<Macro> macrosFromJson(const Json& object, std::string_view key = "macros");
Json macrosToJson(const std::vector<Macro>& macros);

struct LayoutState {
  bool showSettings = true;  // the connection panel is shown
  bool showMacros = true;    // the quick-command panel is shown

  struct Changes {
    std::optional<bool> showSettings{};
    std::optional<bool> showMacros{};
  };

  LayoutState copyWith(const Changes& changes) const;
  Json toJson() const;
  // Reads the document's "ui" value: anything but an object gives both true.
  static LayoutState fromJson(const Json& json);
  bool operator==(const LayoutState&) const = default;
};

}  // namespace quorl
