/*
 * Lays out a popup with the frame layout line above a grid of role chips, and paints it from the
 * theme that ThemeFade currently holds, so no colour is stored here. openAt sizes, places and
 * shows the panel. Without a compositor paintEvent first draws the captured backdrop, which is why
 * openAt refreshes it before each showing. Hiding, whatever its cause, ends in the closed signal.
 */
#include "screens/protocol_legend.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "protocol/protocol_lens.h"
#include "widgets/compositor.h"
#include "widgets/window_backdrop.h"
#include "theme/fx.h"
#include "theme/role_color.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr int kChipsPerRow = 5;
constexpr qreal kCornerPx = 12;
constexpr int kSquarePx = 10;
constexpr qreal kSquareGlow = 0.45;

// One field role: its colour as a small glowing square, then its name.
class RoleChip : public QWidget {
 public:
  explicit RoleChip(FieldRole role) : _role(role) {
    const auto name = enumLabel(role);
    _name = QString::fromUtf8(name.data(), qsizetype(name.size()));
    setAccessibleName(_name);
    setObjectName(QStringLiteral("legendRole-") + QString::fromLatin1(enumName(role).data(), qsizetype(enumName(role).size())));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setMinimumHeight(22);
  }

  // The name starts at 4 + 10 + 7 = 21 px in paintEvent and the hint adds 24 px to its width, so 3
  // px stay free at the right. The two sets of offsets have to change together.
  QSize sizeHint() const override { return {kSquarePx + 14 + fontMetrics().horizontalAdvance(_name), 22}; }
  QString name() const { return _name; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = ThemeFade::shared().theme();
    const QColor color = roleColor(_role, theme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(4, (height() - kSquarePx) / 2.0, kSquarePx, kSquarePx);
    Fx::paintGlow(p, square, 3, color, kSquareGlow);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(square, 3, 3);
    p.setPen(theme.scheme().onSurface);
    p.drawText(QRectF(square.right() + 7, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, _name);
  }

 private:
  FieldRole _role;
  QString _name;
};
}  // namespace

ProtocolLegend::ProtocolLegend(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("protocolLegend"));
  // Rounded corners need a compositor; without one the window beneath is painted in them.
  if (Compositor::running() || !parent) {
    setAttribute(Qt::WA_TranslucentBackground);
  } else {
    // Reached only with a parent, since the backdrop needs its window; a panel without a parent is
    // translucent even when no compositor runs.
    _backdrop = new WindowBackdrop(this, parent->window());
  }
  setAccessibleName(QStringLiteral("Разбор кадра DAV: что каким цветом"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(10);
  auto* layoutLine = new QLabel(kLayoutLine);
  layoutLine->setObjectName(QStringLiteral("legendLayout"));
  layoutLine->setFont(AppTheme::monospaceFont(11));
  column->addWidget(layoutLine);
  auto* chips = new QGridLayout;
  chips->setHorizontalSpacing(10);
  chips->setVerticalSpacing(4);
  int index = 0;
  for (FieldRole role : enumValues<FieldRole>()) {
    // Fills row by row: index 4 ends row 0, index 5 starts row 1 at column 0.
    chips->addWidget(new RoleChip(role), index / kChipsPerRow, index % kChipsPerRow);
    ++index;
  }
  column->addLayout(chips);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    update();
    // The chips have no theme connection of their own, so they are repainted from here.
    for (QWidget* child : findChildren<QWidget*>()) child->update();
  });
}

void ProtocolLegend::openAt(const QPoint& globalPos) {
  adjustSize();
  move(globalPos);
  // Captured once the size and place are final and before the panel itself is shown.
  if (_backdrop) _backdrop->capture();
  show();
}

void ProtocolLegend::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Q_EMIT closed();
}

void ProtocolLegend::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  QPainter p(this);
  if (_backdrop) _backdrop->paint(p);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in, so the 1 px outline falls on whole pixels and is not cut at the edge.
  const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(theme.scheme().outlineVariant, 1));
  p.setBrush(theme.scheme().surfaceContainerHigh);
  p.drawRoundedRect(body, kCornerPx, kCornerPx);
}

}  // namespace quorl
