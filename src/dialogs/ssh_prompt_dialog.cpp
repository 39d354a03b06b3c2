/*
 * Puts an SSH gateway's question to the user in a modal window and hands the answer back to the
 * tunnel transport. askSshQuestionsOver registers a prompter; a question then runs askOver, which
 * awaits showSshPromptDialog and converts its QString to UTF-8 bytes. A missing answer stays
 * nullopt at both levels, which keeps it distinct from an empty string.
 */
#include "dialogs/ssh_prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "dialogs/line_entry.h"
#include "dialogs/modal_frame.h"
#include "transport/ssh_tunnel_transport.h"

namespace quorl {

namespace {
constexpr int kBodyWidthPx = 400;

QLabel* wrappedLabel(const QString& text, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // the gateway's words, never markup
  label->setAccessibleName(text);
  return label;
}

// Both parameters are taken by value, so the coroutine frame owns them while the dialog is open
// and does not depend on the lambda that started it. A window already gone counts as no answer.
// After the wait the window is not touched again, as it may have been destroyed by then.
QCoro::Task<std::optional<std::string>> askOver(QPointer<QWidget> window, SshPrompt prompt) {
  if (!window) co_return std::nullopt;
  QCoro::Task<std::optional<QString>> asking = showSshPromptDialog(window, std::move(prompt));
  const std::optional<QString> answer = co_await asking;
  if (!answer) co_return std::nullopt;
  co_return answer->toStdString();
}

}  // namespace

QCoro::Task<std::optional<QString>> showSshPromptDialog(QWidget* parent, SshPrompt prompt) {
  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("sshPromptDialog"));
  const QString heading = QStringLiteral("Вход на шлюз ") + prompt.gateway;
  dialog->setWindowTitle(heading);
  dialog->setAccessibleName(heading);

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* title = wrappedLabel(heading, QStringLiteral("sshPromptTitle"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  title->setFont(titleFont);
  column->addWidget(title);
  if (!prompt.name.trimmed().isEmpty()) column->addWidget(wrappedLabel(prompt.name.trimmed(), QStringLiteral("sshPromptName")));
  if (!prompt.instruction.trimmed().isEmpty()) {
    column->addWidget(wrappedLabel(prompt.instruction.trimmed(), QStringLiteral("sshPromptInstruction")));
  }
  // A blank question falls back to a generic caption, so the field still has a visible label and
  // an accessible name.
  const QString question = prompt.text.trimmed().isEmpty() ? QStringLiteral("Ответ:") : prompt.text.trimmed();
  auto* caption = wrappedLabel(question, QStringLiteral("sshPromptQuestion"));
  column->addWidget(caption);

  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("sshPromptAnswer"));
  field->setAccessibleName(question);
  if (!prompt.instruction.trimmed().isEmpty()) field->setAccessibleDescription(prompt.instruction.trimmed());
  // Besides masking, the hints ask the input method not to predict, store or capitalise what is
  // typed; an automatic capital would go unseen here and spoil the answer.
  if (!prompt.echo) {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
  }
  caption->setBuddy(field);
  column->addWidget(field);

  // The answer is taken as the dialog closes, and the field emptied before it is deleted.
  QCoro::Task<std::optional<QString>> entry =
      runLineEntry(dialog, body, column, field, QStringLiteral("Войти"), QStringLiteral("sshPrompt"), true);
  std::optional<QString> answer = co_await entry;
  co_return answer;
}

void askSshQuestionsOver(QWidget* window) {
  QPointer<QWidget> guarded(window);
  // Captures the guard instead of the raw pointer, so a question that arrives once the window is
  // gone finds null in askOver.
  SshTunnelTransport::setPrompter([guarded](SshPrompt prompt) { return askOver(guarded, std::move(prompt)); });
  QObject::connect(window, &QObject::destroyed, [] { SshTunnelTransport::setPrompter({}); });
}

}  // namespace quorl
