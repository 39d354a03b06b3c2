#pragma once
// JSON type used for every stored record and every JSON answer (keys keep their order), and the
// format error that readers raise when a present value has the wrong JSON type.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quorl {

using Json = nlohmann::ordered_json;

// A document holds a value of the wrong type under a key. `what()` names the key; `key()` is
// that key (a dotted path for nested records, "" when not known).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
  FormatError(std::string key, const std::string& message)
      : std::runtime_error(message), _key(std::move(key)) {}

  const std::string& key() const { return _key; }

 private:
  std::string _key;
};

}  // namespace quorl
