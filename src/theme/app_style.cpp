/*
 * Wraps Qt's Fusion style and answers one hint itself, the tooltip wake-up delay, leaving the
 * others to the base class.
 */
#include "theme/app_style.h"

#include <QStyleFactory>

namespace quorl {

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return kToolTipDelayMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace quorl
