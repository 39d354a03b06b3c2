#pragma once
// The application-wide state: the storage service and the document read at start-up, and the
// holders made from it on first use (sessions, book, layout, theme). Observers connect to each
// holder's `changed()` signal; every persisted change ends in `sessions().persist()`.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "models/json.h"

namespace quorl {

class BookNotifier;
class LayoutNotifier;
class SessionController;
class SerialPortsNotifier;
class SessionsNotifier;
class StorageService;
class ThemeModeNotifier;

class AppState : public QObject {
  Q_OBJECT

 public:
  // `storage` null: a fresh StorageService is made. `bootDocument` none: reading it fails.
  explicit AppState(std::shared_ptr<StorageService> storage = nullptr,
                    std::optional<Json> bootDocument = std::nullopt, QObject* parent = nullptr);
  ~AppState() override;

  StorageService& storage() { return *_storage; }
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

  // A holder found a value it could not use in the start-up document (a wrong JSON type, an
  // item its reader refused) and went on without it. The first time, a copy of the document as
  // it was read is kept beside the workspace (".broken-" + stamp) before any save replaces it.
  void reportDamage(const QString& what);
  const QStringList& damage() const { return _damage; }

 private:
  std::shared_ptr<StorageService> _storage;
  std::optional<Json> _boot;
  QStringList _damage;
  std::unique_ptr<SessionsNotifier> _sessions;
  std::unique_ptr<BookNotifier> _book;
  std::unique_ptr<LayoutNotifier> _layout;
  std::unique_ptr<ThemeModeNotifier> _theme;
  std::unique_ptr<SerialPortsNotifier> _serialPorts;
};

}  // namespace quorl
