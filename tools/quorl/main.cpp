// `quorl`: the command-line companion of QUORL-Terminal.
#include "command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/allocator_tuning.h"

namespace quorl::cli {

std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

}  // namespace quorl::cli

namespace {

void printUsage(std::FILE* out) {
  auto all = quorl::cli::commands();
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::fprintf(out,
               "quorl — command-line companion of QUORL-Terminal\n\n"
               "Usage: quorl COMMAND [OPTIONS] [ARGS…]\n\nCommands:\n");
  for (const auto& c : all) std::fprintf(out, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
  std::fprintf(out, "\n'quorl COMMAND --help' describes the options of one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  quorl::tuneAllocatorForStreaming();
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printUsage(stdout);
    return 0;
  }
  for (const auto& c : quorl::cli::commands()) {
    if (c.name == name) return c.run(quorl::cli::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "quorl: unknown command '%s'\n\n", name.c_str());
  printUsage(stderr);
  return 2;
}
