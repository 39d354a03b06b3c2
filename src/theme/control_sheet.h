#pragma once
// Puts the theme's style sheet of the stock controls where it is needed instead of on the whole
// application. A sheet on the application puts every widget under the style-sheet style: each
// one is matched against the rules, polished and painted through it, which cost the window about
// half of its start-up although only its text fields, buttons, drop-downs and scroll bars use
// the sheet. Here the sheet is set on each window as it is polished (a dialog, a menu, a tool
// tip: the same cascade as an application-wide sheet) and, in a window that asks for it with
// `scopeToControls`, on its stock controls alone; the widgets that paint themselves stay under
// the plain style.
#include <QObject>
#include <QString>

class QWidget;

namespace quorl {

class ControlSheet : public QObject {
  Q_OBJECT

 public:
  // The application's one; it watches the application's widgets from its first use on.
  static ControlSheet& shared();

  const QString& sheet() const { return _sheet; }
  // Sets the sheet on every widget that carries it now and on those polished from now on.
  void setSheet(const QString& sheet);

  // In `window`, only the stock controls (and what they hold) take the sheet.
  static void scopeToControls(QWidget* window);
  // Whether `widget` carries the sheet itself (not only through a parent).
  static bool carries(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ControlSheet();
  // `shown`: the widget is being shown (a scroll bar kept without the sheet until then).
  void _place(QWidget* widget, bool shown = false);
  void _carry(QWidget* widget, unsigned kinds);
  QString _composed(const QWidget* carrier) const;

  QString _sheet;
};

}  // namespace quorl
