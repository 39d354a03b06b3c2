// The bounded JSON reader every stored file, answer and capture line goes through: what it
// refuses, with which Russian reason, and the limits, shown at and just past each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.h"

namespace quorl {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonReader, RefusesHostileTextWithARussianReason) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // the start of the refusal
  };
  const std::vector<Case> cases = {
      {"number past a double", R"({"rx":"43 0A","x":1e400})", "число вне допустимого диапазона (байт 23)"},
      {"negative number past a double", "[-1e999]", "число вне допустимого диапазона"},
      {"syntax", R"({"a" 1})", "не JSON (байт 6)"},
      {"cut short", R"({"a": [1, 2)", "JSON оборван"},
      {"blank", " \n", "пусто, а не JSON"},
      {"empty", "", "пусто, а не JSON"},
      {"not UTF-8 in a string", "[\"\xff\"]", "строка JSON не в UTF-8 (байт 3)"},
      {"text after the value", "{} {}", "не JSON (байт 4)"},
      {"nested one level too deep", nested(JsonReader::kMaxDepth + 1), "JSON вложен глубже 128 уровней"},
      {"objects nested too deep",
       [] {
         std::string text;
         for (std::size_t i = 0; i <= JsonReader::kMaxDepth; ++i) text += "{\"a\":";
         return text + "1" + std::string(JsonReader::kMaxDepth + 1, '}');
       }(),
       "JSON вложен глубже 128 уровней"},
      {"100,000 deep", nested(100000), "JSON вложен глубже 128 уровней (байт 129)"},
      {"string one byte too long", "[\"" + std::string(JsonReader::kMaxStringBytes + 1, 'a') + "\"]",
       "строка JSON длиннее 16 МиБ"},
      {"key one byte too long", "{\"" + std::string(JsonReader::kMaxStringBytes + 1, 'k') + "\":1}",
       "строка JSON длиннее 16 МиБ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(JsonReader::parse(c.text, &error).has_value());
    EXPECT_TRUE(error.starts_with(c.reason)) << error;
  }
}

TEST(JsonReader, TakesValuesUpToTheLimits) {
  const std::string deepest = nested(JsonReader::kMaxDepth, "7");
  std::string error = "unchanged";
  const std::optional<Json> deep = JsonReader::parse(deepest, &error);
  ASSERT_TRUE(deep.has_value()) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(deep->dump(), deepest);

  // The limit counts a string as written: escapes take their bytes, and the value is decoded.
  const std::string longest(JsonReader::kMaxStringBytes - 6, 'x');
  const std::optional<Json> text = JsonReader::parse("{\"t\":\"" + longest + "\\u0041\"}");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->at("t").get_ref<const std::string&>().size(), longest.size() + 1);
  EXPECT_FALSE(JsonReader::parse("{\"t\":\"" + longest + "\\u00410\"}").has_value());

  // Key order is kept, as everywhere in the program.
  EXPECT_EQ(JsonReader::parse(R"({"b":1,"a":[true,null,"x",1.5]})")->dump(), R"({"b":1,"a":[true,null,"x",1.5]})");
}

// A string past the limit is named at the byte that passes it, though the text goes on for as
// long again; nothing of it is parsed.
TEST(JsonReader, NamesTheByteWhereAStringPassesTheLimit) {
  const std::string text = "[1,\"" + std::string(2 * JsonReader::kMaxStringBytes, 'a') + "\"]";
  std::string error;
  EXPECT_FALSE(JsonReader::parse(text, &error).has_value());
  EXPECT_EQ(error, "строка JSON длиннее 16 МиБ (байт " + std::to_string(JsonReader::kMaxStringBytes + 5) + ")");
}

}  // namespace
}  // namespace quorl
