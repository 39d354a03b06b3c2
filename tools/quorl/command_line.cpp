#include "command_line.h"

namespace quorl::cli {

namespace {

// Marks an argument the parser must read as a value: it starts with NUL, which no argument
// given on a command line can hold.
const QChar kValueMark(u'\0');

// "-1", "-5a": a negative number given as a value. No command has a digit for an option, so the
// parser, which would read the short option "1", gets it marked as a value instead.
bool looksNegative(const QString& argument) {
  return argument.size() > 1 && argument[0] == u'-' && argument[1].isDigit();
}

}  // namespace

CommandLine::CommandLine(QString command, const QString& description)
    : _command(std::move(command)),
      _help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("эта справка")) {
  _parser.setApplicationDescription(description);
  _parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
  addOption(_help);
}

void CommandLine::addOption(const QCommandLineOption& option) {
  _parser.addOption(option);
  _options.append(option);
}

void CommandLine::addPositional(const QString& name, const QString& description,
                                const QString& syntax) {
  _parser.addPositionalArgument(name, description, syntax);
}

void CommandLine::stopAtFirstArgument() {
  _parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
}

bool CommandLine::_takesValue(const QString& argument) const {
  if (!argument.startsWith(u'-') || argument.contains(u'=')) return false;
  const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
  for (const QCommandLineOption& option : _options) {
    if (option.names().contains(name)) return !option.valueName().isEmpty();
  }
  return false;
}

std::optional<int> CommandLine::parse(const QStringList& args) {
  QStringList marked{name()};  // the parser skips the program's name
  bool optionsEnded = false;
  for (const QString& argument : args) {
    const bool isValue = !optionsEnded && looksNegative(argument) &&
                         (marked.size() == 1 || !_takesValue(marked.last()));
    if (argument == QStringLiteral("--")) optionsEnded = true;
    marked.append(isValue ? kValueMark + argument : argument);
  }
  if (!_parser.parse(marked)) {
    const QStringList unknown = _parser.unknownOptionNames();
    if (unknown.isEmpty()) return usageError(_parser.errorText());
    // Named as typed: the parser's own text drops the dashes.
    const QString& option = unknown.first();
    return usageError(QStringLiteral("неизвестный параметр «%1%2»")
                          .arg(option.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                               option));
  }
  if (_parser.isSet(_help)) {
    print(stdout, _parser.helpText());
    return kExitOk;
  }
  return std::nullopt;
}

QStringList CommandLine::positionals() const {
  QStringList values = _parser.positionalArguments();
  for (QString& value : values) {
    if (value.startsWith(kValueMark)) value.remove(0, 1);
  }
  return values;
}

QString CommandLine::name() const {
  return _command.isEmpty() ? QStringLiteral("quorl") : QStringLiteral("quorl ") + _command;
}

int CommandLine::usageError(const QString& message) const {
  print(stderr, name() + QStringLiteral(": ") + message + QStringLiteral("\n\nПодробнее: ") +
                    name() + QStringLiteral(" --help\n"));
  return kExitUsage;
}

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void print(std::FILE* stream, const QString& text) { print(stream, text.toStdString()); }

}  // namespace quorl::cli
