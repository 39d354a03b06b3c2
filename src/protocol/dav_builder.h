#pragma once
// The records of the DAV request catalogue, the frame assembly and the rules that turn the
// values of a request form into data bytes. Pure: no Qt, no I/O.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/enums.h"

namespace quorl {

// How the user enters a parameter: a free integer within bounds, one of a fixed list of named
// values, an integer within bounds chosen with a slider, or a constant shown but not changed.
enum class DavFieldKind { number, choice, level, fixed };

template <>
struct EnumTable<DavFieldKind> {
  static constexpr std::array<EnumEntry, 4> entries{
      {{"number", "number"}, {"choice", "choice"}, {"level", "level"}, {"fixed", "fixed"}}};
};

// One named value of a `choice` parameter.
struct DavChoice {
  int value = 0;           // the value sent
  std::string_view label;  // the text on its button
};

// One parameter of a catalogue operation, in wire order. Catalogue fields are constants shared
// by many operations.
struct DavField {
  std::string_view label;
  DavFieldKind kind = DavFieldKind::number;
  int size = 1;  // data bytes on the wire: 1, 2 or 4
  // Accepted range as the user sees it (1-based for a zeroBased field).
  int min = 0;
  int max = 0;
  int initial = 0;         // value of a fresh form; the value sent for a fixed field
  bool zeroBased = false;  // the user types 1-based, the wire carries value − 1
  bool picker = false;     // offer the range as numbered buttons (when it has at most 24 values)
  std::optional<std::string_view> hint = std::nullopt;
  std::span<const DavChoice> choices = {};  // display order; empty unless kind is choice
  std::optional<std::string_view> fixedText = std::nullopt;

  // Whether `value` (as the user sees it) is one this field can carry: within min–max for a
  // number or level, one of the choices' values for a choice, `initial` for a fixed field.
  bool accepts(std::int64_t value) const;
  // The choice whose value is `value`, or nullptr.
  const DavChoice* choiceFor(std::int64_t value) const;
};

// The parameters of one operation; each entry refers to a shared catalogue field.
using DavFieldList = std::vector<std::reference_wrapper<const DavField>>;

// One entry of the request catalogue.
struct DavOperation {
  std::string_view group;
  std::string_view title;
  std::uint8_t command = 0;
  std::uint8_t flag = 0;  // 0 GET, 1 SET
  DavFieldList fields = {};
  std::optional<std::string_view> note = std::nullopt;
  std::optional<std::string_view> warning = std::nullopt;

  // "0x05 SET": the command as two uppercase hex digits and the flag's name.
  std::string label() const;
};

// A built frame handed from the frame builder to whoever consumes it.
struct DavBuildResult {
  std::vector<std::uint8_t> bytes;  // the complete frame
  bool send = false;                // false: put it in the input line; true: also send it at once
};

// 7E | version 2 | flag | ID (4, big-endian) | n + 1 (2, big-endian) | command | data | CRC
// (2, high byte first, over version…last data byte). No length check is made.
std::vector<std::uint8_t> buildDavFrame(std::uint8_t command, std::uint8_t flag, std::uint32_t id,
                                        std::span<const std::uint8_t> data);

// The text of a number or level editor as a decimal integer, trimmed of surrounding white space;
// an optional sign is allowed. nullopt when it is empty, not a number, or does not fit 64 bits.
std::optional<std::int64_t> parseDavInteger(std::string_view text);

// The value list of a form, one integer per field of `op` in field order, as the user sees them:
// the selected value of a choice (`choices[i]`), `initial` for a fixed field, the parsed text
// (`texts[i]`) of a number or level. nullopt when any text does not parse or lies outside its
// field's min–max. Both spans hold one entry per field; entries of the other kinds are ignored.
std::optional<std::vector<std::int64_t>> davFormValues(const DavOperation& op,
                                                       std::span<const std::string> texts,
                                                       std::span<const std::int64_t> choices);

// The values of a fresh form: every field's `initial`.
std::vector<std::int64_t> davInitialValues(const DavOperation& op);

// Data bytes of a value list: per field, value − 1 when zeroBased, written as `size` bytes, most
// significant first (the low size × 8 bits). `values` holds one entry per field.
std::vector<std::uint8_t> davEncodeValues(const DavOperation& op,
                                          std::span<const std::int64_t> values);

// The complete frame of `op` with a value list (see davEncodeValues) and frame ID `id`.
std::vector<std::uint8_t> buildDavOperationFrame(const DavOperation& op, std::uint32_t id,
                                                 std::span<const std::int64_t> values);

}  // namespace quorl
