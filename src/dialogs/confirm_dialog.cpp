/*
 * Asks whether a session's tab should be closed and completes with the answer; the closing itself
 * is left to the caller. It builds a window for this one question, fills its text from the session
 * and the current theme, and suspends in run() until the window is done. Accepted gives true and
 * any other code gives false.
 */
#include "dialogs/confirm_dialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/modal_frame.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 440;
constexpr int kButtonIconPx = 16;

// Paints a 16 px glyph on a 32 px pixmap with a device pixel ratio of 2, so it stays sharp on
// dense screens. The ratio is set before the painter opens, which lets the drawing use 16 px
// coordinates; the fill is needed because a new pixmap's content is undefined.
QIcon glyphIcon(const QString& name, const QColor& color) {
  QPixmap pixmap(kButtonIconPx * 2, kButtonIconPx * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kButtonIconPx, kButtonIconPx), name, color, kButtonIconPx);
  return QIcon(pixmap);
}
}  // namespace

// `session` is a reference, and the coroutine does not copy what it refers to. It is read only
// before the co_await, so it need not outlive the open window; a read added after run() would need
// it to.
QCoro::Task<bool> confirmCloseSession(QWidget* parent, const SessionController& session) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const TerminalPalette& palette = theme.palette();

  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("confirmClose"));
  dialog->setWindowTitle(QStringLiteral("Закрыть подключение?"));

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* titleRow = new QHBoxLayout;
  auto* icon = new QLabel(Icons::kHelp);
  icon->setFont(Icons::font(22));
  icon->setAccessibleName(QStringLiteral("Вопрос"));  // not the icon's ligature
  icon->setStyleSheet(QStringLiteral("color: %1;").arg(palette.warn.name()));
  auto* title = new QLabel(QStringLiteral("Закрыть подключение?"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  title->setFont(titleFont);
  titleRow->addWidget(icon);
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);

  // Both values go in with one arg() call, so a title that contains "%2" keeps it as typed;
  // chained calls would put the summary there.
  auto* line = new QLabel(QStringLiteral("«%1» — %2")
                              .arg(QString::fromStdString(session.title()),
                                   QString::fromStdString(session.connection().summary())));
  line->setObjectName(QStringLiteral("confirmLine"));
  line->setFont(AppTheme::monospaceFont(12));
  line->setWordWrap(true);
  column->addWidget(line);

  auto* explanation = new QLabel(canClose(session.linkStatus().state)
                                     ? QStringLiteral("Соединение будет разорвано, а вкладка со всеми её "
                                                      "настройками и командами удалена.")
                                     : QStringLiteral("Вкладка со всеми её настройками и командами будет удалена."));
  explanation->setObjectName(QStringLiteral("confirmExplanation"));
  explanation->setWordWrap(true);
  column->addWidget(explanation);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* no = new QPushButton(QStringLiteral("Нет"));
  no->setObjectName(QStringLiteral("confirmNo"));
  no->setProperty("outlined", true);
  auto* yes = new QPushButton(QStringLiteral("Да, закрыть"));
  yes->setObjectName(QStringLiteral("confirmYes"));
  yes->setIcon(glyphIcon(Icons::kClose, Qt::white));
  yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                    "border-radius: 10px; padding: 8px 16px; font-weight: 600; }")
                         .arg(palette.error.name()));
  buttons->addWidget(no);
  buttons->addWidget(yes);
  column->addLayout(buttons);

  auto* panel = new GlowPanel(body, palette.warn, 0.6);
  auto* entrance = new FadeSlideIn(panel, kEntranceMs);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(entrance);

  QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  // Focus starts on the refusal, so a stray Enter or Space keeps the session.
  no->setFocus();
  const int result = co_await dialog->run();
  co_return result == QDialog::Accepted;
}

}  // namespace quorl
