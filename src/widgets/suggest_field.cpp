/*
 * Wraps a line edit and holds its text as an open edit until Enter, a lost focus or a chosen
 * drop-down value sends it through _commit, which announces it or puts the stored text back. One
 * eventFilter serves two installations: on the edit for its whole life, and on the application
 * while an edit is open, so that a click elsewhere can end it. _focused marks the open edit; the
 * paths that end it clear the flag before committing, so the same edit is not committed twice.
 */
#include "widgets/suggest_field.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

#include "theme/icons.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

SuggestField::SuggestField(const QString& text, const QStringList& typical, Commit commit, bool digitsOnly,
                           QWidget* parent)
    : QWidget(parent), _edit(new QLineEdit(text)), _check(std::move(commit)), _lastGood(text) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The edit was created without a parent; adding it to this widget's layout makes this widget its
  // owner.
  layout->addWidget(_edit);
  setFocusProxy(_edit);
  if (digitsOnly) {
    // The star also accepts an empty text, so the field can be cleared and Enter still reaches the
    // commit check. Texts set by code bypass the validator.
    _edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _edit));
    _edit->setInputMethodHints(Qt::ImhDigitsOnly);
  }
  if (!typical.isEmpty()) {
    _typical = typical;
    _button = new GlowIconButton(Icons::kArrowDropDown, QStringLiteral("Типовые значения"),
                                 [this] { menu()->popup(_edit->mapToGlobal(QPoint(0, _edit->height()))); }, _edit);
    // Without this a click on the button would take the focus from the edit and commit it before
    // the menu opens.
    _button->setFocusPolicy(Qt::NoFocus);
    _button->setGlyphSize(18);
    _button->setPaddingPx(2);
  }
  _edit->installEventFilter(this);
  connect(_edit, &QLineEdit::returnPressed, this, &SuggestField::_commit);
  _placeButton();
}

QMenu* SuggestField::menu() {
  if (_menu || _typical.isEmpty()) return _menu;
  _menu = new QMenu(this);
  for (const QString& value : std::as_const(_typical)) {
    _menu->addAction(value, this, [this, value] { choose(value); });
  }
  _menu->setMinimumWidth(120);
  return _menu;
}

QString SuggestField::text() const { return _edit->text(); }

void SuggestField::setText(const QString& text) {
  // The new text becomes the fallback for a later rejection; neither the check nor a signal runs.
  _lastGood = text;
  _edit->setText(text);
}

void SuggestField::setStoredText(std::function<QString()> stored) { _stored = std::move(stored); }

void SuggestField::setCommit(Commit commit) { _check = std::move(commit); }

void SuggestField::choose(const QString& value) {
  _edit->setText(value);
  _commit();
}

void SuggestField::commitPendingEdit() {
  if (!_focused) return;
  // Cleared before the commit, so a FocusOut that arrives during or after it finds no open edit.
  _focused = false;
  if (_watchingClicks) {
    qApp->removeEventFilter(this);
    _watchingClicks = false;
  }
  _commit();
}

void SuggestField::_commit() {
  const QString text = _edit->text();
  if (!_check || _check(text)) {
    _lastGood = text;
    Q_EMIT committed(text);
    return;
  }
  // The callback wins over _lastGood. Without one, committing "10" and then having "x" rejected
  // shows "10" again.
  const QString stored = _stored ? _stored() : _lastGood;
  _edit->setText(stored);
  Q_EMIT restored(stored);
}

// The drop-down button sits inside the field, at its end.
void SuggestField::_placeButton() {
  if (!_button) return;
  const QSize size = _button->sizeHint();
  // Keeps typed text from running under the button: a button 22 pixels wide reserves 18.
  _edit->setTextMargins(0, 0, size.width() - 4, 0);
  _button->setGeometry(_edit->width() - size.width() - 2, (_edit->height() - size.height()) / 2, size.width(),
                       size.height());
}

bool SuggestField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _edit) {
    switch (event->type()) {
      case QEvent::Resize:
        _placeButton();
        break;
      case QEvent::FocusIn:
        _focused = true;
        if (!_watchingClicks) {
          qApp->installEventFilter(this);
          _watchingClicks = true;
        }
        break;
      case QEvent::FocusOut: {
        // A popup (the field's own menus) borrows the focus without ending the edit, and so
        // does another window becoming active (this one closing, or the user switching away).
        // The application filter sees the same event as the field's own filter: once is enough.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!_focused || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) break;
        _focused = false;
        if (_watchingClicks) {
          qApp->removeEventFilter(this);
          _watchingClicks = false;
        }
        _commit();
        break;
      }
      default:
        break;
    }
    return false;
  }
  // A press anywhere outside the field, other than in a popup, takes the focus away; a
  // focusable widget takes it itself.
  if (event->type() == QEvent::MouseButtonPress && _edit->hasFocus()) {
    auto* target = qobject_cast<QWidget*>(watched);
    // Clearing the focus sends the edit a FocusOut, which does the commit. Presses on the
    // drop-down button are exempt because it is a child of the edit.
    if (target && target != _edit && !_edit->isAncestorOf(target) && target->window()->windowType() != Qt::Popup &&
        !(target->focusPolicy() & Qt::ClickFocus)) {
      _edit->clearFocus();
    }
  }
  return false;
}

}  // namespace quorl
