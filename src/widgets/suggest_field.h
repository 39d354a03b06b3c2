#pragma once
// A text field that hands its text to a commit check when the user presses Enter, when the
// field loses the keyboard focus (a click anywhere outside it takes the focus away) and when a
// typical value is chosen from its drop-down. A text the check rejects is replaced by the stored
// value. A digits-only field takes only 0…9.
#include <QStringList>
#include <QWidget>
#include <functional>

class QLineEdit;
class QMenu;

namespace quorl {

class GlowIconButton;

class SuggestField : public QWidget {
  Q_OBJECT

 public:
  // Takes the text; false rejects it.
  using Commit = std::function<bool(const QString& text)>;

  SuggestField(const QString& text, const QStringList& typical = {}, Commit commit = {}, bool digitsOnly = false,
               QWidget* parent = nullptr);

  QString text() const;
  // Shows a text that is taken as the stored value.
  void setText(const QString& text);
  // Where the field finds the stored value to put back after a rejected commit; without it, the
  // text it was last given or last committed.
  void setStoredText(std::function<QString()> stored);
  void setCommit(Commit commit);
  // Puts a typical value into the field and commits it, as choosing it from the drop-down does.
  void choose(const QString& value);
  // Commits an edit still in progress whose window lost the activation (the user switched to
  // another program and the window is now being closed from outside); nothing otherwise.
  void commitPendingEdit();

  QLineEdit* edit() const { return _edit; }
  // The drop-down button and its menu; null without typical values. The menu is made when it
  // is first asked for (a window of its own: nothing to build before it is opened).
  GlowIconButton* menuButton() const { return _button; }
  QMenu* menu();

 Q_SIGNALS:
  void committed(const QString& text);
  void restored(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _commit();
  void _placeButton();

  QLineEdit* _edit;
  GlowIconButton* _button = nullptr;
  QStringList _typical;
  QMenu* _menu = nullptr;
  Commit _check;
  std::function<QString()> _stored;
  QString _lastGood;
  bool _watchingClicks = false;
  bool _focused = false;
};

}  // namespace quorl
