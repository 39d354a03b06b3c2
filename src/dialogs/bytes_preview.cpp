/*
 * Turns a byte array into wrapped rows of hex pairs and characters, or shows a text in their
 * place. The _hex string decides which state the box is in: showBytes fills it, showMessage clears
 * it and the getters test it. Both calls end in _retarget, which moves _okness towards 1 or 0, and
 * paintEvent mixes the border colour from that value. _wrap rebuilds the rows from _hex and _ascii
 * after new bytes and after a resize.
 */
#include "dialogs/bytes_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr qreal kCornerPx = 12;
constexpr int kPadPx = 12;
constexpr int kHexPx = 13;
constexpr int kAsciiPx = 12;

QLabel* selectable(const QFont& font) {
  auto* label = new QLabel;
  label->setFont(font);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Plain text is forced because the ASCII column can hold characters such as < and &, which
  // automatic detection could take for markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

void setColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}
}  // namespace

// The labels start without a parent; they get one when the layouts that hold them are attached to
// this widget or to the scroll area's inner widget.
BytesPreview::BytesPreview(QWidget* parent)
    : QWidget(parent),
      _header(new QLabel),
      _count(new QLabel),
      _scroll(new QScrollArea),
      _hexLines(selectable(AppTheme::monospaceFont(kHexPx))),
      _asciiLines(selectable(AppTheme::monospaceFont(kAsciiPx))),
      _message(new QLabel) {
  setObjectName(QStringLiteral("bytesPreview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadPx, 10, kPadPx, kPadPx);
  column->setSpacing(8);

  auto* top = new QHBoxLayout;
  QFont headerFont = _header->font();
  headerFont.setPixelSize(11);
  headerFont.setBold(true);
  headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  _header->setFont(headerFont);
  _header->setObjectName(QStringLiteral("previewHeader"));
  _count->setFont(AppTheme::monospaceFont(12));
  _count->setObjectName(QStringLiteral("previewCount"));
  top->addWidget(_header, 1);
  top->addWidget(_count);
  column->addLayout(top);

  auto* lines = new QWidget;
  auto* linesColumn = new QVBoxLayout(lines);
  linesColumn->setContentsMargins(0, 0, 0, 0);
  linesColumn->setSpacing(4);
  _hexLines->setObjectName(QStringLiteral("previewHex"));
  _hexLines->setAccessibleName(QStringLiteral("Байты"));
  _asciiLines->setObjectName(QStringLiteral("previewAscii"));
  _asciiLines->setAccessibleName(QStringLiteral("ASCII"));
  linesColumn->addWidget(_hexLines);
  linesColumn->addWidget(_asciiLines);
  linesColumn->addStretch(1);
  lines->setAutoFillBackground(false);
  _scroll->setWidget(lines);
  _scroll->setAccessibleName(QStringLiteral("Предпросмотр байтов"));
  // The inner widget takes the viewport's width, the same width _wrap fits its rows to, so no
  // horizontal bar is needed.
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  lines->setObjectName(QStringLiteral("previewLines"));
  lines->setStyleSheet(QStringLiteral("#previewLines { background: transparent; }"));
  column->addWidget(_scroll);

  _message->setObjectName(QStringLiteral("previewMessage"));
  _message->setWordWrap(true);
  column->addWidget(_message);

  _animation.setDuration(kChangeMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _okness = value.toReal();
    update();
  });
  // The labels hold copies of the theme's colours, so _paint has to hand them out again;
  // paintEvent reads the theme itself and only needs the repaint.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _paint();
    update();
  });
  _paint();
  // Starts in the message state with an empty text. _okness is already 0, so _retarget returns
  // without starting a blend.
  showMessage(QString());
}

void BytesPreview::setHeader(const QString& header) { _header->setText(header); }
QString BytesPreview::header() const { return _header->text(); }
QString BytesPreview::countText() const { return _hex.isEmpty() ? QString() : _count->text(); }
QString BytesPreview::message() const { return _hex.isEmpty() ? _message->text() : QString(); }

// _hex and _ascii must be set before _wrap, which cuts its rows from them.
void BytesPreview::showBytes(const ByteArray& bytes) {
  _hex = QString::fromStdString(Bytes::toHexString(bytes));
  _ascii = QString::fromStdString(Bytes::toAsciiColumn(bytes));
  // A reader hears the bytes themselves, not only what the column is.
  _hexLines->setAccessibleName(QStringLiteral("Байты: ") + _hex);
  _asciiLines->setAccessibleName(QStringLiteral("ASCII: ") + _ascii);
  _count->setText(QStringLiteral("%1 байт").arg(bytes.size()));
  _count->show();
  _message->hide();
  _scroll->show();
  _wrap();
  _retarget(!bytes.empty());
}

void BytesPreview::showMessage(const QString& message) {
  _hex.clear();
  _ascii.clear();
  _count->clear();
  _count->hide();
  _scroll->hide();
  _message->setText(message);
  _message->show();
  _retarget(false);
}

void BytesPreview::_retarget(bool ok) {
  const qreal target = ok ? 1.0 : 0.0;
  // Being at the target is not enough to stop here: a blend that has just started towards 1 can
  // still stand at 0, and a call for 0 must then cancel it.
  if (target == _okness && _animation.state() != QAbstractAnimation::Running) return;
  _animation.stop();
  // Starting from the current value lets a reversal halfway, say at 0.4, go back from 0.4 without
  // a jump.
  _animation.setStartValue(_okness);
  _animation.setEndValue(target);
  if (isVisible()) {
    _animation.start();
  } else {
    // A hidden box has no blend to show, so it takes the final value at once and appears with the
    // right border.
    _okness = target;
    update();
  }
}

// Breaks both columns after the same number of bytes, so each ASCII line sits under its hex line.
void BytesPreview::_wrap() {
  if (_hex.isEmpty()) return;
  const int room = std::max(1, _scroll->viewport()->width() - 12);
  const int pairPx = QFontMetrics(_hexLines->font()).horizontalAdvance(QStringLiteral("00 "));
  // The last pair of a row needs no space after it, so one space is added to the room before
  // dividing. With 8 px characters a pair takes 24 px: a room of 188 gives (188 + 8) / 24 = 8
  // pairs, which really need 184 px. At least one byte goes on a row, however narrow the box.
  const int perLine = std::max(1, (room + QFontMetrics(_hexLines->font()).horizontalAdvance(QLatin1Char(' '))) / pairPx);
  QStringList hexRows;
  QStringList asciiRows;
  const qsizetype count = _ascii.size();
  for (qsizetype at = 0; at < count; at += perLine) {
    const qsizetype n = std::min<qsizetype>(perLine, count - at);
    // A byte takes three characters in _hex and one in _ascii; the -1 drops the space after the
    // row's last pair. With 8 per row and 10 bytes, the second row starts at character 24 and
    // takes 2 * 3 - 1 = 5.
    hexRows << _hex.mid(at * 3, n * 3 - 1);
    asciiRows << _ascii.mid(at, n);
  }
  _hexLines->setText(hexRows.join(QLatin1Char('\n')));
  _asciiLines->setText(asciiRows.join(QLatin1Char('\n')));
  const int rows = int(hexRows.size());
  // Each row counts once in either font, plus 8 px that cover the 4 px gap between the labels.
  // With line spacings of 17 and 15, three rows want 3 * 32 + 8 = 104 px, while four want 136 and
  // are held at kMaxBodyPx.
  const int wanted = rows * (QFontMetrics(_hexLines->font()).lineSpacing() +
                             QFontMetrics(_asciiLines->font()).lineSpacing()) + 8;
  _scroll->setFixedHeight(std::min(wanted, kMaxBodyPx));
}

void BytesPreview::resizeEvent(QResizeEvent*) { _wrap(); }

void BytesPreview::_paint() {
  const AppTheme& theme = ThemeFade::shared().theme();
  setColor(_header, theme.scheme().onSurfaceVariant);
  setColor(_count, theme.palette().ok);
  // Inside the scroll area the style sheet decides the colours, so they are given there.
  const QString ink = QStringLiteral("QLabel { color: %1; background: transparent; }");
  _hexLines->setStyleSheet(ink.arg(theme.palette().tx.name()));
  _asciiLines->setStyleSheet(ink.arg(theme.scheme().onSurfaceVariant.name()));
  QColor dim = theme.scheme().onSurfaceVariant;
  dim.setAlphaF(0.75f);
  setColor(_message, dim);
}

void BytesPreview::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset puts the middle of the border line on pixel centres and keeps it from
  // being cut at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(lerpColor(theme.scheme().outlineVariant, theme.palette().ok, _okness), 1.2));
  painter.setBrush(theme.palette().background);
  painter.drawRoundedRect(box, kCornerPx, kCornerPx);
}

}  // namespace quorl
