/*
 * Drives one button from the state of the update checker. Change signals of the checker and of the
 * shared theme fade both lead to _follow, which reads the checker anew and sets icon, tooltip,
 * colour, active state and click action together. Nothing is remembered between calls, so each
 * branch has to set all five.
 */
#include "screens/update_button.h"

#include "core/update_check.h"
#include "dialogs/update_dialogs.h"
#include "theme/theme_fade.h"

namespace quorl {

UpdateButton::UpdateButton(UpdateChecker& checker, QWidget* parent)
    : GlowIconButton(kIconCheck, QStringLiteral("Проверить обновления"), {}, parent), _checker(&checker) {
  setObjectName(QStringLiteral("updateButton"));
  connect(&checker, &UpdateChecker::changed, this, &UpdateButton::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &UpdateButton::_follow);
  // The signals tell only of later changes, so the first state is read here.
  _follow();
}

void UpdateButton::_follow() {
  if (!_checker) return;
  UpdateChecker& checker = *_checker;
  if (checker.checking()) {
    setIconName(kIconChecking);
    setTooltipText(QStringLiteral("Проверяю обновления…"));
    setColor({});
    setActive(false);
    setAction({});
  } else if (const auto& update = checker.availableUpdate()) {
    setIconName(kIconAvailable);
    setTooltipText(QStringLiteral("Доступна версия ") + update->versionText());
    setColor(ThemeFade::shared().theme().palette().warn);
    setActive(true);
    // The action holds its own copy of the update, as the click comes after this reference is
    // gone.
    setAction([this, info = *update] { showUpdateAvailable(window(), info); });
  } else {
    setIconName(kIconCheck);
    setTooltipText(QStringLiteral("Проверить обновления"));
    setColor({});
    setActive(false);
    setAction([this] {
      if (_checker) _checker->check(true);
    });
  }
}

}  // namespace quorl
