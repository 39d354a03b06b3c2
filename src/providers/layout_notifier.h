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

  const LayoutState& value() const { return value_; }
  void toggleSettings();
  void toggleMacros();

 signals:
  void changed();

 private:
  void _publish(LayoutState value);

  AppState& app_;
  LayoutState value_;
};

}  // namespace quorl
