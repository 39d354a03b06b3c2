/*
 * Turns the --timestamps option into a StampForm and writes the matching prefix for each row. The
 * order of calls matters: the constructor adds the option, prepare takes the form out of the
 * arguments before the parse, and form combines it with the parsed switch. A RowStamper must then
 * see the rows in print order, because the delta form remembers the previous row's time.
 */
#include "row_stamps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quorl::cli {

namespace {

const QString kName = QStringLiteral("timestamps");
const QString kPrefix = QStringLiteral("--timestamps=");

}  // namespace

TimestampsOption::TimestampsOption(CommandLine& cli, const QString& what)
    : _option(kName, what + QStringLiteral(": ЧЧ:ММ:СС.ммм, как в окне; --timestamps=us — с "
                                           "микросекундами, --timestamps=delta — секунды от "
                                           "предыдущей строки")) {
  cli.addOption(_option);
}

QStringList TimestampsOption::prepare(const QStringList& args) {
  QStringList out;
  bool optionsEnded = false;
  for (const QString& argument : args) {
    // After a bare "--" the arguments are positional, so a file named "--timestamps=us" passes
    // through unchanged.
    if (argument == QStringLiteral("--")) optionsEnded = true;
    if (!optionsEnded && argument.startsWith(kPrefix)) {
      // A later form replaces an earlier one, but a later plain --timestamps leaves it in place.
      // "--timestamps=" stores an empty value, which form refuses as unknown.
      _value = argument.mid(kPrefix.size());
      out.append(QStringLiteral("--") + kName);
    } else {
      out.append(argument);
    }
  }
  return out;
}

std::optional<StampForm> TimestampsOption::form(const CommandLine& cli) const {
  if (!cli.isSet(_option)) return StampForm::none;
  if (!_value || *_value == QStringLiteral("ms")) return StampForm::millis;
  if (*_value == QStringLiteral("us")) return StampForm::micros;
  if (*_value == QStringLiteral("delta")) return StampForm::delta;
  cli.usageError(QStringLiteral("--timestamps: недопустимое значение «%1»; допустимы: ms, us, delta")
                     .arg(*_value));
  return std::nullopt;
}

std::string RowStamper::operator()(const TerminalRow& row) {
  switch (_form) {
    case StampForm::none: return {};
    case StampForm::millis: return "[" + TerminalBuffer::formatTime(row.time) + "] ";
    case StampForm::micros: return "[" + TerminalBuffer::formatTimeMicros(row.time) + "] ";
    case StampForm::delta: break;
  }
  const long long micros =
      _previous ? std::chrono::duration_cast<std::chrono::microseconds>(row.time - *_previous).count() : 0;
  _previous = row.time;
  // The sign is printed apart from the digits, since whole seconds alone would lose it: -250000 µs
  // has 0 seconds and comes out as "[-0.250000] ".
  const unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(micros));
  char text[48];
  std::snprintf(text, sizeof text, "[%c%llu.%06llu] ", micros < 0 ? '-' : '+', magnitude / 1'000'000,
                magnitude % 1'000'000);
  return text;
}

}  // namespace quorl::cli
