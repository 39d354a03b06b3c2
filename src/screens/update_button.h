#pragma once
// The update button of the top bar. It follows the update checker: disabled with circular
// arrows while a check runs; "Проверить обновления" (a manual check) while no update is known;
// marked in the warning colour with "Доступна версия …" once one is, opening its window.
#include <QPointer>

#include "widgets/glow_icon_button.h"

namespace quorl {

class UpdateChecker;

class UpdateButton : public GlowIconButton {
  Q_OBJECT

 public:
  static inline const QString kIconChecking = QStringLiteral("autorenew");
  static inline const QString kIconCheck = QStringLiteral("update");
  static inline const QString kIconAvailable = QStringLiteral("system_update_alt");

  explicit UpdateButton(UpdateChecker& checker, QWidget* parent = nullptr);

 private:
  void _follow();

  QPointer<UpdateChecker> _checker;
};

}  // namespace quorl
