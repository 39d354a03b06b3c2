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

  StorageService& storage() { return *storage_; }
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
  const QStringList& damage() const { return damage_; }

 private:
  std::shared_ptr<StorageService> storage_;
  std::optional<Json> boot_;
  QStringList damage_;
  std::unique_ptr<SessionsNotifier> sessions_;
  std::unique_ptr<BookNotifier> book_;
  std::unique_ptr<LayoutNotifier> layout_;
  std::unique_ptr<ThemeModeNotifier> theme_;
  std::unique_ptr<SerialPortsNotifier> serialPorts_;
};

}  // namespace quorl
