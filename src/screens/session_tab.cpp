/*
 * Shows one session as a tab and turns mouse and keyboard input into signals. _follow() carries
 * the session's state to the lamp, the accessible texts, the tooltip and the width; _retarget()
 * starts the animations towards the look for the active and hover flags. Both lead to
 * _invalidate() when the drawing has to change, and paintEvent() then calls _render() to fill a
 * cached pixmap that later repaints copy. The session is held through a QPointer and may be
 * destroyed before the tab, so the methods that read it check for null first.
 */
#include "screens/session_tab.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "screens/session_tab_accessible.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_dot.h"
#include "widgets/glow_icon_button.h"
#include "widgets/pulse_glow.h"

namespace quorl {

namespace {
constexpr int kPadPx = 8;
constexpr int kIconPx = 18;
constexpr int kGapPx = 6;
constexpr int kLampPx = 8;
constexpr qreal kRadiusPx = 10;
constexpr int kTitlePx = 13;
constexpr int kSummaryPx = 11;

bool pulses(LinkState state) {
  return state == LinkState::connected || state == LinkState::listening || state == LinkState::connecting ||
         state == LinkState::reconnecting;
}
}  // namespace

QString kindIconName(SessionKind kind) {
  switch (kind) {
    case SessionKind::serial: return Icons::kCable;
    case SessionKind::tcpClient: return Icons::kLan;
    case SessionKind::tcpServer: return Icons::kServer;
    case SessionKind::sshTunnel: return Icons::kLock;
  }
  return Icons::kCable;
}

SessionTab::SessionTab(SessionController* session, bool active, QWidget* parent)
    : QWidget(parent), _session(session), _active(active) {
  SessionTabAccessible::install();
  setObjectName(QStringLiteral("tab-") + QString::fromStdString(session->id()));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeightPx);
  setAttribute(Qt::WA_Hover);
  // Only the active tab is a focus stop; the arrow keys lead on to the others.
  setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);

  _lamp = new GlowDot(QColor(), false, kLampPx);
  _glow = new PulseGlow(_lamp, QColor(), false, 0.15, 0.75, 999, 8, this);
  _close = new GlowIconButton(Icons::kClose, QStringLiteral("Закрыть"), [this] { Q_EMIT closeRequested(); }, this);
  _close->setGlyphSize(14);
  _close->setPaddingPx(5);
  _closeOpacity = new QGraphicsOpacityEffect(_close);
  _close->setGraphicsEffect(_closeOpacity);

  for (QVariantAnimation* animation : {&_look, &_closeFade}) {
    animation->setDuration(kChangeMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
  }
  connect(&_look, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _emphasis = value.toReal();
    _invalidate();
  });
  connect(&_closeFade, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { _closeOpacity->setOpacity(value.toReal()); });

  // Set directly, not through _retarget(), so a new tab appears in its final look without a fade.
  _emphasis = _active ? 1 : 0;
  _closeOpacity->setOpacity(_active ? 1 : 0);
  _close->setReachable(_active);  // an invisible button takes neither clicks nor the focus

  connect(session, &SessionController::changed, this, &SessionTab::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    // _follow() redraws only when the texts or the icon name change, and a new theme changes
    // neither, so the drawing is marked stale here.
    _invalidate();
    _follow();
  });
  _follow();
  // _follow() sets the width only when it differs from the current one; this fixes it even when
  // the two already agree.
  setFixedWidth(sizeHint().width());
}

// The flag changes first because the calls below work from it. _follow() is needed too: the
// title's weight depends on the flag, so the width may change.
void SessionTab::setActive(bool active) {
  if (_active == active) return;
  _active = active;
  setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);
  _invalidate();
  _retarget();
  _follow();
  SessionTabAccessible::selectionChanged(this);
}

void SessionTab::_invalidate() {
  _drawnValid = false;
  update();
}

// Both animations set off from the values of the moment, so a reversal does not jump: a pointer
// leaving when the emphasis is 0.3 fades it from 0.3 to 0. The close button becomes reachable or
// unreachable at once, not at the end of its fade.
void SessionTab::_retarget() {
  const qreal look = _active ? 1.0 : _hovered ? 0.5 : 0.0;
  _look.stop();
  _look.setStartValue(_emphasis);
  _look.setEndValue(look);
  _look.start();
  const bool closeShown = _active || _hovered;
  _close->setReachable(closeShown);
  _closeFade.stop();
  _closeFade.setStartValue(_closeOpacity->opacity());
  _closeFade.setEndValue(closeShown ? 1.0 : 0.0);
  _closeFade.start();
}

void SessionTab::_follow() {
  if (!_session) return;
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();
  const LinkState state = _session->linkStatus().state;
  const QColor color = palette.stateColor(state);
  _lamp->setColor(color);
  _lamp->setLit(state != LinkState::idle);
  _glow->setColor(color);
  _glow->setActive(pulses(state));
  setAccessibleName(_title());
  _close->setTooltipText(QStringLiteral("Закрыть «") + _title() + QStringLiteral("»"));
  // The session notifies on every tick of a busy link: a reader hears only a real change.
  const QString described = _summary() + QString::number(int(state));
  // The state is part of the key because the summary can stay the same while the link goes from
  // connecting to connected.
  if (described != _described) {
    _described = described;
    SessionTabAccessible::descriptionChanged(this);
  }
  setToolTip(_title() + QLatin1Char('\n') + _summary());
  const int width = sizeHint().width();
  if (width != this->width()) setFixedWidth(width);
  // Most changes of the session (traffic, lamps) leave the tab's drawing as it is.
  const QString shown = _title() + QLatin1Char('\n') + _summary() + QLatin1Char('\n') + _iconName();
  // The link state is not part of this key: the lamp and its glow are child widgets, outside the
  // cached drawing.
  if (shown != _drawnText) {
    _drawnText = shown;
    _invalidate();
  }
}

QString SessionTab::_iconName() const {
  if (!_session) return QString();
  return _session->readOnly() ? Icons::kHistory : kindIconName(_session->connection().kind());
}

QString SessionTab::_title() const { return _session ? QString::fromStdString(_session->title()) : QString(); }
QString SessionTab::_summary() const {
  if (!_session) return QString();
  if (_session->readOnly()) return QStringLiteral("запись");
  return QString::fromStdString(_session->connection().summary());
}

QFont SessionTab::_titleFont() const {
  QFont font = this->font();
  font.setPixelSize(kTitlePx);
  font.setWeight(_active ? QFont::DemiBold : QFont::Medium);
  return font;
}

QSize SessionTab::sizeHint() const {
  // Measured again only when the texts or the title's type change: the tab asks on every
  // change of its session, and shaping the texts is most of what the answer costs.
  const QFont titleFont = _titleFont();
  const QString title = _title();
  const QString summary = _summary();
  // The font's key covers size and weight, so a tab that becomes active is measured again in
  // DemiBold.
  const QString measured = title + QLatin1Char('\n') + summary + QLatin1Char('\n') + titleFont.key();
  if (measured != _measuredText) {
    _measuredText = measured;
    _measuredWidth = std::max(QFontMetrics(titleFont).horizontalAdvance(title),
                              QFontMetrics(AppTheme::monospaceFont(kSummaryPx)).horizontalAdvance(summary));
  }
  const int textWidth = _measuredWidth;
  // The fixed parts come to 52 px plus the glow and the close button. If chrome is 100, a text of
  // 30 gives 130 and is raised to 150, and one of 200 gives 300 and is cut to 230; the text is
  // then elided.
  const int chrome = kPadPx + _glow->sizeHint().width() + kGapPx + kIconPx + kGapPx + kGapPx +
                     _close->sizeHint().width() + kPadPx;
  return {std::clamp(chrome + textWidth, kMinWidthPx, kMaxWidthPx), kHeightPx};
}

// Works from the children's geometry, so it is right only after resizeEvent() has placed them.
// QRect::right() is the last pixel inside, hence the + 1. With the glow at x 2 and 20 wide, the
// text starts at 22 + 6 + 18 + 6 = 52.
QRect SessionTab::_textRect() const {
  const int left = _glow->geometry().right() + 1 + kGapPx + kIconPx + kGapPx;
  const int right = _close->geometry().left() - kGapPx;
  return QRect(left, 0, std::max(0, right - left), height());
}

QString SessionTab::shownTitle() const {
  return QFontMetrics(_titleFont()).elidedText(_title(), Qt::ElideRight, _textRect().width());
}

QString SessionTab::shownSummary() const {
  return QFontMetrics(AppTheme::monospaceFont(kSummaryPx)).elidedText(_summary(), Qt::ElideRight, _textRect().width());
}

void SessionTab::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _invalidate();
}

void SessionTab::resizeEvent(QResizeEvent*) {
  _drawnValid = false;
  const QSize glow = _glow->sizeHint();
  _glow->setGeometry(kPadPx - 6, (height() - glow.height()) / 2, glow.width(), glow.height());
  const QSize close = _close->sizeHint();
  _close->setGeometry(width() - kPadPx - close.width() + 2, (height() - close.height()) / 2, close.width(),
                      close.height());
}

void SessionTab::paintEvent(QPaintEvent* event) {
  if (!_session) return;
  const qreal ratio = devicePixelRatioF();
  // The pixel ratio is checked as well, since the tab may move to a screen with another scale. At
  // ratio 2 a tab of 200 by 44 needs a pixmap of 400 by 88.
  if (!_drawnValid || _drawn.deviceIndependentSize() != QSizeF(size()) || _drawn.devicePixelRatio() != ratio) {
    if (_drawn.size() != size() * ratio) _drawn = QPixmap(size() * ratio);
    _drawn.setDevicePixelRatio(ratio);
    _drawn.fill(Qt::transparent);
    QPainter painter(&_drawn);
    _render(painter);
    _drawnValid = true;
    ++_renders;
  }
  // Only the dirty part is copied. The source rectangle counts in the pixmap's own pixels, so at
  // ratio 2 a dirty area at x 10, 20 wide, is read from x 20, 40 wide.
  const QRect dirty = event->rect();
  QPainter painter(this);
  painter.drawPixmap(dirty, _drawn, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
  // Drawn over the copy and never kept in the pixmap, which is why gaining or losing the focus
  // needs only update().
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ThemeFade::shared().theme().palette().accent, 1.5, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), kRadiusPx + 1, kRadiusPx + 1);
  }
}

void SessionTab::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void SessionTab::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void SessionTab::keyPressEvent(QKeyEvent* event) {
  // Keypad keys carry a modifier of their own, masked out so that the keypad's Enter and arrows
  // work. With Ctrl held, say, the arrows go on to QWidget.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (event->key()) {
    case Qt::Key_Left: if (plain) return Q_EMIT stepRequested(-1); break;
    case Qt::Key_Right: if (plain) return Q_EMIT stepRequested(1); break;
    case Qt::Key_Home: if (plain) return Q_EMIT stepRequested(kFirst); break;
    case Qt::Key_End: if (plain) return Q_EMIT stepRequested(kLast); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (plain) return Q_EMIT selectRequested();
      break;
    case Qt::Key_F2: if (plain) return Q_EMIT renameRequested(); break;
    case Qt::Key_Menu:
      openMenu(mapToGlobal(QPoint(0, height())));
      return;
    case Qt::Key_F10:
      if (event->modifiers() == Qt::ShiftModifier) {
        openMenu(mapToGlobal(QPoint(0, height())));
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void SessionTab::_render(QPainter& painter) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& scheme = theme.scheme();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(2.5, 3.5, -2.5, -3.5);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadiusPx, kRadiusPx);

  // The active tab's accent glow: a few widening, fading outlines.
  const qreal active = std::clamp((_emphasis - 0.5) * 2, 0.0, 1.0);
  // The value runs from 0 to 1 over the upper half of the emphasis: hover (0.5) gives 0, so no
  // glow, and 0.75 gives 0.5. At full strength the pens of 6, 4 and 2 px have alphas of 0.03, 0.06
  // and 0.09.
  if (active > 0) {
    QColor glow = theme.palette().accent;
    for (int ring = 3; ring >= 1; --ring) {
      glow.setAlphaF(0.09 * active * (4 - ring) / 3);
      painter.setPen(QPen(glow, ring * 2.0));
      painter.drawPath(shape);
    }
  }
  QColor fill = lerpColor(scheme.surfaceContainerLow, scheme.surfaceContainerHigh, active);
  // The lower half of the emphasis fades the fill in: 0.25 gives half opacity, and from 0.5 on it
  // is opaque and only its colour moves on.
  fill.setAlphaF(std::min(1.0, _emphasis * 2));
  painter.fillPath(shape, fill);
  if (active > 0) {
    QColor border = scheme.primary;
    border.setAlphaF(active * 0.9);
    painter.setPen(QPen(border, 1.2));
    painter.drawPath(shape);
  }

  const QRect text = _textRect();
  const QRectF icon(text.left() - kGapPx - kIconPx, (height() - kIconPx) / 2.0, kIconPx, kIconPx);
  Icons::paint(painter, icon, _iconName(), _active ? scheme.primary : scheme.onSurfaceVariant, kIconPx);

  painter.setPen(scheme.onSurface);
  painter.setFont(_titleFont());
  const int middle = height() / 2;
  painter.drawText(QRect(text.left(), middle - 18, text.width(), 18), Qt::AlignLeft | Qt::AlignBottom, shownTitle());
  painter.setPen(scheme.onSurfaceVariant);
  painter.setFont(AppTheme::monospaceFont(kSummaryPx));
  painter.drawText(QRect(text.left(), middle + 1, text.width(), 16), Qt::AlignLeft | Qt::AlignTop, shownSummary());
}

void SessionTab::enterEvent(QEnterEvent* event) {
  _hovered = true;
  _retarget();
  QWidget::enterEvent(event);
}

void SessionTab::leaveEvent(QEvent* event) {
  _hovered = false;
  _retarget();
  QWidget::leaveEvent(event);
}

// The base handler is not called: it would ignore the press, and the tab would not get the moves
// and the release that follow.
void SessionTab::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    _pressedAt = event->position().toPoint();
    _dragging = false;
    Q_EMIT selectRequested();
  }
  else if (event->button() == Qt::RightButton) openMenu(event->globalPosition().toPoint());
}

// Qt sends the second press here and not to mousePressEvent(), so _pressedAt stays empty and
// moving on does not start a drag.
void SessionTab::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT renameRequested();
}

void SessionTab::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressedAt || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  // The threshold counts only until the drag begins. With a start distance of 10, a move of 6 and
  // 3 px is ignored, one of 6 and 4 starts it, and from then on each move is reported, even back
  // at the starting point.
  if (!_dragging && (event->position().toPoint() - *_pressedAt).manhattanLength() < QApplication::startDragDistance())
    return;
  _dragging = true;
  setCursor(Qt::ClosedHandCursor);
  Q_EMIT dragged(event->globalPosition().toPoint());
}

void SessionTab::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    _pressedAt.reset();
    if (_dragging) setCursor(Qt::PointingHandCursor);
    _dragging = false;
  }
  QWidget::mouseReleaseEvent(event);
}

QMenu* SessionTab::openMenu(const QPoint& globalPos) {
  QMenu* menu = _menu.open(this, QStringLiteral("tabMenu"));
  connect(menu->addAction(QStringLiteral("Переименовать")), &QAction::triggered, this, &SessionTab::renameRequested);
  // A recording is a view of a file: nothing to copy, nothing for the book.
  if (_session && !_session->readOnly()) {
    connect(menu->addAction(QStringLiteral("Дублировать")), &QAction::triggered, this,
            &SessionTab::duplicateRequested);
    connect(menu->addAction(QStringLiteral("Записать в книжку")), &QAction::triggered, this,
            &SessionTab::bookmarkRequested);
  }
  menu->addSeparator();
  connect(menu->addAction(QStringLiteral("Закрыть")), &QAction::triggered, this, &SessionTab::closeRequested);
  // From the keyboard (or a reader) the first item is the current one.
  if (hasFocus() || !underMouse()) menu->setActiveAction(menu->actions().value(0));
  // The menu holds the pointer while it is open, and the tab hears of no leave when the pointer
  // ends up elsewhere: the hover is read again when the menu goes.
  connect(menu, &QMenu::aboutToHide, this, [this] {
    const bool over = rect().contains(mapFromGlobal(QCursor::pos()));
    if (over == _hovered) return;
    _hovered = over;
    _retarget();
  });
  // popup() returns at once, so the caller gets the menu while it is open; the hide handler has to
  // be connected before this.
  menu->popup(globalPos);
  return menu;
}

}  // namespace quorl
