/*
 * Draws one command as a hand-painted button and turns gestures into signals; sending, editing and
 * deleting are left to whoever listens. The owner pushes state in through setMacro, setRun,
 * setCanSend and setFired, which skip the repaint when nothing has changed. Two animated numbers
 * drive the look: _hover reveals the edit and delete buttons while the badge fades, and _flash
 * blends the tile towards the `ok` colour. Keyboard focus inside the tile counts as hovering for
 * the buttons. The text helpers are static and feed the painting, the tooltip and the accessible
 * description alike.
 */
#include "screens/quick_command_tile.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr int kRoomPx = 3;  // around the face, for its glow
constexpr int kPadPx = 11;
constexpr int kIconPx = 16;
constexpr int kGapPx = 6;
constexpr qreal kCornerPx = 12;
constexpr int kNamePx = 13;
constexpr int kPayloadPx = 11;
constexpr int kBadgePx = 10;
constexpr int kActionGlyphPx = 15;
constexpr int kActionPadPx = 3;
constexpr qreal kHoverGlow = 0.3;
constexpr qreal kFiredGlow = 0.55;
constexpr qreal kFiredTint = 0.16;
const QString kPlayIcon = QStringLiteral("play_arrow");
const QString kCheckIcon = QStringLiteral("check");
const QString kStopIcon = QStringLiteral("stop");
const QString kEditIcon = QStringLiteral("edit");
const QString kDeleteIcon = QStringLiteral("delete");

QFont nameFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(kNamePx);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont badgeFont() {
  QFont font = AppTheme::monospaceFont(kBadgePx);
  font.setBold(true);
  return font;
}
}  // namespace

// One badge at most, the first match winning: steps, then repetition, then hex, then line endings.
// A repeating hex command therefore shows its period and not "HEX". Whole seconds are shortened:
// 2000 gives "↻ 2 с", while 1500 stays "↻ 1500 мс".
QString QuickCommandTile::badge(const Macro& macro) {
  if (macro.isSequence()) return QStringLiteral("ШАГИ %1").arg(macro.steps.size());
  if (macro.repeats()) {
    return macro.repeatMs % 1000 == 0 ? QStringLiteral("↻ %1 с").arg(macro.repeatMs / 1000)
                                      : QStringLiteral("↻ %1 мс").arg(macro.repeatMs);
  }
  if (macro.mode == SendMode::hex) return QStringLiteral("HEX");
  if (macro.appendCr && macro.appendLf) return QStringLiteral("CR+LF");
  if (macro.appendCr) return QStringLiteral("CR");
  if (macro.appendLf) return QStringLiteral("LF");
  return QString();
}

QString QuickCommandTile::runLine(const SessionAutomation::RunState& run) {
  if (!run.running) return QString();
  const QString sent = QStringLiteral("отправлено %1").arg(run.sent);
  if (!run.sequence) return QStringLiteral("идёт · ") + sent;
  const QString loops = run.loops == 0 ? QStringLiteral("∞") : QString::number(run.loops);
  // Step and loop count from zero, so both are shown plus one. The step is capped at the total:
  // with 3 steps, step 2 and step 3 both read "3/3". A loop total of 0 has been turned into "∞"
  // above.
  return QStringLiteral("шаг %1/%2 · проход %3/%4 · ")
             .arg(std::min(run.step + 1, run.steps))
             .arg(run.steps)
             .arg(run.loop + 1)
             .arg(loops) +
         sent;
}

QString QuickCommandTile::payloadLine(const Macro& macro) {
  if (macro.isSequence()) {
    QStringList steps;
    for (const SequenceStep& step : macro.steps) steps << QString::fromStdString(describeStep(step));
    return steps.join(QStringLiteral(" → "));
  }
  QString line = QString::fromStdString(macro.payload);
  // The pair goes first, so that "A\r\nB" gets one blank; replacing the single characters first
  // would leave two.
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line;
}

QuickCommandTile::QuickCommandTile(const Macro& macro, QWidget* parent) : QAbstractButton(parent), _macro(macro) {
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _edit = new GlowIconButton(kEditIcon, QStringLiteral("Изменить"), [this] { Q_EMIT editRequested(); }, this);
  _delete = new GlowIconButton(kDeleteIcon, QStringLiteral("Удалить"), [this] { Q_EMIT deleteRequested(); }, this);
  _edit->setObjectName(QStringLiteral("macroEdit"));
  _delete->setObjectName(QStringLiteral("macroDelete"));
  for (GlowIconButton* action : {_edit, _delete}) {
    action->setGlyphSize(kActionGlyphPx);
    action->setPaddingPx(kActionPadPx);
    action->setOpacity(0);
    // Out of the pointer's and the Tab key's way until the tile is hovered or focused; screen
    // readers reach them always.
    action->setReachable(false);
  }

  watchFocusWithin(this, {_edit, _delete}, [this] { _retarget(); });

  for (QVariantAnimation* animation : {&_hoverAnimation, &_flashAnimation}) {
    animation->setDuration(kChangeMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
  }
  // One value fades the two buttons in and, in paintEvent, the badge out, so they cross over in
  // step.
  connect(&_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _hover = value.toReal();
    for (GlowIconButton* action : {_edit, _delete}) action->setOpacity(_hover);
    update();
  });
  connect(&_flashAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _flash = value.toReal();
    update();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_canSend || isRunning()) Q_EMIT fireRequested();  // a running one stops at any time
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _delete->setColor(ThemeFade::shared().theme().palette().error);
    update();
  });
  // Set once by hand, because the signal above comes only with later theme changes.
  _delete->setColor(ThemeFade::shared().theme().palette().error);
  setFixedHeight(kHeightPx);
  setCursor(Qt::ArrowCursor);
  _name();
}

// Leaves the run state alone. Call it before setRun, which decides by the new command whether a
// run is shown at all.
void QuickCommandTile::setMacro(const Macro& macro) {
  if (macro == _macro) return;
  _macro = macro;
  _name();
  update();
}

void QuickCommandTile::setRun(const std::optional<SessionAutomation::RunState>& run) {
  // A run is kept only for a command that repeats or has steps; for a plain one it is dropped, so
  // an edit that removes the repetition also clears the status line.
  const bool automates = _macro.repeats() || _macro.isSequence();
  const std::optional<SessionAutomation::RunState> shown = automates ? run : std::nullopt;
  const bool same = shown.has_value() == _run.has_value() &&
                    (!shown || (shown->running == _run->running && shown->sent == _run->sent &&
                                shown->step == _run->step && shown->loop == _run->loop));
  // Done before the early return: a click on a checkable button flips its checked state by itself,
  // so the state is matched to the real run even when the run has not changed.
  setCheckable(automates);
  setChecked(shown && shown->running);
  if (same) return;
  _run = shown;
  _name();
  update();
}

// Refreshes what depends on the command and its run, so it has to follow a change of either. The
// accessible description is the progress line during a run and the payload otherwise; the tooltip
// keeps the payload.
void QuickCommandTile::_name() {
  setObjectName(QStringLiteral("macro-") + QString::fromStdString(_macro.id));
  setAccessibleName(QString::fromStdString(_macro.name));
  const QString running = _run ? runLine(*_run) : QString();
  setAccessibleDescription(running.isEmpty() ? payloadLine(_macro) : running);
  const bool automates = _macro.repeats() || _macro.isSequence();
  setToolTip(payloadLine(_macro) + (automates ? QStringLiteral("\nЩелчок — запустить или остановить") : QString()));
}

// The tile is not disabled when sending is impossible: it still has to take hover, edit requests
// and the click that stops a run. The clicked handler in the constructor does the filtering.
void QuickCommandTile::setCanSend(bool canSend) {
  if (canSend == _canSend) return;
  _canSend = canSend;
  setCursor(canSend ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void QuickCommandTile::setFired(bool fired) {
  if (fired == _fired) return;
  _fired = fired;
  _flashAnimation.stop();
  // Starts from the value on screen, so a change halfway does not jump: switched off at 0.6, the
  // flash runs from 0.6 to 0.
  _flashAnimation.setStartValue(_flash);
  _flashAnimation.setEndValue(fired ? 1.0 : 0.0);
  _flashAnimation.start();
}

void QuickCommandTile::_retarget() {
  _hoverAnimation.stop();
  _hoverAnimation.setStartValue(_hover);
  // Shown while hovered or while the keyboard is on the tile or its actions; only then reachable.
  const bool shown = _hovered || hasFocusWithin(this);
  _hoverAnimation.setEndValue(shown ? 1.0 : 0.0);
  _hoverAnimation.start();
  // Reachability switches at once, while the opacity follows over kChangeMs; buttons still fading
  // out can no longer be hit.
  for (GlowIconButton* action : {_edit, _delete}) action->setReachable(shown);
}

QSize QuickCommandTile::sizeHint() const { return {240, kHeightPx}; }

// The tone colours the icon, the border, the hover glow and the progress line. With _flash at 1 it
// is fully `ok`, whatever the mode.
QColor QuickCommandTile::_tone() const {
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();
  const QColor base = _macro.mode == SendMode::hex ? palette.tx : palette.accent;
  return lerpColor(base, palette.ok, _flash);
}

void QuickCommandTile::resizeEvent(QResizeEvent*) {
  const QSize action = _delete->sizeHint();
  // 3 + 11 + 9 = 23 px is about the middle of the first text line in paintEvent (12.5 to 32.5), so
  // the buttons line up with the name and the badge.
  const int y = kRoomPx + kPadPx + 9 - action.height() / 2;
  // In a tile 240 px wide this is 240 - 3 - 11 + 3 + 3 = 232; the delete button ends there and
  // edit sits directly to its left.
  const int right = width() - kRoomPx - kPadPx + kActionPadPx + 3;
  _delete->setGeometry(right - action.width(), y, action.width(), action.height());
  _edit->setGeometry(right - 2 * action.width(), y, action.width(), action.height());
}

void QuickCommandTile::enterEvent(QEnterEvent* event) {
  _hovered = true;
  _retarget();
  QAbstractButton::enterEvent(event);
}

void QuickCommandTile::leaveEvent(QEvent* event) {
  _hovered = false;
  _retarget();
  QAbstractButton::leaveEvent(event);
}

void QuickCommandTile::mousePressEvent(QMouseEvent* event) {
  // Acts on the press and does not reach the base class, so no click follows. Accepting the event
  // keeps it from passing on to the parent.
  if (event->button() == Qt::RightButton) {
    event->accept();
    Q_EMIT editRequested();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void QuickCommandTile::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& scheme = theme.scheme();
  const TerminalPalette& palette = theme.palette();
  const QColor tone = _tone();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF face = QRectF(rect()).adjusted(kRoomPx + 0.5, kRoomPx + 0.5, -kRoomPx - 0.5, -kRoomPx - 0.5);

  // A tile that cannot send gets neither the glow nor the toned border on hover, though its fill
  // still lightens, as that uses _hover itself.
  const qreal hoverLit = _canSend ? _hover : 0;
  if (_flash > 0) Fx::paintGlow(p, face, kCornerPx, palette.ok, kFiredGlow * _flash);
  else if (hoverLit > 0) Fx::paintGlow(p, face, kCornerPx, tone, kHoverGlow * hoverLit);
  QColor fill = lerpColor(scheme.surfaceContainerLow, scheme.surfaceContainerHigh, _hover);
  fill = lerpColor(fill, palette.ok, kFiredTint * _flash);
  QColor border = lerpColor(scheme.outlineVariant, tone, std::max(hoverLit, _flash));
  p.setPen(QPen(border, 1.1));
  p.setBrush(fill);
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  // The ring appears only once the focus in this window has been moved with the keyboard, so a
  // mouse user does not see it.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    p.setPen(QPen(scheme.primary, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), kCornerPx - 1.5, kCornerPx - 1.5);
  }

  // Set after the face and the ring are drawn, so only the icon and texts are dimmed.
  p.setOpacity(_canSend ? 1.0 : kDimmedOpacity);
  const qreal left = face.left() + kPadPx;
  const qreal right = face.right() - kPadPx;
  const QRectF line1(left, face.top() + kPadPx - 2, right - left, 20);
  const QRectF line2(left, line1.bottom() + 2, right - left, 16);

  const QRectF icon(left - 2, line1.top(), kIconPx + 4, line1.height());
  // A run outranks the flash, so the stop icon stays visible as long as a click would stop the
  // command.
  Icons::paint(p, icon, isRunning() ? kStopIcon : _fired ? kCheckIcon : kPlayIcon, tone, kIconPx + 2);

  // The badge at the right, fading out while the actions fade in.
  const QString badgeText = badge(_macro);
  // Width at the right end of the first line that the name must leave free.
  qreal reserved = 0;
  if (!badgeText.isEmpty()) {
    const QFont font = badgeFont();
    const qreal w = QFontMetricsF(font).horizontalAdvance(badgeText) + 10;
    const QRectF chip(right - w, line1.center().y() - 8, w, 16);
    reserved = w;
    if (_hover < 1) {
      p.save();
      // Multiplied into the present opacity, so a dimmed tile keeps its dimming: 0.42 at half
      // hover gives 0.21.
      p.setOpacity(p.opacity() * (1 - _hover));
      QColor tint = palette.muted;
      tint.setAlphaF(0.16f);
      p.setPen(Qt::NoPen);
      p.setBrush(tint);
      p.drawRoundedRect(chip, 6, 6);
      p.setPen(palette.muted);
      p.setFont(font);
      p.drawText(chip, Qt::AlignCenter, badgeText);
      p.restore();
    }
  }
  // Uses the hover flag and not the animated value, so the name is shortened once and does not
  // creep during the fade. The wider of badge and buttons counts.
  if (_hovered) reserved = std::max<qreal>(reserved, 2 * _delete->width() - 6);

  const QFont name = nameFont(font());
  p.setFont(name);
  p.setPen(scheme.onSurface);
  // Starts 4 px after the icon and ends 6 px before the reserved part. In a tile 240 px wide with
  // a badge of 30 px it runs from 36.5 to 189.5, and a longer name is elided.
  const QRectF nameRect(icon.right() + kGapPx - 2, line1.top(), right - reserved - kGapPx - icon.right() - kGapPx + 2,
                        line1.height());
  p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(name).elidedText(QString::fromStdString(_macro.name), Qt::ElideRight, nameRect.width()));

  const QFont mono = AppTheme::monospaceFont(kPayloadPx);
  p.setFont(mono);
  const QString running = _run ? runLine(*_run) : QString();
  p.setPen(running.isEmpty() ? scheme.onSurfaceVariant : tone);
  p.drawText(line2, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(mono).elidedText(running.isEmpty() ? payloadLine(_macro) : running, Qt::ElideRight,
                                            line2.width()));
}

}  // namespace quorl
