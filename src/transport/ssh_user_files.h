#pragma once
// What the user set up for OpenSSH and a gateway connection takes over: the ~/.ssh folder (of
// $HOME, so that a test or a second account can point it elsewhere), its "config" for a gateway
// written as a Host alias, and its ssh-agent. These files are only read, never written.
#include <QString>

#include <optional>

namespace quorl {

struct SshHostAlias {
  QString host;                  // HostName, or the name itself
  std::optional<int> port;       // Port, when the config names one
  std::optional<QString> user;   // User
  std::optional<QString> identityFile;  // the first IdentityFile, with ~ and %d expanded
  // Set when the entry cannot be followed (a ProxyJump or ProxyCommand); a Russian text.
  std::optional<QString> refusal;
};

class SshUserFiles {
 public:
  // $HOME/.ssh.
  static QString sshDir();
  // $HOME/.ssh/config read for `host` the way ssh reads it (Host and Match blocks); `host`
  // itself when the file is missing or says nothing of it.
  static SshHostAlias resolve(const QString& host);
  // Whether an ssh-agent is reachable through SSH_AUTH_SOCK.
  static bool agentAvailable();
};

}  // namespace quorl
