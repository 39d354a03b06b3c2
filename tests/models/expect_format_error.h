#pragma once
// The check shared by the tables of malformed stored records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "models/json.h"

namespace quorl::test {

// `read` must fail with a FormatError for `key`, and its message must quote that key.
inline void expectFormatErrorAt(const std::function<void()>& read, const std::string& key) {
  try {
    read();
    ADD_FAILURE() << "no format error";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.key(), key);
    EXPECT_NE(std::string(error.what()).find("\"" + key + "\""), std::string::npos)
        << error.what();
  }
}

}  // namespace quorl::test
