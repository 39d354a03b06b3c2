#pragma once
// The trusted SSH host keys: for each gateway (host and port) the key type and the "SHA256:…"
// fingerprint first seen there. Kept in "known_hosts.json" beside the workspace file, private
// (0600), and written with the workspace's care: under the data directory's write lock the file
// is read again, the change is merged into what it holds (so the window and the `quorl` command
// never lose each other's keys), and the result goes through a temporary file, fsync, a rename
// and a directory fsync. A damaged or unreadable file is an error, never an empty store: taking
// it as empty would trust every gateway anew and erase the other keys on the next write.
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

struct TrustedHostKey {
  QString host;
  int port = 22;
  QString keyType;
  QString fingerprint;

  bool operator==(const TrustedHostKey&) const = default;
};

// The entries of a trusted-keys file's text, or why the text is not such a file.
struct ParsedKnownHosts {
  std::vector<TrustedHostKey> entries;
  std::string error;  // "" when the text is a valid file

  bool ok() const { return error.empty(); }
};

// What a connection may do with the key a gateway showed.
struct HostKeyCheck {
  enum class Outcome {
    known,         // the trusted key of this gateway
    newlyTrusted,  // the gateway had none; this one is stored now
    mismatch,      // another key is trusted; `trusted` holds it
    failed,        // the file cannot be read or written; `error` says why
  };
  Outcome outcome = Outcome::failed;
  TrustedHostKey trusted;
  QString error;
};

class KnownHosts {
 public:
  static constexpr const char* kFileName = "known_hosts.json";

  // Reads `filePath` now. A missing file is an empty store; a damaged or unreadable one leaves
  // the store empty with error() set.
  explicit KnownHosts(QString filePath);
  // "known_hosts.json" in the application-data directory that holds the workspace.
  static QString defaultFilePath();

  // The file's text: {"hosts": [{"host", "port", "keyType", "fingerprint"}, …]}. Any other shape,
  // an entry without host, port (1…65535) or fingerprint, or a wrong JSON type is an error. A
  // second entry for the same gateway (host compared without case) is ignored.
  static ParsedKnownHosts parse(std::string_view text);
  // The file's text for `entries`, as parse() reads it.
  static std::string serialize(const std::vector<TrustedHostKey>& entries);

  // Compares the key a gateway showed with the trusted one, and trusts it when the gateway has
  // none yet. Reads and may write the file (lock, fsync): call it off the event loop.
  static HostKeyCheck check(const QString& filePath, const TrustedHostKey& shown);
  // check() on the trusted keys' own worker thread (one thread: checks never interleave); the
  // caller's event loop goes on meanwhile.
  static QCoro::Task<HostKeyCheck> checkOffLoop(QString filePath, TrustedHostKey shown);
  // Removes the key trusted for `host`:`port` in `filePath` on the same worker thread. Nothing
  // stored for that gateway counts as done; otherwise nullopt on success or the error text.
  static QCoro::Task<std::optional<QString>> forgetOffLoop(QString filePath, QString host, int port);

  const QString& filePath() const { return _filePath; }
  // Why the file cannot be used (Russian, names the file); none when it can.
  const std::optional<QString>& error() const { return _error; }
  const std::vector<TrustedHostKey>& entries() const { return _entries; }
  std::optional<TrustedHostKey> find(const QString& host, int port) const;
  // Records (or replaces) the gateway's key in the file. False, with error() set, when the file
  // is damaged or cannot be written; nothing is changed then.
  bool trust(const TrustedHostKey& key);
  // Forgets the gateway's key, so that the next connection trusts what it is shown. False when
  // there was none or the file could not be changed (error() set).
  bool forget(const QString& host, int port);

 private:
  // Under the lock: reads the file again, lets `change` edit its entries (it returns whether it
  // changed them) and writes them back when it did. False when reading or writing failed.
  bool _update(const std::function<bool(std::vector<TrustedHostKey>&)>& change, bool* changed);

  QString _filePath;
  std::vector<TrustedHostKey> _entries;
  std::optional<QString> _error;
};

}  // namespace quorl
