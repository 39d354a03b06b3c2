/*
 * Builds the about window and waits until it closes. The constructor stacks icon, name, facts,
 * keys and buttons in one fixed-width body, wraps that in a glow panel and an entrance effect, and
 * centres it in a dialog as large as its parent. The panel pointer is kept because mousePressEvent
 * needs the panel's place to tell an outside press from an inside one. Both buttons and an outside
 * press end the dialog through reject(), and showAboutWindow resumes when run() completes.
 */
#include "dialogs/about_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/build_info.h"
#include "core/update_check.h"
#include "dialogs/dialog_parts.h"
#include "screens/window_keys.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"
#include "widgets/pulse_glow.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 420;
constexpr int kIconPx = 72;
constexpr qreal kIconCornerPx = 18;

// The program's icon: the terminal sign on a rounded square shaded from the primary colour to
// the accent.
class ProgramIcon : public QWidget {
 public:
  ProgramIcon() {
    setFixedSize(kIconPx, kIconPx);
    setAccessibleName(QStringLiteral("Значок QUORL-Terminal"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Read at paint time, so each repaint uses the theme of that moment; the widget keeps no
    // colours of its own.
    const AppTheme& theme = ThemeFade::shared().theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(rect().topLeft(), rect().bottomRight());
    shade.setColorAt(0, theme.scheme().primaryContainer);
    shade.setColorAt(1, theme.palette().accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(QRectF(rect()), kIconCornerPx, kIconCornerPx);
    // The sign takes 0.6 of the square: 72 * 0.6 = 43.2 px.
    Icons::paint(painter, QRectF(rect()), Icons::kTerminal, Qt::white, kIconPx * 0.6);
  }
};

// The window's keys, one to a line: the keys in the monospace font, then what they do.
QWidget* keysBox(const ColorScheme& scheme) {
  // Created without a parent; the layout that receives the box adopts it, as the grid does with
  // the labels.
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("aboutKeys"));
  box->setAccessibleName(QStringLiteral("Клавиши"));
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(8, 0, 8, 0);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(1);
  const QList<WindowKeyInfo>& keys = windowKeys();
  for (int i = 0; i < keys.size(); ++i) {
    const WindowKeyInfo& info = keys[i];
    auto* shown = new QLabel(info.shown);
    shown->setObjectName(QStringLiteral("aboutKey-") + QString::number(i));
    shown->setFont(AppTheme::monospaceFont(11));
    // Key and action are joined here so that a screen reader gets the whole meaning from the key
    // label alone.
    shown->setAccessibleName(info.shown + QStringLiteral(": ") + info.action);
    setTextColor(shown, scheme.primary);
    auto* action = textLabel(info.action, 11);
    setTextColor(action, scheme.onSurfaceVariant);
    grid->addWidget(shown, i, 0);
    grid->addWidget(action, i, 1);
  }
  // The action column takes the spare width, so the key column stays as narrow as its widest
  // entry.
  grid->setColumnStretch(1, 1);
  return box;
}
}  // namespace

AboutDialog::AboutDialog(QWidget* parent, UpdateChecker& checker) : ModalFrame(parent), _checker(&checker) {
  setObjectName(QStringLiteral("aboutWindow"));
  setWindowTitle(QStringLiteral("О программе"));
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& s = theme.scheme();
  const BuildInfo& build = BuildInfo::current();

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Gets the same corner radius that ProgramIcon paints with; change both together through
  // kIconCornerPx.
  auto* icon = new PulseGlow(new ProgramIcon, theme.palette().accent, true, 0.15, 0.45, kIconCornerPx, 10);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* name = textLabel(QStringLiteral("QUORL-Terminal"), 20, true);
  name->setObjectName(QStringLiteral("aboutName"));
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  auto* description = textLabel(QStringLiteral("Терминал для COM-портов, RAW TCP и SSH-туннелей"), 13);
  description->setObjectName(QStringLiteral("aboutDescription"));
  description->setAlignment(Qt::AlignHCenter);
  setTextColor(description, s.onSurfaceVariant);
  column->addWidget(description);
  column->addSpacing(4);
  column->addWidget(factBox({{QStringLiteral("Версия"), build.versionLine()},
                             {QStringLiteral("Собрано"), build.builtAtLine()}},
                            QStringLiteral("aboutFacts")));
  auto* credit = textLabel(QStringLiteral("Сделано для тех, кто запускает и налаживает контроллеры"), 11);
  credit->setObjectName(QStringLiteral("aboutCredit"));
  credit->setAlignment(Qt::AlignHCenter);
  setTextColor(credit, s.onSurfaceVariant);
  column->addWidget(credit);
  column->addWidget(keysBox(s));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _check = new QPushButton(QStringLiteral("Проверить обновления"));
  _check->setObjectName(QStringLiteral("aboutCheck"));
  _check->setIcon(glyphIcon(QStringLiteral("update"), s.primary));
  _check->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; }").arg(s.primary.name()));
  // A QPushButton inside a QDialog is auto-default unless told otherwise, and Enter could then
  // press it. Both buttons switch that off.
  _check->setAutoDefault(false);
  auto* close = new QPushButton(QStringLiteral("Закрыть"));
  close->setObjectName(QStringLiteral("aboutClose"));
  close->setAutoDefault(false);
  buttons->addWidget(_check);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(_check, &QPushButton::clicked, this, [this] {
    // Copied before reject(), so that nothing of the dialog is used once it has been told to
    // close. The QPointer turns null if the checker is destroyed meanwhile, hence the test before
    // the call.
    QPointer<UpdateChecker> checker = _checker;
    reject();
    if (checker) checker->check(true);
  });

  _panel = new GlowPanel(body, theme.palette().accent, 0.5);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Centred rather than stretched: the panel keeps its own size and the rest of the dialog stays
  // free for outside presses.
  outer->addWidget(new FadeSlideIn(_panel, kEntranceMs), 0, Qt::AlignCenter);
  // Covers the whole window: a press beside the panel is a press outside it.
  if (parentWidget()) setFixedSize(parentWidget()->size());
}

void AboutDialog::mousePressEvent(QMouseEvent* event) {
  // bodyRect() is in the panel's coordinates and the event in the dialog's, so the rectangle is
  // moved by the panel's origin. A body at (10, 10) in a panel at (300, 200) is tested at (310,
  // 210). Presses on the panel but outside its body close the window too.
  const QRect body = _panel->bodyRect().translated(_panel->mapTo(this, QPoint(0, 0)));
  if (!body.contains(event->position().toPoint())) {
    reject();
    return;
  }
  ModalFrame::mousePressEvent(event);
}

QCoro::Task<> showAboutWindow(QWidget* parent, UpdateChecker& checker) {
  // The checker reference is used just here, before the first suspension; from then on the dialog
  // holds it through a QPointer.
  auto* dialog = new AboutDialog(parent, checker);
  co_await dialog->run();
}

QCoro::Task<> showAboutWindow(QWidget* parent) { co_await showAboutWindow(parent, UpdateChecker::instance()); }

}  // namespace quorl
