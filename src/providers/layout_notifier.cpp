/*
 * Holds the side panels' layout, read from "ui" in the start-up document with defaults when that
 * is refused; each toggle publishes a changed copy.
 */
#include "providers/layout_notifier.h"

#include "providers/app_state.h"

namespace quorl {

LayoutNotifier::LayoutNotifier(AppState& app) : _app(app) {
  const Json ui = _app.bootSnapshot().value("ui", Json());
  try {
    _value = LayoutState::fromJson(ui);
  } catch (const FormatError& e) {
    _app.reportDamage(AppState::Damage::layout, QStringLiteral("\"ui\": ") + QString::fromUtf8(e.what()));
    _value = LayoutState{};
  }
}

void LayoutNotifier::_publish(LayoutState value) {
  // Stored first, because persist() reads the value back through the application state.
  _value = value;
  Q_EMIT changed();
  _app.persist();
}

void LayoutNotifier::toggleSettings() { _publish(_value.copyWith({.showSettings = !_value.showSettings})); }

void LayoutNotifier::toggleMacros() { _publish(_value.copyWith({.showMacros = !_value.showMacros})); }

}  // namespace quorl
