#include "providers/app_state.h"

#include <stdexcept>

#include "providers/book_notifier.h"
#include "providers/layout_notifier.h"
#include "providers/serial_ports_notifier.h"
#include "providers/sessions_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "services/storage_service.h"
#include "session/session_controller.h"

namespace quorl {

AppState::AppState(std::shared_ptr<StorageService> storage, std::optional<Json> bootDocument, QObject* parent)
    : QObject(parent),
      _storage(storage ? std::move(storage) : std::make_shared<StorageService>()),
      _boot(std::move(bootDocument)) {}

AppState::~AppState() {
  // Sessions first: they may still reference the other holders through persist().
  _sessions.reset();
}

const Json& AppState::bootSnapshot() const {
  if (!_boot) throw std::logic_error("bootSnapshotProvider must be overridden");
  return *_boot;
}

SessionsNotifier& AppState::sessions() {
  if (!_sessions) _sessions = std::make_unique<SessionsNotifier>(*this);
  return *_sessions;
}

BookNotifier& AppState::book() {
  if (!_book) _book = std::make_unique<BookNotifier>(*this);
  return *_book;
}

LayoutNotifier& AppState::layout() {
  if (!_layout) _layout = std::make_unique<LayoutNotifier>(*this);
  return *_layout;
}

ThemeModeNotifier& AppState::themeMode() {
  if (!_theme) _theme = std::make_unique<ThemeModeNotifier>(*this);
  return *_theme;
}

SerialPortsNotifier& AppState::serialPorts() {
  if (!_serialPorts) _serialPorts = std::make_unique<SerialPortsNotifier>();
  return *_serialPorts;
}

SessionController* AppState::activeSession() { return sessions().state().active(); }

void AppState::reportDamage(const QString& what) {
  if (_damage.isEmpty() && _boot) _storage->keepCopy(*_boot);
  _damage.append(what);
}

}  // namespace quorl
