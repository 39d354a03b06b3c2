/*
 * Holds one LayoutState; each toggle flips a flag in a copy, which replaces the value, notifies
 * observers and is saved.
 */
#pragma once
// Which side panels are shown.
#include <QObject>

#include "models/view_settings.h"

namespace quorl {

class AppState;

class LayoutNotifier : public QObject {
  Q_OBJECT

 public:
  explicit LayoutNotifier(AppState& app);

  const LayoutState& value() const { return _value; }
  void toggleSettings();
  void toggleMacros();

 Q_SIGNALS:
  void changed();

 private:
  void _publish(LayoutState value);

  AppState& _app;
  LayoutState _value;
};

}  // namespace quorl
