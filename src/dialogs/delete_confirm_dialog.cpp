/*
 * Builds a modal window that asks for confirmation of a deletion and turns its outcome into a
 * bool. The caller supplies the title, the explanation and the text of the keep button; the delete
 * button and the error colouring are fixed here. Both buttons just end the dialog with reject or
 * accept, and the coroutine waits on run() and compares the result. The deletion itself is left to
 * the caller.
 */
#include "dialogs/delete_confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/modal_frame.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 420;
constexpr int kButtonIconPx = 16;
constexpr qreal kGlow = 0.5;
const QString kDeleteIcon = QStringLiteral("delete");

// The pixmap holds twice the logical size, 32×32 for a 16 px icon, and its ratio of 2 lets the
// painter work in 16 px coordinates.
QIcon glyphIcon(const QString& name, const QColor& color) {
  QPixmap pixmap(kButtonIconPx * 2, kButtonIconPx * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kButtonIconPx, kButtonIconPx), name, color, kButtonIconPx);
  return QIcon(pixmap);
}
}  // namespace

QCoro::Task<bool> confirmDeletion(QWidget* parent, const QString& title, const QString& text,
                                  const QString& keepText) {
  // This reference is used only while the window is being built, before the co_await. The colours
  // are copied into style sheets then, so an open window keeps them if the theme changes.
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();

  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("confirmDelete"));
  dialog->setWindowTitle(title);

  auto* body = new QWidget;
  // The fixed width gives the word-wrapped text below a definite line length, so a long
  // explanation grows downwards.
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* titleRow = new QHBoxLayout;
  auto* icon = new QLabel(kDeleteIcon);
  icon->setFont(Icons::font(22));
  icon->setAccessibleName(QStringLiteral("Удаление"));  // not the icon's ligature
  icon->setStyleSheet(QStringLiteral("color: %1;").arg(palette.error.name()));
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("confirmDeleteTitle"));
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  headingFont.setPixelSize(17);
  heading->setFont(headingFont);
  titleRow->addWidget(icon);
  titleRow->addWidget(heading, 1);
  column->addLayout(titleRow);

  auto* line = new QLabel(text);
  line->setObjectName(QStringLiteral("confirmDeleteText"));
  line->setWordWrap(true);
  column->addWidget(line);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* keep = new QPushButton(keepText);
  keep->setObjectName(QStringLiteral("confirmDeleteKeep"));
  keep->setProperty("outlined", true);
  // With auto-default off on both buttons, the dialog doesn't choose either of them as its default
  // for Enter.
  keep->setAutoDefault(false);
  auto* remove = new QPushButton(QStringLiteral("Удалить"));
  remove->setObjectName(QStringLiteral("confirmDeleteYes"));
  remove->setAutoDefault(false);
  remove->setIcon(glyphIcon(kDeleteIcon, Qt::white));
  remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                       "border-radius: 10px; padding: 8px 16px; font-weight: 600; }")
                            .arg(palette.error.name()));
  buttons->addWidget(keep);
  buttons->addWidget(remove);
  column->addLayout(buttons);

  auto* panel = new GlowPanel(body, palette.error, kGlow);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
  // The initial focus is on the harmless choice, so pressing Space right after the window opens
  // keeps the item.
  keep->setFocus();
  const int result = co_await dialog->run();
  // Every result other than Accepted counts as a refusal, which covers ways of closing that
  // involve neither button.
  co_return result == QDialog::Accepted;
}

}  // namespace quorl
