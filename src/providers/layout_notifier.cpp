#include "providers/layout_notifier.h"

#include "providers/app_state.h"
#include "providers/sessions_notifier.h"

namespace quorl {

LayoutNotifier::LayoutNotifier(AppState& app) : app_(app) {
  const Json ui = app_.bootSnapshot().value("ui", Json());
  try {
    value_ = LayoutState::fromJson(ui);
  } catch (const FormatError& e) {
    app_.reportDamage(QStringLiteral("\"ui\": ") + QString::fromUtf8(e.what()));
    value_ = LayoutState{};
  }
}

void LayoutNotifier::_publish(LayoutState value) {
  value_ = value;
  emit changed();
  app_.sessions().persist();
}

void LayoutNotifier::toggleSettings() { _publish(value_.copyWith({.showSettings = !value_.showSettings})); }

void LayoutNotifier::toggleMacros() { _publish(value_.copyWith({.showMacros = !value_.showMacros})); }

}  // namespace quorl
