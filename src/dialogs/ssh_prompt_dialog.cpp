#include "dialogs/ssh_prompt_dialog.h"

#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/modal_frame.h"
#include "theme/theme_fade.h"
#include "transport/ssh_tunnel_transport.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 400;

QLabel* wrappedLabel(const QString& text, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // the gateway's words, never markup
  label->setAccessibleName(text);
  return label;
}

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
  const QString question = prompt.text.trimmed().isEmpty() ? QStringLiteral("Ответ:") : prompt.text.trimmed();
  auto* caption = wrappedLabel(question, QStringLiteral("sshPromptQuestion"));
  column->addWidget(caption);

  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("sshPromptAnswer"));
  field->setAccessibleName(question);
  if (!prompt.instruction.trimmed().isEmpty()) field->setAccessibleDescription(prompt.instruction.trimmed());
  if (!prompt.echo) {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
  }
  caption->setBuddy(field);
  column->addWidget(field);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"));
  cancel->setObjectName(QStringLiteral("sshPromptCancel"));
  cancel->setProperty("outlined", true);
  cancel->setAutoDefault(false);
  auto* done = new QPushButton(QStringLiteral("Войти"));
  done->setObjectName(QStringLiteral("sshPromptDone"));
  done->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(done);
  column->addLayout(buttons);

  auto* panel = new GlowPanel(body, ThemeFade::shared().theme().palette().accent, 0.4);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  // The answer is taken as the dialog finishes, and the field emptied before it is deleted.
  auto answer = std::make_shared<QString>();
  QObject::connect(dialog, &QDialog::finished, dialog, [answer, field] {
    *answer = field->text();
    field->clear();
  });
  field->setFocus();
  const int result = co_await dialog->run();
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return *answer;
}

void askSshQuestionsOver(QWidget* window) {
  QPointer<QWidget> guarded(window);
  SshTunnelTransport::setPrompter([guarded](SshPrompt prompt) { return askOver(guarded, std::move(prompt)); });
  QObject::connect(window, &QObject::destroyed, [] { SshTunnelTransport::setPrompter({}); });
}

}  // namespace quorl
