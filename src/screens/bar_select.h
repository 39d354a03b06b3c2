#pragma once
// A small framed button of a bar: an icon, the current value's label and a drop-down arrow. A
// click opens a menu under it with one item per offered value, the current one checked;
// choosing an item calls the action with that value. Its tooltip is also its accessible name;
// a reader gets the current value's label as its value.
// Compact (for a bar that is short of room), it leaves the icon out and shows the label in a
// smaller type, closer to the frame.
#include <QAbstractButton>
#include <QPointer>
#include <QVector>
#include <functional>

#include "widgets/popup_menu.h"

class QMenu;

namespace quorl {

class BarSelect : public QAbstractButton {
  Q_OBJECT

 public:
  struct Option {
    int value = 0;
    QString label;
  };

  BarSelect(const QString& icon, const QString& tooltip, QVector<Option> options, int value,
            std::function<void(int)> action, QWidget* parent = nullptr);

  void setValue(int value);
  int value() const { return _value; }
  QString currentLabel() const;
  // Opens the menu under the button (what a click does); it is named after the button + "Menu".
  QMenu* openMenu();
  QMenu* menu() const;
  void setCompact(bool compact);
  bool isCompact() const { return _compact; }
  // The width it takes in its full form.
  int fullWidth() const;
  // Where the label is drawn, and in which font, in the current form.
  QRectF labelRect() const;
  QFont labelFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString _icon;
  QVector<Option> _options;
  int _value;
  std::function<void(int)> _action;
  bool _hovered = false;
  bool _compact = false;
  PopupMenu _menu;
};

}  // namespace quorl
