#pragma once
// Stored names and display labels of enumerations: a table per enumeration, indexed by the
// value's position. JSON stores the name; `byNameOr` reads it back.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorl {

// Name and label of one value; indexed by the value's position.
struct EnumEntry {
  std::string_view name;
  std::string_view label;
};

template <class E>
struct EnumTable;  // specialised with QUORL_ENUM_TABLE: static constexpr std::array<EnumEntry, N> entries

#define QUORL_ENUM_TABLE(E, N, ...)                                   \
  template <>                                                         \
  struct EnumTable<E> {                                               \
    static constexpr std::array<EnumEntry, N> entries{{__VA_ARGS__}}; \
  };

// All values of an enumeration, in order.
template <class E>
constexpr std::array<E, EnumTable<E>::entries.size()> enumValues() {
  std::array<E, EnumTable<E>::entries.size()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
  return values;
}

template <class E>
constexpr std::string_view enumName(E value) {
  return EnumTable<E>::entries[static_cast<std::size_t>(value)].name;
}

template <class E>
constexpr std::string_view enumLabel(E value) {
  return EnumTable<E>::entries[static_cast<std::size_t>(value)].label;
}

// The value whose name equals `json` exactly; `fallback` when `json` is not a string or names
// no value.
template <class E>
E byNameOr(const Json& json, E fallback) {
  if (!json.is_string()) return fallback;
  const auto& text = json.get_ref<const std::string&>();
  for (E value : enumValues<E>()) {
    if (enumName(value) == text) return value;
  }
  return fallback;
}

}  // namespace quorl
