#pragma once
// The window that puts one of an SSH gateway's log-in questions to the user (a one-time code, a
// PIN, the password): the gateway's title and explanation when it sent any, the question as the
// field's caption, the answer hidden unless the gateway allows it to be shown.
#include <QCoroTask>
#include <QString>

#include <optional>

#include "transport/ssh_prompt.h"

class QWidget;

namespace quorl {

// Completes with the answer on "Войти" or Enter; with none on "Отмена", Escape or closing the
// window. The answer is not kept: the field is emptied as the window closes.
QCoro::Task<std::optional<QString>> showSshPromptDialog(QWidget* parent, SshPrompt prompt);

// Puts the questions of every SSH tunnel of this process to the user over `window`, until the
// window goes.
void askSshQuestionsOver(QWidget* window);

}  // namespace quorl
