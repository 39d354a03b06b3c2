#pragma once
// The --connection record of `quorl monitor` and `quorl speedtest`, and where its SSH secrets
// come from: never the command line (other local users read a process's arguments), but the
// environment variables named by --password-env and --passphrase-env, or the terminal.
#include <QCommandLineOption>

#include "command_line.h"
#include "models/session_config.h"

namespace quorl::cli {

class ConnectionOption {
 public:
  // Adds --connection, --password-env and --passphrase-env to `cli`.
  explicit ConnectionOption(CommandLine& cli);

  // Reads the record after `cli` parsed. Its SSH password and passphrase come from the named
  // environment variables; without one, when stdin is a terminal and the record needs it, it is
  // asked for there without echo. False after a usage error was printed (exit status 2),
  // among them a "password" or "passphrase" given inside the JSON.
  bool read(const CommandLine& cli, ConnectionConfig& connection) const;

 private:
  QCommandLineOption _connection;
  QCommandLineOption _passwordEnv;
  QCommandLineOption _passphraseEnv;
};

}  // namespace quorl::cli
