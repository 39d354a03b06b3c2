// The core library sits below every other folder: its files include only core headers (and
// system or third-party ones), so that it builds and tests without the records, protocol or
// session code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(CoreLayering, CoreIncludesOnlyCoreHeaders) {
  const std::filesystem::path core = std::filesystem::path(QUORL_SOURCE_DIR) / "src" / "core";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(core)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      EXPECT_TRUE(m[1].str().starts_with("core/"))
          << entry.path().filename().string() << ":" << number << " includes " << m[1].str();
    }
  }
  EXPECT_GT(files, 0) << "no sources found under " << core;
}

}  // namespace
