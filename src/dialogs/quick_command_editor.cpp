#include "dialogs/quick_command_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "dialogs/bytes_preview.h"
#include "dialogs/glow_title.h"
#include "dialogs/macro_automation_section.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/labeled.h"

namespace quorl {

namespace {
constexpr int kSegmentHeightPx = 34;
// Both the fixed height of a check row and the open end of the slide; the two must agree, or the
// row would be cut off or leave a gap.
constexpr int kCheckRowHeightPx = 38;
constexpr qreal kCornerPx = 10;
constexpr int kButtonIconPx = 16;
const QString kBoltIcon = QStringLiteral("bolt");
const QString kTextIcon = QStringLiteral("text_fields");
const QString kHexIcon = QStringLiteral("data_array");
const QString kCheckIcon = QStringLiteral("check");

const QString kTextCaption = QStringLiteral("Передаваемый текст");
const QString kTextHint = QStringLiteral("AT+VERSION   ·   Hello#0D   ·   ## даёт символ #");
const QString kHexCaption = QStringLiteral("Байты в HEX");
const QString kHexHint = QStringLiteral("7E FF 22 44   ·   7EFF2244   ·   7E-FF-22-44");

QIcon glyphIcon(const QString& name, const QColor& color) {
  QPixmap pixmap(kButtonIconPx * 2, kButtonIconPx * 2);
  // Gives a 32 pixel pixmap a logical size of 16, so the drawing below uses 16 by 16 coordinates
  // and stays sharp on dense screens. It must be set before the painter opens.
  pixmap.setDevicePixelRatio(2);
  // A new pixmap has undefined contents, so it is cleared before the glyph is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kButtonIconPx, kButtonIconPx), name, color, kButtonIconPx);
  return QIcon(pixmap);
}

// One half of the mode switch: an icon and a label; the chosen one is tinted, without a check.
class Segment : public QAbstractButton {
 public:
  Segment(const QString& icon, const QString& text) : _icon(icon) {
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    // The editor's QButtonGroup makes the two halves exclusive, not the buttons themselves.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kSegmentHeightPx);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Colours are read at paint time, so a theme change needs only a repaint.
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& s = ThemeFade::shared().theme().scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      QColor tint = s.primary;
      tint.setAlphaF(0.2f);
      p.setPen(Qt::NoPen);
      p.setBrush(tint);
      p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), kCornerPx - 3, kCornerPx - 3);
    }
    const QColor ink = isChecked() ? s.primary : s.onSurfaceVariant;
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    // Icon, gap and label are centred as one block: with a width of 260 and a label of 46 the
    // total is 70, the icon starts at 95 and the text at 119.
    const int total = 18 + 6 + textWidth;
    const qreal left = (width() - total) / 2.0;
    Icons::paint(p, QRectF(left, 0, 18, height()), _icon, ink, 18);
    p.setPen(ink);
    p.setFont(font);
    p.drawText(QRectF(left + 24, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // Qt sets this attribute on the window when the focus is moved by keyboard, so the ring does
    // not show after mouse use alone.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
      p.setPen(QPen(s.primary, 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), kCornerPx - 2, kCornerPx - 2);
    }
  }

 private:
  QString _icon;
};

// The outline around the two segments.
class SegmentFrame : public QWidget {
 public:
  SegmentFrame() { connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& s = ThemeFade::shared().theme().scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(s.outline, 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel in, the 1 pixel pen falls on whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, kCornerPx, kCornerPx);
    // Drawn at the middle of the frame, so it marks the border between the segments as long as the
    // layout gives them equal widths.
    p.drawLine(QPointF(box.center().x(), box.top() + 6), QPointF(box.center().x(), box.bottom() - 6));
  }
};

// A framed row with a small check box and its label; a click anywhere on it toggles it. A ticked
// row is tinted with the primary colour.
class EndingCheck : public QAbstractButton {
 public:
  explicit EndingCheck(const QString& text) {
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kCheckRowHeightPx);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }

  // Measures with the same 13 pixel font as paintEvent. The extra 52 are the 38 before the text
  // (12 margin, 16 box, 10 gap) and 14 after it.
  QSize sizeHint() const override {
    QFont font = this->font();
    font.setPixelSize(13);
    return {QFontMetrics(font).horizontalAdvance(text()) + 52, kCheckRowHeightPx};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& s = ThemeFade::shared().theme().scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    if (isChecked()) {
      fill = s.primary;
      fill.setAlphaF(0.12f);
    }
    QColor border = isChecked() ? s.primary : s.outlineVariant;
    // Keyboard focus lends an unticked row the primary border too, while its fill stays clear.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) border = s.primary;
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, kCornerPx, kCornerPx);

    const QRectF tick(12, (height() - 16) / 2.0, 16, 16);
    if (isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(s.primary);
      p.drawRoundedRect(tick, 4, 4);
      Icons::paint(p, tick, kCheckIcon, s.onPrimary, 14);
    } else {
      p.setPen(QPen(s.outline, 1.4));
      p.setBrush(Qt::NoBrush);
      // Moved in by half the 1.4 pen width, so the empty box covers the same 16 pixels as the
      // filled one.
      p.drawRoundedRect(tick.adjusted(0.7, 0.7, -0.7, -0.7), 4, 4);
    }
    QFont font = this->font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(isChecked() ? s.onSurface : s.onSurfaceVariant);
    // The text starts at x 38 and ends 4 pixels before the right edge: a row 255 wide leaves it
    // 213 pixels, and a longer label is elided to that width.
    p.drawText(QRectF(tick.right() + 10, 0, width() - tick.right() - 14, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - int(tick.right()) - 14));
  }
};
}  // namespace

QuickCommandEditor::QuickCommandEditor(ByteCodec codec, const QString& encodingLabel,
                                       const std::optional<Macro>& initial, QWidget* parent)
    : QWidget(parent), _codec(codec), _encodingLabel(encodingLabel) {
  setObjectName(QStringLiteral("macroEditor"));
  setFixedWidth(kWidthPx);
  if (initial) {
    _draft = *initial;
  } else {
    _draft.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  }
  const Macro start = _draft;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  _title = new GlowTitle(kBoltIcon, initial ? QStringLiteral("Изменить команду") : QStringLiteral("Новая команда"));
  column->addWidget(_title);

  _nameField = new QLineEdit(QString::fromStdString(start.name));
  _nameField->setObjectName(QStringLiteral("macroName"));
  _nameField->setPlaceholderText(QStringLiteral("Например: Статус"));
  column->addWidget(new Labeled(QStringLiteral("Название кнопки"), _nameField));

  _automation = new MacroAutomationSection(start);
  column->addWidget(_automation);

  // What a single send puts on the line; a sequence has its own steps instead.
  _single = new QWidget;
  auto* single = new QVBoxLayout(_single);
  single->setContentsMargins(0, 0, 0, 0);
  single->setSpacing(12);
  column->addWidget(_single);

  auto* frame = new SegmentFrame;
  auto* segments = new QHBoxLayout(frame);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  _textSegment = new Segment(kTextIcon, QStringLiteral("Текст"));
  _textSegment->setObjectName(QStringLiteral("macroModeText"));
  _hexSegment = new Segment(kHexIcon, QStringLiteral("HEX"));
  _hexSegment->setObjectName(QStringLiteral("macroModeHex"));
  segments->addWidget(_textSegment);
  segments->addWidget(_hexSegment);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(_textSegment);
  group->addButton(_hexSegment);
  single->addWidget(frame);

  _payloadField = new QPlainTextEdit(QString::fromStdString(start.payload));
  _payloadField->setObjectName(QStringLiteral("macroPayload"));
  _payloadField->setTabChangesFocus(true);
  _payloadField->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _payloadField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* payload = new Labeled(kTextCaption, _payloadField);
  _payloadCaption = payload->caption();
  single->addWidget(payload);
  _errorLabel = new QLabel;
  _errorLabel->setObjectName(QStringLiteral("macroError"));
  _errorLabel->setWordWrap(true);
  _errorLabel->hide();
  single->addWidget(_errorLabel);

  _endings = new QWidget;
  _endings->setObjectName(QStringLiteral("macroEndings"));
  auto* checks = new QHBoxLayout(_endings);
  checks->setContentsMargins(0, 0, 0, 0);
  checks->setSpacing(10);
  _cr = new EndingCheck(QStringLiteral("Передавать CR (\\r, 0x0D)"));
  _cr->setObjectName(QStringLiteral("macroCr"));
  _cr->setChecked(start.appendCr);
  _lf = new EndingCheck(QStringLiteral("Передавать LF (\\n, 0x0A)"));
  _lf->setObjectName(QStringLiteral("macroLf"));
  _lf->setChecked(start.appendLf);
  checks->addWidget(_cr);
  checks->addWidget(_lf);
  single->addWidget(_endings);

  _preview = new BytesPreview;
  single->addWidget(_preview);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _cancel = new QPushButton(QStringLiteral("Отмена"));
  _cancel->setObjectName(QStringLiteral("macroCancel"));
  _cancel->setProperty("outlined", true);
  _cancel->setAutoDefault(false);
  _save = new QPushButton(QStringLiteral("Сохранить"));
  _save->setObjectName(QStringLiteral("macroSave"));
  _save->setAutoDefault(false);
  buttons->addWidget(_cancel);
  buttons->addWidget(_save);
  column->addLayout(buttons);

  _endingsSlide.setDuration(kSlideMs);
  _endingsSlide.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_endingsSlide, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { _endings->setMaximumHeight(value.toInt()); });
  connect(&_endingsSlide, &QVariantAnimation::finished, this,
          [this] { _endings->setVisible(_draft.mode == SendMode::text); });

  connect(_nameField, &QLineEdit::textChanged, this, &QuickCommandEditor::_rebuild);
  // The name's Enter moves on to the payload.
  connect(_nameField, &QLineEdit::returnPressed, _payloadField, [this] { _payloadField->setFocus(); });
  connect(_payloadField, &QPlainTextEdit::textChanged, this, [this] {
    _fitPayload();
    _rebuild();
  });
  connect(_textSegment, &QAbstractButton::toggled, this, [this](bool on) {
    if (on) _setMode(SendMode::text);
  });
  connect(_hexSegment, &QAbstractButton::toggled, this, [this](bool on) {
    if (on) _setMode(SendMode::hex);
  });
  connect(_cr, &QAbstractButton::toggled, this, &QuickCommandEditor::_rebuild);
  connect(_automation, &MacroAutomationSection::changed, this, &QuickCommandEditor::_rebuild);
  connect(_lf, &QAbstractButton::toggled, this, &QuickCommandEditor::_rebuild);
  connect(_save, &QPushButton::clicked, this, [this] {
    if (_valid) Q_EMIT saveRequested();
  });
  connect(_cancel, &QPushButton::clicked, this, &QuickCommandEditor::cancelRequested);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &QuickCommandEditor::_paint);

  // The starting mode, without the slide.
  (start.mode == SendMode::hex ? _hexSegment : _textSegment)->setChecked(true);
  _endingsSlide.stop();
  _endings->setVisible(start.mode == SendMode::text);
  _endings->setMaximumHeight(start.mode == SendMode::text ? kCheckRowHeightPx : 0);
  _paint();
  _rebuild();
  _nameField->setFocus();
}

void QuickCommandEditor::_setMode(SendMode mode) {
  const bool changed = mode != _draft.mode;
  // Stored before the calls below, because _fitPayload, _rebuild and the end of the slide all read
  // the mode from the draft.
  _draft.mode = mode;
  const bool hex = mode == SendMode::hex;
  _payloadCaption->setText(hex ? kHexCaption : kTextCaption);
  _payloadField->setAccessibleName(hex ? kHexCaption : kTextCaption);
  _payloadField->setPlaceholderText(hex ? kHexHint : kTextHint);
  // Must precede _fitPayload, which measures the line height with this font.
  _payloadField->setFont(hex ? AppTheme::monospaceFont(13) : font());
  if (changed) _slideEndings(!hex);
  _fitPayload();
  _rebuild();
}

void QuickCommandEditor::_slideEndings(bool shown) {
  // Setting the maximum height as it goes, a slide can be turned round midway: if it is stopped at
  // 20 while closing, the next one opens from 20 to 38.
  _endingsSlide.stop();
  // A closed row is hidden, so it has to be shown before it can grow. When closing, it stays
  // visible until the finished handler hides it.
  _endings->setVisible(true);
  // Capped at the row height, since a widget without a set maximum reports a huge one and most of
  // the slide would then show nothing.
  _endingsSlide.setStartValue(_endings->maximumHeight() > kCheckRowHeightPx ? kCheckRowHeightPx
                                                                           : _endings->maximumHeight());
  _endingsSlide.setEndValue(shown ? kCheckRowHeightPx : 0);
  _endingsSlide.start();
}

// Two to five lines in text mode, four to five in HEX mode; more scroll.
void QuickCommandEditor::_fitPayload() {
  const bool hex = _draft.mode == SendMode::hex;
  const int minLines = hex ? 4 : 2;
  constexpr int kMaxLines = 5;
  const QFontMetrics metrics(_payloadField->font());
  // The layout of a plain text edit reports its height in lines, not pixels, and wrapped lines
  // count too. A single line gives 2 in text mode and 4 in HEX mode; nine give 5, and the rest
  // scroll.
  const int lines = std::clamp(int(_payloadField->document()->documentLayout()->documentSize().height()), minLines,
                               kMaxLines);
  // With a document margin of 4 this is 22, so three lines of 17 pixels make a field 73 high.
  const int frame = int(2 * _payloadField->document()->documentMargin()) + 14;
  _payloadField->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

void QuickCommandEditor::_rebuild() {
  _draft.name = _nameField->text().trimmed().toStdString();
  _draft.payload = _payloadField->toPlainText().toStdString();
  _draft.appendCr = _cr->isChecked();
  _draft.appendLf = _lf->isChecked();
  _automation->apply(_draft);

  ByteArray bytes;
  _error.clear();
  try {
    bytes = SessionController::encodeMacro(_draft, _codec);
  } catch (const InputFormatError& error) {
    _error = QString::fromStdString(error.message());
  }
  _valid = _error.isEmpty() && !bytes.empty() && !_draft.name.empty();
  // A sequence sends its steps, not the payload: it needs a name and at least one step.
  if (_draft.isSequence()) _valid = !_draft.name.empty();
  _single->setVisible(_automation->kind() != MacroAutomationSection::sequence);

  _preview->setHeader(_draft.mode == SendMode::text ? QStringLiteral("НА ЛИНИЮ УЙДЁТ · ") + _encodingLabel
                                                    : QStringLiteral("НА ЛИНИЮ УЙДЁТ"));
  if (!_error.isEmpty()) _preview->showMessage(_error);
  else if (bytes.empty()) _preview->showMessage(QStringLiteral("Введите данные команды"));
  else _preview->showBytes(bytes);
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  _save->setEnabled(_valid);
}

// The palette colour and the icon's pixels are fixed when they are set, so unlike the widgets that
// read the theme while painting, these must be made again after each theme change.
void QuickCommandEditor::_paint() {
  const AppTheme& theme = ThemeFade::shared().theme();
  QPalette palette = _errorLabel->palette();
  palette.setColor(QPalette::WindowText, theme.palette().error);
  _errorLabel->setPalette(palette);
  _save->setIcon(glyphIcon(kCheckIcon, theme.scheme().onPrimary));
}

}  // namespace quorl
