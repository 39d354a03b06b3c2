/*
 * Answers the checker's changed signal with one loop that takes updates first, then notices, and
 * shows them until neither is left; _showing keeps a second loop from starting.
 */
#include "dialogs/update_announcer.h"

#include "core/update_check.h"
#include "dialogs/update_dialogs.h"

namespace quorl {

UpdateAnnouncer::UpdateAnnouncer(UpdateChecker& checker, QWidget* host)
    : QObject(host), _checker(&checker), _host(host) {
  installDesktopBrowserOpener();
  connect(&checker, &UpdateChecker::changed, this, [this] {
    if (!_showing) _announce();
  });
}

QCoro::Task<> UpdateAnnouncer::_announce() {
  QPointer<UpdateAnnouncer> self(this);
  _showing = true;
  // Checked again after each window, as any of the three may be gone by then.
  while (self && _checker && _host) {
    if (auto update = _checker->takePending()) {
      co_await showUpdateAvailable(_host->window(), *update);
    } else if (auto notice = _checker->takeNotice()) {
      co_await showUpdateNotice(_host->window(), notice->text, notice->success);
    } else {
      break;
    }
  }
  if (self) _showing = false;
}

}  // namespace quorl
