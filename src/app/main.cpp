// QUORL-Terminal: the window. Start-up in order, one step a line.
#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/first_frame_report.h"
#include "app/information_options.h"
#include "screens/home_screen.h"
#include "app/quorl_terminal_app.h"
#include "app/startup_trace.h"
#include "app/window_state_guard.h"
#include "core/allocator_tuning.h"
#include "core/build_info.h"
#include "core/translations.h"
#include "providers/app_state.h"
#include "services/instance_lock.h"
#include "services/window_summons.h"
#include "services/legacy_known_hosts.h"
#include "services/storage_service.h"
#include "services/window_state_service.h"
#include "theme/icons.h"
#include "widgets/accessible_faces.h"

namespace {
constexpr int kExitAlreadyRunning = 3;  // another window holds this data directory
}  // namespace

namespace {

int runWindow(QApplication& application) {
  using namespace quorl;
  startupMark("toolkit");
  // The icon font is added before any text is measured: adding a font empties the font cache,
  // and every font loaded until then would be loaded again.
  // Both come from packages of their own; without them the window still opens, so say what is
  // missing where the one who installed it will look.
  if (Icons::family().isEmpty()) {
    std::fprintf(stderr, "quorl-terminal: нет шрифта значков %s (пакет fonts-material-design-icons-iconfont): "
                         "значки будут показаны словами\n", Icons::kFontPath);
  }
  QApplication::setApplicationName(QStringLiteral("quorl-terminal"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorl-terminal"));
  if (!installRussianTranslations(application)) {
    std::fprintf(stderr, "quorl-terminal: нет русских переводов Qt (qtbase_ru.qm, пакет qt6-translations-l10n): "
                         "тексты Qt будут по-английски\n");
  }
  tuneAllocatorForStreaming();
  startupMark("icon, translations");

  // One window per data directory: a second start brings the running window forward and leaves
  // the files alone; only when that window does not answer does it say so.
  const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  InstanceLock lock(dataDir);
  if (lock.state() == InstanceLock::State::heldElsewhere) {
    const QByteArray token = qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN") ? qgetenv("XDG_ACTIVATION_TOKEN")
                                                                               : qgetenv("DESKTOP_STARTUP_ID");
    if (WindowSummons::summon(dataDir, token)) return 0;
    QMessageBox::information(nullptr, QStringLiteral("QUORL-Terminal"), lock.message());
    return kExitAlreadyRunning;
  }
  // Keys trusted through an older `quorl` stay trusted: copied once into the shared data folder.
  adoptLegacyKnownHosts();
  startupMark("instance lock, known hosts");

  auto storage = std::make_shared<StorageService>();
  Json document = QCoro::waitFor(storage->load());
  const std::optional<QRect> bounds = WindowStateService::restoreWindowBounds(document);
  BuildInfo::current() = QCoro::waitFor(BuildInfo::load());
  startupMark("workspace read, build information");

  AppState state(storage, std::move(document));
  QuorlTerminalApp app(state);
  startupMark("window built");
  app.placeWindow(bounds);
  reportFirstFrameIfAsked(app.window());
  app.show();
  if (lock.held()) app.answerSecondStarts(dataDir);
  startupMark("shown");
  traceFirstFrame(app.window());
  app.guard()->watchTerminationSignals();

  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  quorl::startupMark("main");
  if (const std::optional<int> status = quorl::answerInformationOptions(argc, argv)) return *status;
  quorl::Icons::keepToOwnFontFile();
  QApplication application(argc, argv);
  // Before a reader first asks for the application: its popups are then among its children.
  quorl::AccessibleFaces::install();
  const int status = runWindow(application);
  // The window and the workspace are gone by now, the last save on disk. Taking the toolkit down
  // as well would wait for every name lookup still under way (the toolkit's lookup threads are
  // joined when the application object goes): the update check's, say, which an unreachable
  // name server holds for seconds when the network is down. Only a clipboard or selection this
  // process still owns is worth that wait: the toolkit hands it to the desktop's clipboard
  // manager as it goes.
  // (The sanitizer build takes everything down, for its leak check.)
#if !defined(__SANITIZE_ADDRESS__)
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->ownsClipboard() && !clipboard->ownsSelection()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
#endif
  return status;
}
