#pragma once
// The trusted SSH host keys: for each gateway (host and port) the key type and the "SHA256:…"
// fingerprint first seen there. Kept in "known_hosts.json" beside the workspace file and
// rewritten through a temporary file and a rename, so that a crash never leaves half a file.
#include <QString>

#include <optional>
#include <vector>

namespace quorl {

struct TrustedHostKey {
  QString host;
  int port = 22;
  QString keyType;
  QString fingerprint;

  bool operator==(const TrustedHostKey&) const = default;
};

class KnownHosts {
 public:
  static constexpr const char* kFileName = "known_hosts.json";

  // Reads `filePath` now; a missing or unreadable file is an empty store.
  explicit KnownHosts(QString filePath);
  // "known_hosts.json" in the application-data directory that holds the workspace.
  static QString defaultFilePath();

  const QString& filePath() const { return _filePath; }
  const std::vector<TrustedHostKey>& entries() const { return _entries; }
  std::optional<TrustedHostKey> find(const QString& host, int port) const;
  // Records (or replaces) the gateway's key and writes the file. False when writing failed;
  // the store in memory holds the key either way.
  bool trust(const TrustedHostKey& key);
  // Forgets the gateway's key, so that the next connection trusts what it is shown. False
  // when there was none or writing failed.
  bool forget(const QString& host, int port);

 private:
  bool _save() const;

  QString _filePath;
  std::vector<TrustedHostKey> _entries;
};

}  // namespace quorl
