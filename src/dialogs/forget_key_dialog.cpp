/*
 * Builds a modal window that shows the trusted and the offered host key of a gateway and asks
 * whether the trusted one should be forgotten. The two buttons end the dialog with accept or
 * reject, and the coroutine turns the result of run() into a bool. Nothing is forgotten here; that
 * is up to the caller when it receives true.
 */
#include "dialogs/forget_key_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/modal_frame.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "transport/host_key_refusal.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 460;
}  // namespace

QCoro::Task<bool> confirmForgetHostKey(QWidget* parent, const QString& gateway, const HostKeyRefusal& refusal) {
  // Needed just while the widgets are built, before the coroutine suspends; the warning colour
  // goes into the style sheets and the panel as a fixed value.
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();

  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("confirmForgetKey"));
  dialog->setWindowTitle(QStringLiteral("Забыть ключ шлюза?"));

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* titleRow = new QHBoxLayout;
  // The label's text is the icon's name, which the icon font set on the next line turns into the
  // glyph.
  auto* icon = new QLabel(Icons::kLock);
  icon->setFont(Icons::font(22));
  icon->setAccessibleName(QStringLiteral("Ключ шлюза"));  // not the icon's ligature
  icon->setStyleSheet(QStringLiteral("color: %1;").arg(palette.warn.name()));
  auto* title = new QLabel(QStringLiteral("Забыть ключ шлюза?"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  title->setFont(titleFont);
  titleRow->addWidget(icon);
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);

  auto* explanation = new QLabel(
      QStringLiteral("Шлюз %1 предъявил не тот ключ, которому доверяли раньше. Если ключ сменили намеренно, "
                     "забудьте старый: при следующем подключении будет принят новый. Если нет — возможно, "
                     "соединение перехвачено.")
          .arg(gateway));
  explanation->setObjectName(QStringLiteral("forgetKeyExplanation"));
  explanation->setWordWrap(true);
  column->addWidget(explanation);

  // The four values go in through one arg call, which replaces the markers in a single pass. With
  // chained calls, a percent sign and digit inside an inserted value could be taken for a marker.
  // Type and fingerprint form a pair on each line, trusted first, then offered.
  auto* keys = new QLabel(QStringLiteral("Доверенный: %1 %2\nПредъявлен: %3 %4")
                              .arg(refusal.trustedType, refusal.trustedFingerprint, refusal.offeredType,
                                   refusal.offeredFingerprint));
  keys->setObjectName(QStringLiteral("forgetKeyFingerprints"));
  keys->setFont(AppTheme::monospaceFont(11));
  keys->setWordWrap(true);
  // Lets the user select and copy the fingerprints, for instance to compare them with ones
  // obtained elsewhere.
  keys->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(keys);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* no = new QPushButton(QStringLiteral("Отмена"));
  no->setObjectName(QStringLiteral("forgetKeyNo"));
  no->setProperty("outlined", true);
  auto* yes = new QPushButton(QStringLiteral("Забыть"));
  yes->setObjectName(QStringLiteral("forgetKeyYes"));
  yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                    "border-radius: 10px; padding: 8px 16px; font-weight: 600; }")
                         .arg(palette.warn.name()));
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
  // Inside a dialog a push button is auto-default unless told otherwise, so with the focus on
  // "Отмена" both Enter and Space cancel. Moving the focus to the other button would make a quick
  // key press forget the key.
  no->setFocus();
  const int result = co_await dialog->run();
  // Anything but Accepted yields false, so closing the window without pressing a button keeps the
  // key.
  co_return result == QDialog::Accepted;
}

}  // namespace quorl
