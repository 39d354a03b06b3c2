#pragma once
// The subcommands of the `quorl` companion register themselves here, one file each.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorl::cli {

// Runs a subcommand on the arguments after its name; returns the process exit status.
using Handler = std::function<int(const QStringList& args)>;

struct Command {
  QString name;
  QString summary;  // one line for `quorl --help`
  Handler run;
};

// Every registered command, sorted by name.
const std::vector<Command>& commands();
// The command called `name`, or nullptr.
const Command* commandNamed(const QString& name);

// Registers a subcommand at static-initialisation time:
//   static const Registration reg{{"encode", "…", runEncode}};
struct Registration {
  explicit Registration(Command command);
};

}  // namespace quorl::cli
