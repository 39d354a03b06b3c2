/*
 * Draws the connect button and blends it from one link state to the next. ConnectButton turns its
 * LinkState into a Look in _follow and hands it to the inner Face, which fades the label and the
 * icon on separate animations and turns the spinner. The same step sets the colour of the glow
 * around the face and switches it on or off. A click is only passed on as a signal: the look
 * changes when setLinkState is called, not when the button is pressed.
 */
#include "screens/connect_button.h"

#include <QEnterEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/pulse_glow.h"

namespace quorl {

namespace {
constexpr int kHeightPx = 42;
constexpr int kGlyphPx = 18;
constexpr qreal kCornerPx = 12;

bool spinning(LinkState state) { return state == LinkState::connecting || state == LinkState::reconnecting; }

// Spinning is tested first, and its empty name is what makes the face draw the spinner instead of
// a glyph.
QString iconFor(LinkState state) {
  if (spinning(state)) return QString();
  return canClose(state) ? Icons::kLinkOff : Icons::kPower;
}

QString labelFor(LinkState state) {
  return canClose(state) ? QStringLiteral("Отключить") : QStringLiteral("Подключить");
}

// Linear in each channel, opacity included: t = 0 gives a, t = 1 gives b, and 0.2 to 0.6 at t =
// 0.5 gives 0.4.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
}  // namespace

// The painted face: fill, icon and label, each blending from the previous look to the new one.
class ConnectButton::Face : public QAbstractButton {
 public:
  explicit Face(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeightPx);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QVariantAnimation* a : {&labelFade, &iconFade}) {
      a->setStartValue(0.0);
      a->setEndValue(1.0);
      connect(a, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    labelFade.setDuration(kLabelFadeMs);
    iconFade.setDuration(kIconFadeMs);
    spin.setStartValue(0.0);
    spin.setEndValue(360.0);
    spin.setDuration(kSpinMs);
    // Turns without end, so followSpin or hideEvent has to stop it.
    spin.setLoopCount(-1);
    connect(&spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // A spinner that was fading out is no longer visible when the fade ends, so the rotation is
    // checked again.
    connect(&iconFade, &QVariantAnimation::finished, this, [this] { followSpin(); });
  }

  struct Look {
    QString icon;  // "" = the spinner
    QString label;
    bool raised = false;
    QColor tone;  // text and icon colour on the raised surface
  };

  // Label and icon are compared separately, so a change of icon under the same label fades only
  // the icon. The old values must be saved before `to` is overwritten. Without animation the fades
  // are just stopped, and the new look is complete at the next paint.
  void show(const Look& look, bool animate) {
    const bool labelChanged = look.label != to.label;
    const bool iconChanged = look.icon != to.icon || look.raised != to.raised || look.tone != to.tone;
    if (labelChanged) {
      fromLabel = to.label;
      labelFade.stop();
      if (animate) labelFade.start();
    }
    if (iconChanged) {
      from = to;
      iconFade.stop();
      if (animate) iconFade.start();
    }
    to = look;
    setText(look.label);
    setAccessibleName(look.label);
    followSpin();
    update();
  }

  // A stopped fade counts as finished whatever value it was left at; otherwise a look set without
  // animation could be painted half transparent.
  qreal labelT() const { return labelFade.state() == QAbstractAnimation::Running ? labelFade.currentValue().toReal() : 1; }
  qreal iconT() const { return iconFade.state() == QAbstractAnimation::Running ? iconFade.currentValue().toReal() : 1; }
  bool animating() const {
    return labelFade.state() == QAbstractAnimation::Running || iconFade.state() == QAbstractAnimation::Running;
  }

  // The spinner turns while it is on screen: shown, or fading out under the next icon.
  void followSpin() {
    // A default Look also has an empty icon; the label test keeps the one before the first show()
    // from passing for a spinner.
    const bool fadingOut = iconFade.state() == QAbstractAnimation::Running && from.icon.isEmpty() && !from.label.isEmpty();
    const bool wanted = isVisible() && (to.icon.isEmpty() || fadingOut);
    if (wanted && spin.state() != QAbstractAnimation::Running) spin.start();
    if (!wanted) spin.stop();
  }

  QSize sizeHint() const override { return {200, kHeightPx}; }

  Look from;
  Look to;
  QString fromLabel;
  QVariantAnimation labelFade;
  QVariantAnimation iconFade;
  QVariantAnimation spin;
  bool hovered = false;

 protected:
  // A look set while hidden does not start the spinner, because followSpin requires visibility; it
  // gets its chance here.
  void showEvent(QShowEvent*) override { followSpin(); }
  void hideEvent(QHideEvent*) override { spin.stop(); }
  void enterEvent(QEnterEvent*) override {
    hovered = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered = false;
    update();
  }

  void paintEvent(QPaintEvent* event) override {
    const AppTheme& theme = ThemeFade::shared().theme();
    const ColorScheme& s = theme.scheme();
    const auto fill = [&](const Look& look) { return look.raised ? s.surfaceContainerHighest : s.primary; };
    const auto ink = [&](const Look& look) { return look.raised ? look.tone : s.onPrimary; };
    const qreal t = iconT();
    // Before the first show() has a predecessor, `from` has no label; `to` then stands at both
    // ends and there is no blend from an empty look.
    QColor background = mix(fill(from.label.isEmpty() ? to : from), fill(to), t);
    // Hover brightens the fill by 18% in the dark theme and by 6% in the light one.
    if (hovered) background = background.lighter(theme.isDark() ? 118 : 106);
    const QColor textColor = mix(ink(from.label.isEmpty() ? to : from), ink(to), t);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(to.raised ? QPen(mix(to.tone, background, 0.6), 1) : Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerPx, kCornerPx);
    if (hasFocus()) {
      p.setPen(QPen(s.primary, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kCornerPx - 1, kCornerPx - 1);
    }

    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // A step of the glow around the button repaints only its rim and corners: the icon and the
    // label (laid out anew at every paint) are drawn only when the middle band is repainted.
    const qreal band = std::max<qreal>(kGlyphPx, metrics.height()) + 4;
    // With a font 17 px high the band is max(18, 17) + 4 = 22 px, so in a height of 42 it spans y
    // = 10 to 32, and it stays 24 px clear of the left and right edges.
    const QRectF middle(2 * kCornerPx, (height() - band) / 2, width() - 4 * kCornerPx, band);
    if (!event->region().intersects(middle.toAlignedRect())) return;
    // Sized for the wider of the two labels, so nothing shifts during the fade. fromLabel keeps
    // its text afterwards, so nothing jumps at the end either. With labels of 80 and 90 px in a
    // 200 px button, the group is 18 + 8 + 90 = 116 wide and starts at 42.
    const qreal labelWidth = std::max(metrics.horizontalAdvance(to.label), metrics.horizontalAdvance(fromLabel));
    const qreal groupWidth = kGlyphPx + 8 + labelWidth;
    const qreal left = (width() - groupWidth) / 2;
    const QRectF iconRect(left, (height() - kGlyphPx) / 2.0, kGlyphPx, kGlyphPx);
    const QRectF labelRect(left + kGlyphPx + 8, 0, labelWidth + 2, height());

    // The icon: the old one fading out under the new one.
    const auto drawIcon = [&](const Look& look, qreal opacity, const QColor& color) {
      if (opacity <= 0) return;
      p.setOpacity(opacity);
      if (look.icon.isEmpty()) {
        p.save();
        // The origin moves to the icon's centre so that the rotation turns the arc in place; save
        // and restore keep this from the drawing that follows.
        p.translate(iconRect.center());
        p.rotate(spin.currentValue().toReal());
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const qreal r = kGlyphPx / 2.0 - 2;
        // Qt measures arcs in sixteenths of a degree, so this is three quarters of a circle.
        p.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 0, 270 * 16);
        p.restore();
      } else {
        Icons::paint(p, iconRect, look.icon, color, kGlyphPx);
      }
    };
    if (t < 1 && !from.label.isEmpty()) drawIcon(from, 1 - t, textColor);
    drawIcon(to, t, textColor);

    const qreal lt = labelT();
    p.setFont(font);
    p.setPen(textColor);
    // The label has its own progress: both texts start at the same left edge, the old one losing
    // the opacity the new one gains.
    if (lt < 1 && !fromLabel.isEmpty()) {
      p.setOpacity(1 - lt);
      p.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, fromLabel);
    }
    p.setOpacity(lt);
    p.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, to.label);
    p.setOpacity(1);
  }
};

ConnectButton::ConnectButton(LinkState state, QWidget* parent)
    : QWidget(parent), _state(state), _face(new Face) {
  _face->setObjectName(QStringLiteral("connectButton"));
  _glow = new PulseGlow(_face, QColor(), false, kPulseLow, kPulseHigh, 14, 6);
  _glow->setChildOpaque(true);  // whenever the glow is on, the face is raised: an opaque fill
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_glow);
  connect(_face, &QAbstractButton::clicked, this, &ConnectButton::clicked);
  // A new theme changes the colours but not the state, so they are applied without a fade.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] { _follow(false); });
  _follow(false);
}

void ConnectButton::setLinkState(LinkState state) {
  // A repeated state returns early, so it does not cut short a fade in progress.
  if (state == _state) return;
  _state = state;
  _follow(true);
}

QAbstractButton* ConnectButton::button() const { return _face; }
QString ConnectButton::label() const { return labelFor(_state); }
QString ConnectButton::iconName() const { return iconFor(_state); }
bool ConnectButton::isAnimating() const { return _face->animating(); }
bool ConnectButton::isSpinning() const { return _face->spin.state() == QAbstractAnimation::Running; }

// Every state but connected gets the warning colour, closed ones included; there the glow is
// inactive and the face ignores the tone.
QColor ConnectButton::_stateColor() const {
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();
  return _state == LinkState::connected ? palette.ok : palette.warn;
}

// The single place where the state reaches the face and the glow, so the two stay in step. It
// needs both objects, which is why the constructor calls it last.
void ConnectButton::_follow(bool animate) {
  const bool open = canClose(_state);
  // No fade is run while the button is hidden; it then appears in its final look.
  _face->show(Face::Look{iconFor(_state), labelFor(_state), open, open ? _stateColor() : QColor()},
              animate && isVisible());
  _glow->setColor(_stateColor());
  _glow->setActive(open);
}

}  // namespace quorl
