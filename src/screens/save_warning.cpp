/*
 * Mirrors the storage service's save problem in a button and a passing notice. Each change signal
 * leads to _follow(), which reads the problem anew through text() and hides or shows the button;
 * _failing remembers whether the current spell of failures has been announced. A press shows the
 * notice again and asks the storage to flush.
 */
#include "screens/save_warning.h"

#include "services/storage_service.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/floating_notice.h"

namespace quorl {

SaveWarning::SaveWarning(StorageService& storage, QWidget* parent)
    : GlowIconButton(Icons::kSaveProblem, QString(), {}, parent), _storage(&storage) {
  setObjectName(QStringLiteral("saveWarning"));
  setActive(true);
  connect(&storage, &StorageService::saveProblemChanged, this, &SaveWarning::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    setColor(ThemeFade::shared().theme().palette().error);
  });
  setColor(ThemeFade::shared().theme().palette().error);
  setAction([this] { _retryNow(); });
  setVisible(false);
  // Picks up a problem that arose before this button existed and so sent it no signal.
  _follow();
}

FloatingNotice* SaveWarning::notice() const { return _notice; }

QString SaveWarning::text() const {
  if (!_storage || _storage->saveProblem().isEmpty()) return {};
  return QStringLiteral("Не удаётся сохранить: ") + _storage->saveProblem();
}

void SaveWarning::_follow() {
  const QString warning = text();
  if (warning.isEmpty()) {
    // Cleared on recovery, so that the next failure is announced again.
    _failing = false;
    setVisible(false);
    if (_notice) _notice->dismiss();
    return;
  }
  setTooltipText(warning);
  setVisible(true);
  if (!_failing) {  // said once for each spell of failing saves; a new reason shows on the button
    _failing = true;
    _showNotice();
  }
}

void SaveWarning::_showNotice() {
  if (!window()) return;
  _notice = FloatingNotice::post(this, text(), kNoticeMs);
  _notice->setTone(ThemeFade::shared().theme().palette().error);
}

void SaveWarning::_retryNow() {
  if (!_storage) return;
  _showNotice();
  _storage->flush();  // runs on by itself; its end updates the warning
}

}  // namespace quorl
