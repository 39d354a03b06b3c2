#pragma once
// Trusted SSH host keys from before the window and the `quorl` command shared one data
// directory: the command kept them in "quorl/known_hosts.json" under the user's data home, both
// now use "quorl-terminal/known_hosts.json". At start (window and command) the old file is copied
// to the new place when only the old one exists, so gateways trusted before stay trusted. An
// existing new file is never replaced; the old file is left where it is.
#include <QString>

namespace quorl {

struct LegacyKnownHostsAdoption {
  enum class Outcome {
    nothingToDo,  // the new file exists already, or there is no old file
    copied,       // the old file's bytes are now the new file (0600, written durably)
    failed,       // the old file could not be read or the new one not written; `error` says why
  };
  Outcome outcome = Outcome::nothingToDo;
  QString error;
};

// Copies `legacyFile` to `currentFile` when `currentFile` does not exist and `legacyFile` does.
// Decides and writes under the data directory's write lock, so a key trusted meanwhile by another
// process is never overwritten. Reads and writes files (fsync): a start-up step, before the
// event loop serves a window.
LegacyKnownHostsAdoption adoptLegacyKnownHosts(const QString& legacyFile, const QString& currentFile);
// The same between the default places under the user's data home (XDG_DATA_HOME).
LegacyKnownHostsAdoption adoptLegacyKnownHosts();

}  // namespace quorl
