#pragma once
// A small modal window for one non-negative integer within bounds, typed on its own keys or on
// the keyboard. The first digit replaces the starting value; at most six digits; no leading
// zero; Enter accepts only a value within the bounds; Escape and "Отмена" give nothing.
#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>

#include "dialogs/modal_frame.h"

class QAbstractButton;
class QLabel;

namespace quorl {

class NumberKeypad : public ModalFrame {
  Q_OBJECT

 public:
  static constexpr int kMaxDigits = 6;

  NumberKeypad(QWidget* parent, const QString& title, std::int64_t initial, std::int64_t min, std::int64_t max);

  // The digits typed so far ("" when erased).
  const QString& text() const { return _text; }
  // The text as a number, when it holds one.
  std::optional<std::int64_t> value() const;
  // A number within the bounds: the accept key works.
  bool ok() const;
  // The accepted number once the window closed with one.
  std::optional<std::int64_t> result() const { return _result; }

  void digit(int d);
  void backspace();
  void accept() override;

  QLabel* display() const { return _display; }
  QAbstractButton* acceptKey() const { return _acceptKey; }
  QAbstractButton* key(int digit) const { return _digits[digit]; }
  QAbstractButton* backspaceKey() const { return _backspaceKey; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _refresh();

  std::int64_t _min;
  std::int64_t _max;
  QString _text;
  bool _replace = true;
  std::optional<std::int64_t> _result;
  QLabel* _display = nullptr;
  QLabel* _range = nullptr;
  QAbstractButton* _digits[10] = {};
  QAbstractButton* _backspaceKey = nullptr;
  QAbstractButton* _acceptKey = nullptr;
};

// Opens the keypad over `parent`'s window and completes with the accepted number, or with none
// when the user cancels.
QCoro::Task<std::optional<std::int64_t>> showNumberKeypad(QWidget* parent, const QString& title, std::int64_t initial,
                                                          std::int64_t min, std::int64_t max);

}  // namespace quorl
