#pragma once
// The application-wide state: the storage service, the document read at start-up, the secret
// store, and the holders made from the document on first use (sessions, book, layout, theme).
// Observers connect to each holder's `changed()` signal; every persisted change ends in
// `persist()`, which builds the whole workspace document from the holders. The SSH secrets are
// sealed here, on the way to the file, and opened here after start-up; the records themselves
// only carry the sealed texts they were read with.
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "models/json.h"

namespace quorl {

class BookNotifier;
class LayoutNotifier;
class SessionController;
class SerialPortsNotifier;
class SecretStore;
class SessionsNotifier;
class StorageService;
class ThemeModeNotifier;

class AppState : public QObject {
  Q_OBJECT

 public:
  // `storage` null: a fresh StorageService is made. `bootDocument` none: reading it fails.
  // `secrets` null: a SecretStore over the user's Secret Service.
  explicit AppState(std::shared_ptr<StorageService> storage = nullptr,
                    std::optional<Json> bootDocument = std::nullopt,
                    std::shared_ptr<SecretStore> secrets = nullptr, QObject* parent = nullptr);
  ~AppState() override;

  StorageService& storage() { return *_storage; }
  SecretStore& secrets() { return *_secrets; }
  // Throws std::logic_error("bootSnapshotProvider must be overridden") without a document.
  const Json& bootSnapshot() const;

  SessionsNotifier& sessions();
  BookNotifier& book();
  LayoutNotifier& layout();
  ThemeModeNotifier& themeMode();
  // The serial port list; refreshed only while observed (SerialPortsNotifier::observe).
  SerialPortsNotifier& serialPorts();
  // The session at the active index, or nullptr.
  SessionController* activeSession();

  // The workspace document built from the holders' current values, secrets sealed.
  Json buildDocument();
  // Builds the document and hands it to a delayed save. A secret that could not be sealed for
  // want of a key is written as "" when it is new, and as the file had it when an older file
  // held it in the clear; the key is then fetched, created if the key store has none, and the
  // document saved again.
  void persist();
  // Writes any delayed save now. A secret still waiting for the key to seal it waits for that
  // key first (the key store's own deadline bounds it), so that closing seals it. Completes with
  // whether everything is on disk.
  QCoro::Task<bool> flush();

  // Fetches the master key on a worker thread (the event loop goes on meanwhile) and opens the
  // sealed secrets that sessions and book entries were read with. Texts that do not open (no
  // key store, a locked or slow one, another user's key, a text moved from elsewhere) stay
  // kept and are written back unchanged. Start-up awaits it before connecting the sessions
  // marked for it. Completes with whether a key is held.
  QCoro::Task<bool> unlockSecrets();

  // What a holder lost of the start-up document.
  enum class Damage {
    session,      // a tab its reader refused
    sessionList,  // "sessions" not a list
    bookEntry,    // a book entry its reader refused
    bookList,     // "book" not a list
    activeIndex,  // "activeIndex" not an integer
    layout,       // "ui" holding a value of the wrong type
  };
  // A holder found a value it could not use in the start-up document (a wrong JSON type, an
  // item its reader refused) and went on without it; `what` says which, for developers. The
  // first time, a copy of the document as it was read is kept beside the workspace (".broken-" +
  // stamp) before any save replaces it.
  void reportDamage(Damage kind, const QString& what);
  const QStringList& damage() const { return _damage; }

  // What the window says once at start-up when the workspace was not read as it was last saved
  // (the main file damaged or missing, the backup used, nothing usable, or values the holders had
  // to drop), in Russian; "" when all was read. Builds every holder first.
  QString startupNotice();

 Q_SIGNALS:
  // A password or passphrase to be saved could not be sealed (the key store is out of reach or
  // declined to keep a key) and was left out of the file. Once a run.
  void secretNotSaved();

 private:
  Json _buildDocument(bool& sealedAll);
  void _openKeptSecrets();
  QCoro::Task<> _sealWhenKeyArrives();

  std::shared_ptr<StorageService> _storage;
  std::optional<Json> _boot;
  std::shared_ptr<SecretStore> _secrets;
  bool _awaitingKey = false;
  bool _toldNotSaved = false;
  bool _unsealed = false;  // the last document built holds a secret not sealed for want of a key
  QStringList _damage;
  std::vector<Damage> _damageKinds;
  std::unique_ptr<SessionsNotifier> _sessions;
  std::unique_ptr<BookNotifier> _book;
  std::unique_ptr<LayoutNotifier> _layout;
  std::unique_ptr<ThemeModeNotifier> _theme;
  std::unique_ptr<SerialPortsNotifier> _serialPorts;
};

}  // namespace quorl
