// QUORL-Terminal: the window. Start-up in order, one step a line.
#include <QApplication>
#include <QCoroTask>
#include <QMessageBox>
#include <QStandardPaths>
#include <memory>

#include "app/app_icon.h"
#include "app/first_frame_report.h"
#include "screens/home_screen.h"
#include "app/quorl_terminal_app.h"
#include "app/window_state_guard.h"
#include "core/allocator_tuning.h"
#include "core/build_info.h"
#include "core/translations.h"
#include "providers/app_state.h"
#include "services/instance_lock.h"
#include "services/legacy_known_hosts.h"
#include "services/storage_service.h"
#include "services/window_state_service.h"

namespace {
constexpr int kExitAlreadyRunning = 3;  // another window holds this data directory
}  // namespace

int main(int argc, char** argv) {
  using namespace quorl;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quorl-terminal"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorl-terminal"));
  QApplication::setWindowIcon(appIcon());
  installRussianTranslations(application);
  tuneAllocatorForStreaming();

  // One window per data directory: a second one says so and leaves the files alone.
  InstanceLock lock(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  if (lock.state() == InstanceLock::State::heldElsewhere) {
    QMessageBox::information(nullptr, QStringLiteral("QUORL-Terminal"), lock.message());
    return kExitAlreadyRunning;
  }
  // Keys trusted through an older `quorl` stay trusted: copied once into the shared data folder.
  adoptLegacyKnownHosts();

  auto storage = std::make_shared<StorageService>();
  Json document = QCoro::waitFor(storage->load());
  const std::optional<QRect> bounds = WindowStateService::restoreWindowBounds(document);
  BuildInfo::current() = QCoro::waitFor(BuildInfo::load());

  AppState state(storage, std::move(document));
  QuorlTerminalApp app(state);
  app.placeWindow(bounds);
  reportFirstFrameIfAsked(app.window());
  app.show();
  app.guard()->watchTerminationSignals();

  return application.exec();
}
