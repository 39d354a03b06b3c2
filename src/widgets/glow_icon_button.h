#pragma once
// An icon button with a tooltip. Without an action it is disabled and its icon dimmed. Hovered
// (when enabled) or active, the icon takes the button's colour and glows; changes blend over
// 140 ms. Its accessible name is its tooltip. Return and Enter press it as Space does. A button
// made a toggle tells a reader it is checked while it is active (the active state follows what
// it shows; a press does not flip it by itself).
#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <functional>

namespace quorl {

class GlowIconButton : public QAbstractButton {
  Q_OBJECT

 public:
  GlowIconButton(const QString& icon, const QString& tooltip, std::function<void()> action = {},
                 QWidget* parent = nullptr);

  void setAction(std::function<void()> action);
  void setIconName(const QString& icon);
  void setTooltipText(const QString& tooltip);
  // An invalid colour takes the theme's primary colour.
  void setColor(const QColor& color);
  void setActive(bool active);
  void setToggle(bool toggle);
  // A button that is shown only at times (over a hovered tile): while it is not, neither the
  // pointer nor the Tab key stops at it.
  void setReachable(bool reachable);
  void setGlyphSize(int pixels);
  void setPaddingPx(int pixels);
  // Draws the whole button at this opacity (0…1), for buttons that fade in and out inside a
  // widget that may itself sit under a graphics effect (effects do not nest).
  void setOpacity(qreal opacity);
  qreal opacity() const { return _opacity; }

  QString iconName() const { return _icon; }
  bool isActive() const { return _active; }
  bool isHovered() const { return _hovered; }
  // 0…1: how far the button is into its glowing look.
  qreal glowAmount() const { return _glow; }
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kChangeMs = 140;
  static constexpr int kDefaultGlyphPx = 18;
  static constexpr int kDefaultPaddingPx = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override;

 private:
  bool _glowing() const;
  void _follow();
  QColor _accent() const;

  QString _icon;
  std::function<void()> _action;
  QColor _color;
  bool _active = false;
  bool _toggle = false;  // checked follows the active state
  bool _hovered = false;
  int _glyphPx = kDefaultGlyphPx;
  int _paddingPx = kDefaultPaddingPx;
  qreal _opacity = 1;
  qreal _glow = 0;
  QVariantAnimation _animation;
};

// Calls `changed` (on the next turn of the event loop) whenever the keyboard focus enters or
// leaves `owner` or one of `parts`: for actions shown while their tile is hovered or focused.
void watchFocusWithin(QWidget* owner, std::initializer_list<QWidget*> parts, std::function<void()> changed);
// Whether the keyboard focus is on `owner` or inside it.
bool hasFocusWithin(const QWidget* owner);

}  // namespace quorl
