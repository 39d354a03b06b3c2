#pragma once
// Where `quorl monitor` and `quorl speedtest` take their connection from: a record typed as
// --connection JSON (read strictly: an unknown kind or key, or a value out of range, is a usage
// error), or a book entry (--book NAME) or a tab (--session TITLE) of the user's workspace, read
// as the window reads it and never written. Its SSH secrets never come from the command line
// (other local users read a process's arguments), but from the environment variables named by
// --password-env and --passphrase-env, from the workspace's sealed texts, or from the terminal.
#include <QCommandLineOption>

#include <optional>
#include <string>

#include "command_line.h"
#include "models/session_config.h"
#include "models/view_settings.h"

namespace quorl::cli {

// The connection chosen, with the display and send settings saved beside it in the workspace.
struct ChosenConnection {
  ConnectionConfig connection;
  std::string recordId;  // of the book entry or tab; "" for --connection
  std::optional<DisplaySettings> display;  // only from the workspace
  std::optional<SendSettings> send;
  std::vector<Macro> macros;  // only from the workspace
  AnswerSettings answers;
};

class ConnectionOption {
 public:
  // Adds --connection, --book, --session, --password-env and --passphrase-env to `cli`.
  explicit ConnectionOption(CommandLine& cli);

  // The connection after `cli` parsed, without its secrets yet. Empty after a usage error was
  // printed (exit status 2), among them a "password" or "passphrase" given inside the JSON.
  std::optional<ChosenConnection> choose(const CommandLine& cli) const;
  // Fills in the SSH password and passphrase of `connection`: from the named environment
  // variables; else what the workspace held for `recordId` (sealed texts opened as the window
  // opens them); else, when stdin is a terminal and the record needs it, asked for there
  // without echo. False after a usage error was printed.
  bool addSecrets(const CommandLine& cli, ConnectionConfig& connection, const std::string& recordId = {}) const;

  // Both, for a command that needs the connection only.
  bool read(const CommandLine& cli, ConnectionConfig& connection) const;

 private:
  QCommandLineOption _connection;
  QCommandLineOption _book;
  QCommandLineOption _session;
  QCommandLineOption _passwordEnv;
  QCommandLineOption _passphraseEnv;
};

}  // namespace quorl::cli
