#pragma once
// A connection saved in the user's workspace, for `--book NAME` and `--session TITLE`: the
// window's own file ($XDG_DATA_HOME/quorl-terminal/workspace.json, or its backup when the main
// file holds no document), read as the window reads it. Only read: the files are never written,
// renamed or locked, so the window may go on using them meanwhile.
#include <QString>

#include <optional>
#include <vector>

#include "models/session_config.h"
#include "models/view_settings.h"

namespace quorl::cli {

struct Profile {
  std::string id;  // of the book entry or the session: where its sealed secrets belong
  ConnectionConfig connection;
  DisplaySettings display;
  SendSettings send;
  std::vector<Macro> macros;  // the quick commands, with their repeats and sequences
  AnswerSettings answers;
};

enum class ProfileSource { book, session };

// The book entry named `name` (or, when no name matches, the one with that id), or the session
// titled `name` (likewise). Empty after `error` was set to the reason, in Russian.
std::optional<Profile> findProfile(ProfileSource source, const QString& name, QString* error);

// `connection` with the SSH password and passphrase opened from their sealed texts (bound to the
// record `recordId`) as the window opens them, the master key from the user's Secret Service; a
// text that does not open leaves the secret empty, for the caller to ask for.
ConnectionConfig openSealedSecrets(const ConnectionConfig& connection, const std::string& recordId);

}  // namespace quorl::cli
