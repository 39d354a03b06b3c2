#pragma once
// `--timestamps` of `quorl monitor` and `quorl replay`: the time in front of each printed row,
// the same time the window shows.
//   --timestamps        [HH:MM:SS.mmm]     local time to the millisecond, as the window shows it
//   --timestamps=us     [HH:MM:SS.uuuuuu]  to the microsecond
//   --timestamps=delta  [+S.uuuuuu]        seconds since the previous row (+0.000000 first)
// ("--timestamps=ms" is the first form by name.)
#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "command_line.h"
#include "session/terminal_buffer.h"

namespace quorl::cli {

enum class StampForm { none, millis, micros, delta };

// The option, which takes its form after "=" or none.
class TimestampsOption {
 public:
  // Adds `--timestamps` to `cli`; `what` says whose time it prints.
  TimestampsOption(CommandLine& cli, const QString& what);

  // `args` with "--timestamps=FORM" as plain "--timestamps", for the parser, which knows the
  // option as a switch; the form is kept for `form`.
  QStringList prepare(const QStringList& args);
  // After the parse: the form asked for, or none after a usage error for an unknown form.
  std::optional<StampForm> form(const CommandLine& cli) const;

 private:
  QCommandLineOption _option;
  std::optional<QString> _value;  // what followed "=", the last one given
};

// The text in front of each row, "" without time stamps; the delta form counts from the row
// stamped before.
class RowStamper {
 public:
  explicit RowStamper(StampForm form) : _form(form) {}
  std::string operator()(const TerminalRow& row);

 private:
  StampForm _form;
  std::optional<RowTime> _previous;
};

}  // namespace quorl::cli
