#pragma once
// The constant catalogue of DAV requests that the frame builder offers: 82 operations in ten
// groups, with their parameters, notes and warnings. Pure: no Qt, no I/O.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/dav_builder.h"
#include "protocol/dav_vocabulary.h"

namespace quorl {

namespace detail {
constexpr char hexDigit(unsigned nibble) {
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}
constexpr std::array<char, 6> guardWordChars(std::uint16_t word) {
  return {hexDigit((word >> 12) & 0xF), hexDigit((word >> 8) & 0xF), ' ',
          hexDigit((word >> 4) & 0xF),  hexDigit(word & 0xF),        '\0'};
}
inline constexpr std::array<char, 6> kEraseGuardChars = guardWordChars(kDavEraseGuardWord);
}  // namespace detail

// The erase guard word (kDavEraseGuardWord, protocol/dav_vocabulary.h) as two hex byte pairs
// separated by a space ("A5 5A"): the shown text of the fixed parameter of
// "Стереть параметры в EEPROM".
inline constexpr std::string_view kEraseGuardText{detail::kEraseGuardChars.data(), 5};

// Holder of the constant catalogue; no instances.
class DavCatalog {
 public:
  DavCatalog() = delete;

  // The 82 operations, in catalogue order.
  static const std::vector<DavOperation>& operations();
  // The distinct groups in order of first appearance.
  static const std::vector<std::string_view>& groups();
  // The operations of `group`, in catalogue order.
  static std::vector<const DavOperation*> inGroup(std::string_view group);
};

}  // namespace quorl
