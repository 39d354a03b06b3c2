#pragma once
// A question the gateway asks while logging in (keyboard-interactive: a one-time code, a PIN,
// the password again), or the password itself when none was given. It is put to the user one
// question at a time by whoever drives the tunnel: the window in a dialog, `quorl` on its
// terminal. The answer is handed to libssh and forgotten; it is never stored.
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace quorl {

struct SshPrompt {
  QString gateway;      // "user@host", for the title
  QString name;         // the gateway's title for this round; may be empty
  QString instruction;  // the gateway's explanation; may be empty
  QString text;         // the question itself, as sent ("Verification code: ")
  bool echo = false;    // whether the answer may be shown as typed
};

// Completes with the answer, or none when the user declined to answer.
using SshPrompter = std::function<QCoro::Task<std::optional<std::string>>(SshPrompt)>;

}  // namespace quorl
