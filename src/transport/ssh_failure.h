#pragma once
// Why a step of an SSH tunnel failed, sorted by the kinds the tunnel describes differently.
#include <QString>

namespace quorl {

struct SshFailure {
  enum class Kind {
    socket,          // the TCP link to the gateway: refused, unreachable, timed out, reset
    keyFile,         // the private-key file: missing, unreadable, encrypted, wrong passphrase
    authFailed,      // every authentication method was refused
    protocol,        // an SSH protocol-state error, an aborted authentication, a host-key refusal
    forwardRefused,  // the gateway refused to open a forward; `message` is its description
    aborted,         // the attempt was given up locally (closed meanwhile)
  };

  Kind kind = Kind::protocol;
  QString message;
};

}  // namespace quorl
