/*
 * Shows one book entry as a clickable tile with edit and delete actions that fade in. The entry
 * supplies the accessible texts, the height and what is painted. Pointer and focus changes go to
 * _retarget, which animates _hover between 0 and 1; that single value drives the glow, the face
 * colours and the actions' opacity. Measuring and painting both go through _textWidth and
 * _noteLines, so the height reserved for the note matches the lines drawn.
 */
#include "dialogs/book_tile.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTextLayout>

#include "screens/session_tab.h"
#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr int kRoomPx = 4;  // around the face, for its glow
constexpr int kPadPx = 12;
constexpr int kIconPx = 22;
constexpr int kGapPx = 12;
constexpr qreal kCornerPx = 14;
constexpr int kNamePx = 14;
constexpr int kSummaryPx = 12;
constexpr int kNotePx = 12;
constexpr int kNameLinePx = 20;
constexpr int kSummaryLinePx = 18;
constexpr int kActionGlyphPx = 16;
constexpr int kActionPadPx = 4;
constexpr qreal kGlow = 0.35;
const QString kEditIcon = QStringLiteral("edit");
const QString kDeleteIcon = QStringLiteral("delete");
const QString kBoltIcon = QStringLiteral("bolt");

// Changes just size and weight, so the family stays that of the widget's font.
QFont nameFont(QFont font) {
  font.setPixelSize(kNamePx);
  font.setWeight(QFont::DemiBold);
  return font;
}

// Wrapping, height and painting must all use this font; a different one in any of them would make
// the lines miss their measured width or height.
QFont noteFont(QFont font) {
  font.setPixelSize(kNotePx);
  font.setItalic(true);
  return font;
}

// The locked network for a tunnel; the other kinds as on the tabs.
QString bookKindIcon(SessionKind kind) {
  return kind == SessionKind::sshTunnel ? QStringLiteral("vpn_lock") : kindIconName(kind);
}
}  // namespace

BookTile::BookTile(const BookEntry& entry, QWidget* parent) : QAbstractButton(parent), _entry(entry) {
  // Focus comes by Tab but not by click, so a mouse click does not leave the actions shown through
  // focus.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // Fixed vertically: the layout gives the tile the height from sizeHint() and does not stretch
  // it.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _edit = new GlowIconButton(kEditIcon, QStringLiteral("Изменить название и заметку"), [this] { Q_EMIT editRequested(); },
                             this);
  _delete = new GlowIconButton(kDeleteIcon, QStringLiteral("Удалить из книжки"), [this] { Q_EMIT deleteRequested(); },
                               this);
  _edit->setObjectName(QStringLiteral("bookEdit"));
  _delete->setObjectName(QStringLiteral("bookDelete"));
  for (GlowIconButton* action : {_edit, _delete}) {
    action->setGlyphSize(kActionGlyphPx);
    action->setPaddingPx(kActionPadPx);
    action->setOpacity(0);
    // Out of the pointer's and the Tab key's way until the tile is hovered or focused; screen
    // readers reach them always.
    action->setReachable(false);
  }
  watchFocusWithin(this, {_edit, _delete}, [this] { _retarget(); });
  _hoverAnimation.setDuration(kChangeMs);
  _hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
  // Runs on each animation step. The value is stored because paintEvent reads it and _retarget
  // starts the next run from it.
  connect(&_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _hover = value.toReal();
    for (GlowIconButton* action : {_edit, _delete}) action->setOpacity(_hover);
    update();
  });
  // clicked also comes from the Space key, so opening works from the keyboard without a key
  // handler.
  connect(this, &QAbstractButton::clicked, this, &BookTile::openRequested);
  // The delete button stores its colour and must be given the new one; the tile reads its own
  // colours while painting and needs just a repaint. The call after this connection sets the first
  // colour, before any change is signalled.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _delete->setColor(ThemeFade::shared().theme().palette().error);
    update();
  });
  _delete->setColor(ThemeFade::shared().theme().palette().error);
  _name();
}

void BookTile::setEntry(const BookEntry& entry) {
  if (entry == _entry) return;
  // Compared before _entry is overwritten; afterwards the two notes would be equal.
  const bool reflow = entry.note != _entry.note;
  _entry = entry;
  _name();
  if (reflow) updateGeometry();
  update();
}

// Must run whenever _entry changes, as the object name carries its id. The description is the
// connection summary, followed by a dash and the note if there is one.
void BookTile::_name() {
  setObjectName(QStringLiteral("book-") + QString::fromStdString(_entry.id));
  setAccessibleName(QString::fromStdString(_entry.name));
  QString description = QString::fromStdString(_entry.connection.summary());
  if (!_entry.note.empty()) description += QStringLiteral(" — ") + QString::fromStdString(_entry.note);
  setAccessibleDescription(description);
}

// Width taken by the macro count: 16 for the bolt, 3 between, the digits, and a 12 px gap. Digits
// 14 px wide give 45; without macros nothing is reserved.
int BookTile::_countWidth() const {
  if (_entry.macros.empty()) return 0;
  const QFontMetrics metrics(AppTheme::monospaceFont(kSummaryPx));
  return 16 + 3 + metrics.horizontalAdvance(QString::number(_entry.macros.size())) + kGapPx;
}

// What remains for text after margins, icon, count and both actions. At width 480, with no macros
// and actions 24 px wide: 480 - 8 - 24 - 22 - 12 - 48 - 4 = 362. The actions' room is reserved
// even while they are hidden, so text does not shift on hover. A very narrow tile still gets 40.
int BookTile::_textWidth(int width) const {
  const int actions = 2 * _delete->sizeHint().width();
  return std::max(40, width - 2 * kRoomPx - 2 * kPadPx - kIconPx - kGapPx - _countWidth() - actions - 4);
}

// Splits the note into at most two lines: the first as wrapped, the second with all the rest,
// elided. "Shop 2\nrack 4\nkey inside" gives "Shop 2" and "rack 4 key inside" if the width allows.
// An empty note gives no lines.
QStringList BookTile::_noteLines(int width) const {
  QString note = QString::fromStdString(_entry.note);
  if (note.isEmpty()) return {};
  // QTextLayout breaks at the line separator but not at '\n'. One character replaces one, so the
  // layout's positions stay valid for note.mid() below.
  note.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const QFont font = noteFont(this->font());
  QTextLayout layout(note, font);
  QTextOption option;
  // A word longer than the line is broken inside instead of running past the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The second line takes the rest of the note, cut to the width.
      QString rest = note.mid(line.textStart());
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << note.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
  }
  layout.endLayout();
  return lines;
}

QStringList BookTile::noteLines() const { return _noteLines(_textWidth(width())); }

// Without a note the height is 8 + 24 + 20 + 18 = 70; two note lines of 15 px make it 70 + 2 + 30
// = 102. Any change to the vertical steps in paintEvent must be repeated here.
int BookTile::heightForWidth(int width) const {
  const int notes = int(_noteLines(_textWidth(width)).size());
  const int noteLine = QFontMetrics(noteFont(font())).lineSpacing();
  return 2 * kRoomPx + 2 * kPadPx + kNameLinePx + kSummaryLinePx + (notes ? 2 + notes * noteLine : 0);
}

QSize BookTile::sizeHint() const {
  // The height depends on the width, so the tile's present width is used, and 480 while it has
  // none.
  const int w = width() > 0 ? width() : 480;
  return {w, heightForWidth(w)};
}

void BookTile::resizeEvent(QResizeEvent*) {
  const QSize action = _delete->sizeHint();
  // Centres the actions 4 px below the border between name and summary: for a height of 24, y is 4
  // + 12 + 20 - 12 + 4 = 28.
  const int y = kRoomPx + kPadPx + kNameLinePx - action.height() / 2 + 4;
  // Adds the button's own padding back, so that the glyph rather than its box ends at the tile's
  // inner margin.
  const int right = width() - kRoomPx - kPadPx + kActionPadPx;
  _delete->setGeometry(right - action.width(), y, action.width(), action.height());
  _edit->setGeometry(right - 2 * action.width(), y, action.width(), action.height());
}

void BookTile::_retarget() {
  _hoverAnimation.stop();
  // Starts from the present value, so a change of direction midway does not jump: leaving at 0.4
  // fades from 0.4 to 0.
  _hoverAnimation.setStartValue(_hover);
  // Shown while hovered or while the keyboard is on the tile or its actions; only then reachable.
  const bool shown = _hovered || hasFocusWithin(this);
  _hoverAnimation.setEndValue(shown ? 1.0 : 0.0);
  _hoverAnimation.start();
  // Takes effect at once, not at the end of the fade.
  for (GlowIconButton* action : {_edit, _delete}) action->setReachable(shown);
}

void BookTile::enterEvent(QEnterEvent* event) {
  _hovered = true;
  _retarget();
  QAbstractButton::enterEvent(event);
}

void BookTile::leaveEvent(QEvent* event) {
  _hovered = false;
  _retarget();
  QAbstractButton::leaveEvent(event);
}

void BookTile::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& scheme = theme.scheme();
  const TerminalPalette& palette = theme.palette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The room around the face is where the glow goes; the extra half pixel centres the thin outline
  // on whole pixels.
  const QRectF face = QRectF(rect()).adjusted(kRoomPx + 0.5, kRoomPx + 0.5, -kRoomPx - 0.5, -kRoomPx - 0.5);
  if (_hover > 0) Fx::paintGlow(p, face, kCornerPx, palette.accent, kGlow * _hover);
  p.setPen(QPen(lerpColor(scheme.outlineVariant, palette.accent, _hover), 1.1));
  p.setBrush(lerpColor(scheme.surfaceContainerLow, scheme.surfaceContainerHigh, _hover));
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  // Draws the focus ring only when the window's focus was last moved by keyboard.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    p.setPen(QPen(scheme.primary, 1.4));
    p.setBrush(Qt::NoBrush);
    // The radius shrinks by the same 1.5 as the rectangle, which keeps the ring parallel to the
    // face's corners.
    p.drawRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), kCornerPx - 1.5, kCornerPx - 1.5);
  }

  const qreal left = face.left() + kPadPx;
  const qreal top = face.top() + kPadPx;
  const QString icon = bookKindIcon(_entry.connection.kind());
  // Spans the name and summary lines, so the icon is centred on those two and does not move when a
  // note is added.
  const QRectF iconRect(left, top, kIconPx, kNameLinePx + kSummaryLinePx);
  if (_hover > 0) Fx::paintTextGlow(p, iconRect, Qt::AlignCenter, icon, Icons::font(kIconPx), palette.accent, _hover);
  Icons::paint(p, iconRect, icon, scheme.primary, kIconPx);

  const qreal textLeft = iconRect.right() + kGapPx;
  const int textWidth = _textWidth(width());
  const QFont name = nameFont(font());
  p.setFont(name);
  p.setPen(scheme.onSurface);
  p.drawText(QRectF(textLeft, top, textWidth, kNameLinePx), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(name).elidedText(QString::fromStdString(_entry.name), Qt::ElideRight, textWidth));
  const QFont mono = AppTheme::monospaceFont(kSummaryPx);
  p.setFont(mono);
  p.setPen(scheme.onSurfaceVariant);
  p.drawText(QRectF(textLeft, top + kNameLinePx, textWidth, kSummaryLinePx), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(mono).elidedText(QString::fromStdString(_entry.connection.summary()), Qt::ElideRight,
                                           textWidth));
  const QStringList notes = _noteLines(textWidth);
  if (!notes.isEmpty()) {
    const QFont note = noteFont(font());
    const int lineHeight = QFontMetrics(note).lineSpacing();
    p.setFont(note);
    QColor ink = scheme.onSurfaceVariant;
    ink.setAlphaF(0.9f);
    p.setPen(ink);
    // The 2 px here are the same 2 that heightForWidth adds for a note.
    qreal y = top + kNameLinePx + kSummaryLinePx + 2;
    for (const QString& line : notes) {
      p.drawText(QRectF(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += lineHeight;
    }
  }

  if (!_entry.macros.empty()) {
    const QString count = QString::number(_entry.macros.size());
    // The 4 px after the text are the last 4 subtracted in _textWidth, so the count ends before
    // the actions.
    const qreal x = textLeft + textWidth + 4;
    const QRectF row(x, top, _countWidth() - kGapPx, kNameLinePx + kSummaryLinePx);
    Icons::paint(p, QRectF(row.left(), row.top(), 16, row.height()), kBoltIcon, palette.muted, 15);
    p.setFont(mono);
    p.setPen(palette.muted);
    // 19 is the bolt's 16 plus the 3 px gap counted in _countWidth.
    p.drawText(row.adjusted(19, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, count);
  }
}

}  // namespace quorl
