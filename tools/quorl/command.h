#pragma once
// The subcommands of the `quorl` companion register themselves here, one file each.
#include <functional>
#include <string>
#include <vector>

namespace quorl::cli {

// Arguments after the subcommand name, as given on the command line.
using Args = std::vector<std::string>;
// Runs the subcommand; returns the process exit status.
using Handler = std::function<int(const Args&)>;

struct Command {
  std::string name;
  std::string summary;  // one line for `quorl --help`
  Handler run;
};

std::vector<Command>& commands();

// Registers a subcommand at static-initialisation time:
//   static const Registration reg{{"encode", "…", runEncode}};
struct Registration {
  explicit Registration(Command command) { commands().push_back(std::move(command)); }
};

}  // namespace quorl::cli
