#pragma once
// A label and a switch on one row. Without an action the switch is disabled and the label
// dimmed; a hint becomes the tooltip of the whole row. A click anywhere on the row toggles.
#include <QWidget>
#include <functional>

class QLabel;

namespace quorl {

class ToggleSwitch;

class ToggleRow : public QWidget {
  Q_OBJECT

 public:
  ToggleRow(const QString& label, bool value, std::function<void(bool)> action = {}, const QString& hint = {},
            QWidget* parent = nullptr);

  bool value() const;
  // Shows a value without announcing it as a change.
  void setValue(bool value);
  void setAction(std::function<void(bool)> action);
  ToggleSwitch* toggle() const { return _switch; }
  QLabel* label() const { return _label; }

  static constexpr qreal kDisabledLabelOpacity = 0.4;

 Q_SIGNALS:
  // The user turned the switch.
  void toggled(bool on);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _paintLabel();

  QLabel* _label;
  ToggleSwitch* _switch;
  std::function<void(bool)> _action;
};

}  // namespace quorl
