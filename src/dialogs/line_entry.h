#pragma once
// The frame and the end of a dialog that asks for one line of text: "Отмена" and the dialog's
// own button at the right under its body, the body in an accent panel that slides in, Enter in
// the field or the button accepting, "Отмена", Escape or closing declining.
#include <QCoroTask>
#include <QString>

#include <optional>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace quorl {

class ModalFrame;

// Adds the buttons ("<namePrefix>Cancel", "<namePrefix>Done" with `doneText`) to `column`, the
// layout of `body`, frames `body` in `dialog` and runs it. Completes with the field's text when
// accepted, none otherwise; the text is taken as the dialog closes and, with `clearField`, the
// field is emptied then.
QCoro::Task<std::optional<QString>> runLineEntry(ModalFrame* dialog, QWidget* body, QVBoxLayout* column,
                                                 QLineEdit* field, QString doneText, QString namePrefix,
                                                 bool clearField);

}  // namespace quorl
