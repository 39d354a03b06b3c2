#include "core/json_reader.h"

#include <algorithm>

namespace quorl {

namespace {

std::string at(std::size_t byte) { return " (байт " + std::to_string(byte) + ")"; }

// The first place where the text goes past a limit, before any of it is parsed, so that neither
// an endless string nor an endless nesting is ever held or walked: outside a string a quote opens
// one and a bracket or brace opens a level; inside, a backslash takes the next byte with it and a
// quote closes it. Up to the parser's first error the text is valid JSON, where this agrees with
// the parser; past that error the text is refused anyway, perhaps for the limit instead.
std::optional<std::string> overLimit(std::string_view text) {
  std::size_t depth = 0;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    const char c = text[i++];
    if (c == '"') {
      const std::size_t begin = i;
      while (i < size && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      const std::size_t length = std::min(i, size) - begin;
      if (length > JsonReader::kMaxStringBytes) {
        return "строка JSON длиннее " + std::to_string(JsonReader::kMaxStringBytes / (1024 * 1024)) + " МиБ" +
               at(begin + JsonReader::kMaxStringBytes + 1);
      }
      ++i;  // the closing quote
    } else if (c == '[' || c == '{') {
      if (++depth > JsonReader::kMaxDepth) {
        return "JSON вложен глубже " + std::to_string(JsonReader::kMaxDepth) + " уровней" + at(i);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Builds the value like the library's own parser, but keeps the reason of a failure as a Russian
// text instead of throwing.
class ReasonSax : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  ReasonSax(Json& result, std::string_view text) : Base(result, /*allow_exceptions=*/false), _text(text) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    if (_error.empty()) _error = describe(position, error.id, error.what());
    return Base::parse_error(position, token, error);
  }

  const std::string& error() const { return _error; }

 private:
  std::string describe(std::size_t position, int id, std::string_view what) const {
    if (id == 406) return "число вне допустимого диапазона" + at(position);  // e.g. 1e400
    if (position > _text.size()) {
      return _text.find_first_not_of(" \t\r\n") == std::string_view::npos ? std::string("пусто, а не JSON")
                                                                             : "JSON оборван" + at(position);
    }
    if (what.find("UTF-8") != std::string_view::npos) return "строка JSON не в UTF-8" + at(position);
    return "не JSON" + at(position);
  }

  std::string_view _text;
  std::string _error;
};

}  // namespace

std::optional<Json> JsonReader::parse(std::string_view text, std::string* error) {
  if (std::optional<std::string> over = overLimit(text)) {
    if (error) *error = std::move(*over);
    return std::nullopt;
  }
  Json result;
  ReasonSax sax(result, text);
  const bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &sax) && !sax.is_errored();
  if (error) *error = ok ? std::string() : (sax.error().empty() ? std::string("не JSON") : sax.error());
  if (!ok) return std::nullopt;
  return result;
}

}  // namespace quorl
