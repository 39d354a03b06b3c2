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
      storage_(storage ? std::move(storage) : std::make_shared<StorageService>()),
      boot_(std::move(bootDocument)) {}

AppState::~AppState() {
  // Sessions first: they may still reference the other holders through persist().
  sessions_.reset();
}

const Json& AppState::bootSnapshot() const {
  if (!boot_) throw std::logic_error("bootSnapshotProvider must be overridden");
  return *boot_;
}

SessionsNotifier& AppState::sessions() {
  if (!sessions_) sessions_ = std::make_unique<SessionsNotifier>(*this);
  return *sessions_;
}

BookNotifier& AppState::book() {
  if (!book_) book_ = std::make_unique<BookNotifier>(*this);
  return *book_;
}

LayoutNotifier& AppState::layout() {
  if (!layout_) layout_ = std::make_unique<LayoutNotifier>(*this);
  return *layout_;
}

ThemeModeNotifier& AppState::themeMode() {
  if (!theme_) theme_ = std::make_unique<ThemeModeNotifier>(*this);
  return *theme_;
}

SerialPortsNotifier& AppState::serialPorts() {
  if (!serialPorts_) serialPorts_ = std::make_unique<SerialPortsNotifier>();
  return *serialPorts_;
}

SessionController* AppState::activeSession() { return sessions().state().active(); }

void AppState::reportDamage(const QString& what) {
  if (damage_.isEmpty() && boot_) storage_->keepCopy(*boot_);
  damage_.append(what);
}

}  // namespace quorl
