#pragma once
// The one parser shape of every `quorl` command: its options and arguments, --help, and usage
// errors reported the same way (on stderr, naming the command, exit status 2).
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>

namespace quorl::cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

class CommandLine {
 public:
  // `command` is the command's name ("" for `quorl` itself); `description` follows the usage
  // line in the help.
  CommandLine(QString command, const QString& description);

  void addOption(const QCommandLineOption& option);
  void addPositional(const QString& name, const QString& description, const QString& syntax = {});
  // Everything after the first argument is left to that argument's command.
  void stopAtFirstArgument();

  // Parses `args` (those after the command's name). Empty: go on; otherwise the status to exit
  // with, after the help (0) or a usage error (2) was printed.
  std::optional<int> parse(const QStringList& args);

  bool isSet(const QCommandLineOption& option) const { return _parser.isSet(option); }
  QString value(const QCommandLineOption& option) const { return _parser.value(option); }
  QStringList values(const QCommandLineOption& option) const { return _parser.values(option); }
  QStringList positionals() const;

  // "quorl COMMAND: message" and where to read more, on stderr; returns kExitUsage.
  int usageError(const QString& message) const;
  QString helpText() const { return _parser.helpText(); }
  QString name() const;

 private:
  bool _takesValue(const QString& argument) const;

  QString _command;
  QCommandLineParser _parser;
  QCommandLineOption _help;
  QList<QCommandLineOption> _options;
};

// Writes UTF-8 text to `stream` whole (even past a NUL it quotes) and flushes it.
void print(std::FILE* stream, const QString& text);
void print(std::FILE* stream, const std::string& text);

}  // namespace quorl::cli
