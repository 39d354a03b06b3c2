#include "dialogs/frame_builder_dialog.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "dialogs/dialog_parts.h"
#include "dialogs/number_keypad.h"
#include "protocol/dav_catalog.h"
#include "protocol/dav_lens.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/role_color.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 940;
constexpr int kBodyHeightPx = 620;
constexpr int kCatalogueWidthPx = 290;
constexpr int kCaptionWidthPx = 150;
// A number field marked as a picker gets one button per value up to this many values; with more,
// it falls back to the keypad button.
constexpr int kPickerMaxValues = 24;
// Up to this many picker buttons share one row; from 7 on they are split into two.
constexpr int kPickerOneRowMax = 6;
// Used both as the label's width and as the limit for shortening its text, so the two must stay
// equal.
constexpr int kStatusWidthPx = 250;

const QString kIconConstruction = QStringLiteral("construction");
const QString kIconWarning = QStringLiteral("warning_amber");
const QString kIconInfo = QStringLiteral("info_outline");
const QString kIconDialpad = QStringLiteral("dialpad");
const QString kIconCheck = QStringLiteral("check_circle");
const QString kIconError = QStringLiteral("error_outline");

// A string_view need not end with a zero byte, so its length is passed along.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Pads to eight digits in upper case: 0x1a2b becomes 00001A2B.
QString hexId(std::uint32_t id) { return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper(); }

// One entry of the catalogue: the operation's title, a small warning sign at the right end when
// it has a warning; tinted with the primary colour and bold while it is the chosen one.
class CatalogueTile : public QAbstractButton {
 public:
  // The tile keeps a reference to the operation, which must outlive it. Whether it is selected is
  // asked through the callback at each paint instead of being stored, so moving the highlight
  // takes no more than update() on the tiles.
  CatalogueTile(const DavOperation& op, std::function<bool()> selected) : _op(op), _selected(std::move(selected)) {
    setText(qs(op.title));
    setAccessibleName(qs(op.title) + (op.warning ? QStringLiteral(" (осторожно)") : QString()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void enterEvent(QEnterEvent*) override { _hovered = true; update(); }
  void leaveEvent(QEvent*) override { _hovered = false; update(); }

  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = ThemeFade::shared().theme();
    const ColorScheme& s = theme.scheme();
    const bool selected = _selected();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(2, 1, -2, -1);
    if (selected || _hovered) {
      QColor tint = s.primary;
      // Selection outranks hovering: a chosen tile keeps the stronger tint while the pointer is
      // over it.
      tint.setAlphaF(selected ? 0.16 : 0.07);
      painter.setPen(Qt::NoPen);
      painter.setBrush(tint);
      painter.drawRoundedRect(face, 8, 8);
    }
    QRectF textRect = face.adjusted(10, 0, -8, 0);
    // Makes room for the sign at the right end. In a tile 280 px wide the text area runs from 12
    // to 270; the sign takes 254 to 270 and the text then ends at 250, which leaves a gap of 4 px.
    if (_op.warning) {
      Icons::paint(painter, QRectF(textRect.right() - 16, textRect.top(), 16, textRect.height()), kIconWarning,
                   theme.palette().warn, 14);
      textRect.setRight(textRect.right() - 20);
    }
    QFont font = this->font();
    font.setPixelSize(12);
    font.setBold(selected);
    painter.setFont(font);
    painter.setPen(selected ? s.primary : s.onSurface);
    // The title is shortened with the metrics of the font it is drawn in, because the bold form of
    // the selected tile is wider.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textRect.width())));
  }

 private:
  const DavOperation& _op;
  std::function<bool()> _selected;
  bool _hovered = false;
};

// A button of a choice or of a number picker; highlighted while it is the selected one, which a
// reader hears as checked.
class PickButton : public QAbstractButton {
 public:
  PickButton(const QString& label, bool square, const QString& name) : _square(square) {
    setCheckable(true);
    setText(label);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const QFont f = _font();
    const int textWidth = QFontMetrics(f).horizontalAdvance(label);
    if (square) {
      setFixedSize(std::max(32, textWidth + 12), 32);
    } else {
      setFixedHeight(32);
      setMinimumWidth(textWidth + 28);
    }
  }

  void setSelected(bool selected) {
    if (selected == _isSelected) return;
    _isSelected = selected;
    setChecked(selected);
    update();
  }
  bool isSelected() const { return _isSelected; }

 protected:
  // Selected is what the form holds, not what a press flips.
  void nextCheckState() override {}
  void enterEvent(QEnterEvent*) override { _hovered = true; update(); }
  void leaveEvent(QEvent*) override { _hovered = false; update(); }

  void paintEvent(QPaintEvent*) override {
    const ColorScheme& s = ThemeFade::shared().theme().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = s.surfaceContainerHigh;
    if (_isSelected) fill = lerpColor(s.surfaceContainerHigh, s.primary, 0.22);
    else if (_hovered) fill = lerpColor(s.surfaceContainerHigh, s.primary, 0.08);
    painter.setPen(QPen(_isSelected ? s.primary : s.outlineVariant, _isSelected ? 1.5 : 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 8, 8);
    QFont f = _font();
    f.setBold(_isSelected);
    painter.setFont(f);
    painter.setPen(_isSelected ? s.primary : s.onSurface);
    painter.drawText(face, Qt::AlignCenter, text());
  }

 private:
  // Shared by the constructor, which measures with it, and paintEvent, which draws with it. A
  // change made in one place alone would let labels outgrow their buttons.
  QFont _font() const {
    QFont f = _square ? AppTheme::monospaceFont(13) : font();
    if (!_square) f.setPixelSize(12);
    return f;
  }

  bool _square;
  bool _isSelected = false;
  bool _hovered = false;
};

// A remark under or above the parameters: a sign and the text in one colour.
QWidget* callout(const QString& icon, const QString& text, const QColor& color, const QString& name) {
  auto* box = new QFrame;
  box->setObjectName(name);
  QColor tint = color;
  tint.setAlphaF(0.08);
  QColor border = color;
  border.setAlphaF(0.4);
  // The colours carry an alpha value, so they are written as #AARRGGBB; plain name() would drop it
  // and make the fill opaque. An alpha of 0.08 becomes 14 in hexadecimal and 0.4 becomes 66.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                         .arg(name, tint.name(QColor::HexArgb), border.name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  auto* sign = glyphLabel(icon, color, 18);
  // Read by what it stands for, not by the icon's ligature.
  sign->setAccessibleName(icon == kIconWarning ? QStringLiteral("Осторожно") : QStringLiteral("Примечание"));
  row->addWidget(sign, 0, Qt::AlignTop);
  auto* label = textLabel(text, 12);
  label->setWordWrap(true);
  label->setAccessibleName(text);
  setTextColor(label, color);
  row->addWidget(label, 1);
  return box;
}

QLabel* helpLine(const QString& text) {
  auto* help = textLabel(text, 11);
  help->setWordWrap(true);
  setTextColor(help, ThemeFade::shared().theme().scheme().onSurfaceVariant);
  return help;
}

// Auto-default is off, so Enter in the window doesn't trigger an action such as sending through a
// button the dialog picked by itself.
QPushButton* actionButton(const QString& text, const QString& name, bool outlined) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  if (outlined) button->setProperty("outlined", true);
  return button;
}

}  // namespace

// _id is fetched by calling _nextId, so _nextId must be declared before _id in the class: members
// are initialised in declaration order. The catalogue must hold at least one operation, since the
// first one is selected at the start.
FrameBuilderDialog::FrameBuilderDialog(QWidget* parent, DavNextId nextId, DavHandOver onResult)
    : ModalFrame(parent),
      _nextId(std::move(nextId)),
      _onResult(std::move(onResult)),
      _op(&DavCatalog::operations().front()),
      _id(_nextId()) {
  setObjectName(QStringLiteral("frameBuilder"));
  setWindowTitle(QStringLiteral("Конструктор кадра DAV"));
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& s = theme.scheme();

  auto* body = new QWidget;
  body->setFixedSize(kBodyWidthPx, kBodyHeightPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  QLabel* headerIcon = glyphLabel(kIconConstruction, s.primary, 26);
  headerIcon->setAccessibleName(QStringLiteral("Конструктор кадра DAV"));
  header->addWidget(headerIcon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(textLabel(QStringLiteral("Конструктор кадра DAV"), 17, true));
  auto* subtitle = textLabel(QStringLiteral("Выберите команду и параметры — заголовок, длину и CRC посчитает сам"), 12);
  setTextColor(subtitle, s.onSurfaceVariant);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  column->addLayout(header);

  // Catalogue and parameters.
  auto* middle = new QHBoxLayout;
  middle->setSpacing(12);
  auto* catalogue = new QScrollArea;
  catalogue->setObjectName(QStringLiteral("builderCatalogue"));
  catalogue->setAccessibleName(QStringLiteral("Каталог команд"));
  catalogue->setFixedWidth(kCatalogueWidthPx);
  catalogue->setWidgetResizable(true);
  catalogue->setFrameShape(QFrame::NoFrame);
  catalogue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 6, 0);
  listColumn->setSpacing(0);
  for (std::string_view group : DavCatalog::groups()) {
    auto* heading = textLabel(qs(group).toUpper(), 11, true);
    heading->setContentsMargins(10, 10, 0, 4);
    setTextColor(heading, s.onSurfaceVariant);
    listColumn->addWidget(heading);
    // Tiles and handlers keep the operation's address, and the selection is decided by comparing
    // addresses. The pointers from the catalogue must therefore stay valid and unchanged as long
    // as this window exists.
    for (const DavOperation* op : DavCatalog::inGroup(group)) {
      auto* tile = new CatalogueTile(*op, [this, op] { return _op == op; });
      connect(tile, &QAbstractButton::clicked, this, [this, op] { pick(*op); });
      _tiles.emplace_back(op, tile);
      listColumn->addWidget(tile);
    }
  }
  listColumn->addStretch(1);
  catalogue->setWidget(list);
  middle->addWidget(catalogue);

  _parameters = new QScrollArea;
  _parameters->setObjectName(QStringLiteral("builderParameters"));
  _parameters->setAccessibleName(QStringLiteral("Параметры"));
  _parameters->setWidgetResizable(true);
  _parameters->setFrameShape(QFrame::NoFrame);
  _parameters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this the viewport and the parameter host could paint backgrounds of their own over the
  // panel. The host is matched by the object name that _buildParameters sets, so both must change
  // together.
  _parameters->setStyleSheet(QStringLiteral("QScrollArea#builderParameters, QWidget#qt_scrollarea_viewport, "
                                            "QWidget#builderParametersHost { background: transparent; }"));
  middle->addWidget(_parameters, 1);
  column->addLayout(middle, 1);

  // Preview.
  auto* preview = new QFrame;
  preview->setObjectName(QStringLiteral("builderPreview"));
  preview->setStyleSheet(QStringLiteral("QFrame#builderPreview { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(theme.palette().background.name(), s.outlineVariant.name()));
  auto* previewColumn = new QVBoxLayout(preview);
  previewColumn->setContentsMargins(14, 10, 14, 10);
  previewColumn->setSpacing(4);
  _summary = new QLabel;
  _summary->setObjectName(QStringLiteral("builderSummary"));
  QFont summaryFont = AppTheme::monospaceFont(13);
  summaryFont.setBold(true);
  _summary->setFont(summaryFont);
  setTextColor(_summary, theme.palette().tx);
  _bytes = new QLabel;
  _bytes->setObjectName(QStringLiteral("builderBytes"));
  _bytes->setAccessibleName(QStringLiteral("Байты кадра"));
  _bytes->setFont(AppTheme::monospaceFont(15));
  // The bytes are set as HTML with one coloured span each, so the format is fixed instead of being
  // detected from the text.
  _bytes->setTextFormat(Qt::RichText);
  _bytes->setWordWrap(true);
  _bytes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _count = textLabel(QString(), 11);
  _count->setObjectName(QStringLiteral("builderByteCount"));
  setTextColor(_count, s.onSurfaceVariant);
  _invalid = textLabel(QStringLiteral("Поправьте значения — кадр не собран"), 13, true);
  _invalid->setObjectName(QStringLiteral("builderInvalid"));
  setTextColor(_invalid, theme.palette().warn);
  previewColumn->addWidget(_summary);
  previewColumn->addWidget(_bytes);
  previewColumn->addWidget(_count);
  previewColumn->addWidget(_invalid);
  column->addWidget(preview);

  // Actions.
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  _idLabel = new QLabel;
  _idLabel->setObjectName(QStringLiteral("builderFrameId"));
  _idLabel->setFont(AppTheme::monospaceFont(12));
  setTextColor(_idLabel, s.onSurfaceVariant);
  actions->addWidget(_idLabel);
  actions->addSpacing(10);
  _statusIcon = new QLabel;
  _statusIcon->setFont(Icons::font(16));
  _statusText = textLabel(QString(), 12);
  _statusText->setObjectName(QStringLiteral("builderStatus"));
  // A fixed width keeps the rest of the row in place as status messages come and go.
  _statusText->setFixedWidth(kStatusWidthPx);
  actions->addWidget(_statusIcon);
  actions->addWidget(_statusText);
  actions->addStretch(1);
  auto* close = actionButton(QStringLiteral("Закрыть"), QStringLiteral("builderClose"), true);
  _insert = actionButton(QStringLiteral("Вставить в строку"), QStringLiteral("builderInsert"), true);
  _send = actionButton(QStringLiteral("Сгенерировать и отправить"), QStringLiteral("builderSend"), false);
  _send->setIcon(glyphIcon(Icons::kSend, s.onPrimary));
  actions->addWidget(close);
  actions->addWidget(_insert);
  actions->addWidget(_send);
  column->addLayout(actions);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(_insert, &QPushButton::clicked, this, [this] { _hand(false); });
  connect(_send, &QPushButton::clicked, this, [this] { _hand(true); });

  auto* panel = new GlowPanel(body, theme.palette().accent, 0.4);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  // The order matters: the refreshers made along with the editors read the lists that _resetFields
  // fills, and the editors show no values or selection until _changed has run those refreshers.
  _resetFields();
  _buildParameters();
  _changed();
}

// Returns nothing when davFormValues can't turn the current texts and choices into values. The
// preview, the buttons and the hand-over all rely on this one test, so they agree on whether the
// form is ready.
std::optional<std::vector<std::uint8_t>> FrameBuilderDialog::frame() const {
  const auto values = davFormValues(*_op, _texts, _choices);
  if (!values) return std::nullopt;
  return buildDavOperationFrame(*_op, _id, *values);
}

// Switches the form to another operation. Values typed for the previous one are dropped and so is
// the status message, but the frame ID stays, because no frame has been handed over yet. The tiles
// need a repaint since they look up the selection while painting.
void FrameBuilderDialog::pick(const DavOperation& op) {
  _op = &op;
  _resetFields();
  _status.reset();
  _failed = false;
  for (const auto& [tileOp, tile] : _tiles) tile->update();
  _buildParameters();
  _changed();
}

void FrameBuilderDialog::setFieldText(int field, const QString& text) {
  // The text is stored without a check, so it may be unparsable or out of range; the editors show
  // that through their refreshers. at() throws for an index outside the current operation's
  // fields.
  _texts.at(std::size_t(field)) = text.toStdString();
  _status.reset();
  _changed();
}

void FrameBuilderDialog::setChoice(int field, std::int64_t value) {
  _choices.at(std::size_t(field)) = value;
  // A message about the previous hand-over no longer fits the altered form, so it is removed
  // before the refresh.
  _status.reset();
  _changed();
}

QAbstractButton* FrameBuilderDialog::tile(const DavOperation& op) const {
  // Compares addresses, so it takes the catalogue's own object; an equal copy yields null.
  for (const auto& [tileOp, tile] : _tiles)
    if (tileOp == &op) return tile;
  return nullptr;
}

void FrameBuilderDialog::_resetFields() {
  _texts.clear();
  _choices.clear();
  // Both lists get an element for each field whatever its kind, so one field index fits both. An
  // initial value of 5 is stored as the text "5" and as the number 5.
  for (const DavField& field : _op->fields) {
    _texts.push_back(std::to_string(field.initial));
    _choices.push_back(field.initial);
  }
}

void FrameBuilderDialog::_buildParameters() {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& s = theme.scheme();
  // The old refreshers hold raw pointers to editors that setWidget deletes at the end of this
  // method. They must be gone before _changed runs again, and the new editors add theirs during
  // the loop below.
  _refreshers.clear();
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("builderParametersHost"));
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(4, 4, 10, 4);
  column->setSpacing(10);

  auto* titleRow = new QHBoxLayout;
  auto* title = textLabel(qs(_op->title), 15, true);
  title->setObjectName(QStringLiteral("builderOpTitle"));
  title->setWordWrap(true);
  titleRow->addWidget(title, 1);
  auto* label = new QLabel(QString::fromStdString(_op->label()));
  label->setObjectName(QStringLiteral("builderOpLabel"));
  label->setFont(AppTheme::monospaceFont(13));
  setTextColor(label, s.onSurfaceVariant);
  titleRow->addWidget(label, 0, Qt::AlignTop);
  column->addLayout(titleRow);

  if (_op->warning) {
    column->addWidget(callout(kIconWarning, qs(*_op->warning), theme.palette().warn, QStringLiteral("builderWarning")));
  }
  if (_op->fields.empty()) {
    auto* none = textLabel(QStringLiteral("Параметров нет — команда идёт с пустыми данными."), 12);
    setTextColor(none, s.onSurfaceVariant);
    column->addWidget(none);
  }
  // The loop index is the field's position and thereby its key in _texts and _choices; it is also
  // part of the editors' object names.
  for (int i = 0; i < int(_op->fields.size()); ++i) {
    const DavField& field = _op->fields[std::size_t(i)];
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* caption = textLabel(qs(field.label), 12, true);
    caption->setFixedWidth(kCaptionWidthPx);
    caption->setWordWrap(true);
    row->addWidget(caption, 0, Qt::AlignTop);
    row->addWidget(_fieldEditor(i), 1);
    column->addLayout(row);
  }
  if (_op->note) {
    column->addWidget(callout(kIconInfo, qs(*_op->note), s.onSurfaceVariant, QStringLiteral("builderNote")));
  }
  column->addStretch(1);
  _parameters->setWidget(host);  // deletes the previous operation's editors
}

QWidget* FrameBuilderDialog::_fieldEditor(int index) {
  const DavField& field = _op->fields[std::size_t(index)];
  QWidget* editor = nullptr;
  std::optional<QString> help = field.hint ? std::optional<QString>(qs(*field.hint)) : std::nullopt;
  switch (field.kind) {
    // A fixed field is display only: it has no refresher and changes neither list, so its label is
    // filled once. Its own text, if there is one, takes precedence over the number.
    case DavFieldKind::fixed: {
      auto* text = new QLabel(field.fixedText ? qs(*field.fixedText) : QString::number(field.initial));
      text->setObjectName(QStringLiteral("builderFixed-%1").arg(index));
      text->setAccessibleName(qs(field.label));
      text->setFont(AppTheme::monospaceFont(13));
      text->setMinimumHeight(28);
      editor = text;
      break;
    }
    case DavFieldKind::choice:
      editor = _choiceEditor(index);
      break;
    case DavFieldKind::level:
      editor = _levelEditor(index);
      break;
    case DavFieldKind::number:
      // Both ends count, hence the + 1: a picker field from 0 to 23 has 24 values and gets
      // buttons, while one from 0 to 24 has 25 and gets the keypad button.
      if (field.picker && field.max - field.min + 1 <= kPickerMaxValues) {
        editor = _pickerEditor(index);
      } else {
        editor = _numberEditor(index);
        // The permitted range appears as help just where the field has no hint of its own.
        if (!help) help = QStringLiteral("от %1 до %2").arg(field.min).arg(field.max);
      }
      break;
  }
  // Without help text the bare editor is returned; otherwise a box holds the editor with the help
  // line under it. The caller puts either into the row in the same way.
  if (!help) return editor;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(editor);
  column->addWidget(helpLine(*help));
  return box;
}

QWidget* FrameBuilderDialog::_choiceEditor(int index) {
  const DavField& field = _op->fields[std::size_t(index)];
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  std::vector<std::pair<std::int64_t, PickButton*>> buttons;
  for (const DavChoice& choice : field.choices) {
    // The accessible name includes the field's label, because the choice's text alone wouldn't
    // tell which field it belongs to.
    auto* button = new PickButton(qs(choice.label), false, qs(field.label) + QStringLiteral(": ") + qs(choice.label));
    button->setObjectName(QStringLiteral("builderChoice-%1-%2").arg(index).arg(choice.value));
    const std::int64_t value = choice.value;
    connect(button, &QAbstractButton::clicked, this, [this, index, value] { setChoice(index, value); });
    buttons.emplace_back(value, button);
    row->addWidget(button);
  }
  row->addStretch(1);
  // Captures the button list by value, since the local vector ends with this method. The buttons
  // it points to belong to the box, so this refresher mustn't be called after the box is deleted.
  _refreshers.push_back([this, index, buttons] {
    for (const auto& [value, button] : buttons) button->setSelected(_choices[std::size_t(index)] == value);
  });
  return box;
}

QWidget* FrameBuilderDialog::_pickerEditor(int index) {
  const DavField& field = _op->fields[std::size_t(index)];
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  const int count = field.max - field.min + 1;
  // Rounds up so that the first row takes the extra button: 7 values give 4 and 3, 16 give 8 and
  // 8, while 6 stay in one row.
  const int firstLine = count > kPickerOneRowMax ? (count + 1) / 2 : count;
  std::vector<std::pair<int, PickButton*>> buttons;
  for (int n = field.min; n <= field.max; ++n) {
    const int position = n - field.min;
    auto* button = new PickButton(QString::number(n), true, qs(field.label) + QLatin1Char(' ') + QString::number(n));
    button->setObjectName(QStringLiteral("builderPick-%1-%2").arg(index).arg(n));
    connect(button, &QAbstractButton::clicked, this, [this, index, n] { setFieldText(index, QString::number(n)); });
    // Example with 7 values and a first row of 4: position 3 goes to row 0, column 3, and position
    // 5 goes to row 1, column 1.
    grid->addWidget(button, position < firstLine ? 0 : 1, position < firstLine ? position : position - firstLine);
    buttons.emplace_back(n, button);
  }
  // The buttons occupy columns 0 to firstLine - 1; the empty column after them takes the spare
  // width and keeps them together at the left.
  grid->setColumnStretch(firstLine, 1);
  _refreshers.push_back([this, index, buttons] {
    // Compares numbers rather than texts. If the text can't be parsed, no button is highlighted.
    const auto current = parseDavInteger(_texts[std::size_t(index)]);
    for (const auto& [n, button] : buttons) button->setSelected(current && *current == n);
  });
  return box;
}

QWidget* FrameBuilderDialog::_levelEditor(int index) {
  const DavField& field = _op->fields[std::size_t(index)];
  const ColorScheme& s = ThemeFade::shared().theme().scheme();
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* low = new QLabel(QString::number(field.min));
  low->setFont(AppTheme::monospaceFont(11));
  setTextColor(low, s.onSurfaceVariant);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("builderSlider-%1").arg(index));
  slider->setAccessibleName(qs(field.label));
  slider->setRange(field.min, field.max);
  slider->setSingleStep(1);
  slider->setPageStep(std::max(1, (field.max - field.min) / 10));
  auto* high = new QLabel(QString::number(field.max));
  high->setFont(AppTheme::monospaceFont(11));
  setTextColor(high, s.onSurfaceVariant);
  auto* value = new QPushButton;
  value->setObjectName(QStringLiteral("builderLevelValue-%1").arg(index));
  value->setAccessibleName(qs(field.label) + QStringLiteral(": ввести число"));
  value->setProperty("outlined", true);
  value->setAutoDefault(false);
  value->setFont(AppTheme::monospaceFont(13));
  value->setFixedWidth(72);
  row->addWidget(low);
  row->addWidget(slider, 1);
  row->addWidget(high);
  row->addWidget(value);
  connect(slider, &QSlider::valueChanged, this, [this, index, slider](int v) {
    if (parseDavInteger(_texts[std::size_t(index)]) == std::optional<std::int64_t>(v)) return;
    if (slider->isSliderDown()) QToolTip::showText(QCursor::pos(), QString::number(v), slider);
    setFieldText(index, QString::number(v));
  });
  connect(value, &QPushButton::clicked, this, [this, index] { _keypad(index); });
  _refreshers.push_back([this, index, slider, value, field] {
    const auto current = parseDavInteger(_texts[std::size_t(index)]);
    const std::int64_t position = current ? std::clamp<std::int64_t>(*current, field.min, field.max) : field.initial;
    const QSignalBlocker quiet(slider);
    slider->setValue(int(position));
    value->setText(current ? QString::number(*current) : QStringLiteral("—"));
    value->setAccessibleName(qs(field.label) + QStringLiteral(": ") + value->text() + QStringLiteral(", ввести число"));
  });
  return box;
}

QWidget* FrameBuilderDialog::_numberEditor(int index) {
  const DavField& field = _op->fields[std::size_t(index)];
  auto* box = new QPushButton;
  box->setObjectName(QStringLiteral("builderNumber-%1").arg(index));
  box->setAccessibleName(qs(field.label));
  box->setAutoDefault(false);
  box->setFont(AppTheme::monospaceFont(14));
  box->setFixedWidth(200);
  box->setLayoutDirection(Qt::RightToLeft);  // the dial-pad sign at the right end
  connect(box, &QPushButton::clicked, this, [this, index] { _keypad(index); });
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(box);
  row->addStretch(1);
  _refreshers.push_back([this, index, box, field] {
    const AppTheme& theme = ThemeFade::shared().theme();
    const std::string& text = _texts[std::size_t(index)];
    const auto current = parseDavInteger(text);
    const bool good = current && *current >= field.min && *current <= field.max;
    const QColor color = good ? theme.scheme().onSurface : theme.palette().error;
    box->setText(text.empty() ? QStringLiteral("—") : QString::fromStdString(text));
    box->setAccessibleName(qs(field.label) + QStringLiteral(": ") + box->text());
    box->setIcon(glyphIcon(kIconDialpad, good ? theme.scheme().onSurfaceVariant : theme.palette().error));
    box->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; "
                                      "padding: 6px 12px; text-align: left; font-weight: 400; }")
                           .arg(theme.scheme().surfaceContainerHighest.name(), color.name(),
                                good ? theme.scheme().outline.name() : theme.palette().error.name()));
  });
  return holder;
}

// Every change of the form's state ends here. Each part reads the state itself and takes nothing
// from the others.
void FrameBuilderDialog::_changed() {
  for (const auto& refresh : _refreshers) refresh();
  _refreshPreview();
  _refreshActions();
}

void FrameBuilderDialog::_refreshPreview() {
  const AppTheme& theme = ThemeFade::shared().theme();
  const auto built = frame();
  // Hidden first and shown again at the end only if the frame was decoded, so a summary of earlier
  // bytes can't remain beside new ones.
  _summary->setVisible(false);
  _bytes->setVisible(bool(built));
  _count->setVisible(bool(built));
  _invalid->setVisible(!built);
  if (!built) {
    _bytes->clear();
    return;
  }
  // The built bytes are read back by a lens made just for this call, so nothing from an earlier
  // preview can mix in.
  DavLens lens(true);
  const std::vector<ProtocolFrame> frames = lens.feed(*built);
  // Exactly one frame without a problem is needed for colours and summary. Otherwise the bytes
  // still appear, in the ordinary text colour and without a summary.
  const bool decoded = frames.size() == 1 && !frames.front().problem();
  QString html;
  QString plain;
  for (std::size_t i = 0; i < built->size(); ++i) {
    const QString hex = QStringLiteral("%1").arg((*built)[i], 2, 16, QLatin1Char('0')).toUpper();
    QColor color = theme.scheme().onSurface;
    if (decoded) {
      for (const FieldSpan& span : frames.front().segments()) {
        // A span covers start up to, but not including, start + length: start 4 with length 2
        // colours bytes 4 and 5. If spans overlap, the first match decides.
        if (int(i) >= span.start && int(i) < span.start + span.length) {
          color = roleColor(span.role, theme);
          break;
        }
      }
    }
    if (i) {
      html += QLatin1Char(' ');
      plain += QLatin1Char(' ');
    }
    // The same bytes are collected twice: html carries the colours, while plain has no markup and
    // serves as the accessible description. A byte of 10 appears as 0A in both.
    html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), hex);
    plain += hex;
  }
  if (decoded) {
    _summary->setText(QString::fromStdString(frames.front().summary()));
    _summary->setVisible(true);
  }
  _bytes->setText(html);
  _bytes->setAccessibleDescription(plain);
  _count->setText(QStringLiteral("%1 байт").arg(built->size()));
}

void FrameBuilderDialog::_refreshActions() {
  const AppTheme& theme = ThemeFade::shared().theme();
  // Insert and send need a complete frame and no hand-over in progress; a second press could
  // otherwise hand over the same frame ID again.
  const bool ready = frame().has_value() && !_busy;
  _insert->setEnabled(ready);
  _send->setEnabled(ready);
  _idLabel->setText(QStringLiteral("ID кадра 0x") + hexId(_id));
  if (!_status) {
    _statusIcon->clear();
    _statusText->clear();
    _statusText->setAccessibleName(QString());
    return;
  }
  const QColor color = _failed ? theme.palette().error : theme.palette().ok;
  _statusIcon->setText(_failed ? kIconError : kIconCheck);
  _statusIcon->setAccessibleName(_failed ? QStringLiteral("Ошибка") : QStringLiteral("Готово"));
  setTextColor(_statusIcon, color);
  setTextColor(_statusText, color);
  // The visible text is cut to the label's width, so the full message is kept in the tooltip and
  // the accessible name.
  _statusText->setText(_statusText->fontMetrics().elidedText(*_status, Qt::ElideRight, kStatusWidthPx));
  _statusText->setAccessibleName(*_status);
  _statusText->setToolTip(*_status);
}

QCoro::Task<> FrameBuilderDialog::_keypad(int index) {
  const DavField& field = _op->fields[std::size_t(index)];
  // index belongs to this operation's field list, so the operation is remembered and compared once
  // the keypad has closed. After a switch the same index could mean another field or none at all.
  const DavOperation* op = _op;
  const auto current = parseDavInteger(_texts[std::size_t(index)]);
  QPointer<FrameBuilderDialog> self(this);
  // Over the main window rather than over this one: a dimmed translucent dialog would show the
  // dimming as a box around its rounded panel.
  QWidget* over = parentWidget() ? parentWidget() : this;
  // If the stored text can't be parsed, the keypad starts from the field's initial value.
  const auto chosen = co_await showNumberKeypad(over, qs(field.label), current ? *current : field.initial, field.min,
                                                field.max);
  // self is tested first because _op is a member of a window that may be gone. An empty result
  // leaves the field as it was.
  if (!self || !chosen || _op != op) co_return;
  setFieldText(index, QString::number(*chosen));
}

QCoro::Task<> FrameBuilderDialog::_hand(bool send) {
  const auto built = frame();
  // The busy flag is also checked here and set before the co_await, so a second call made while
  // the first one waits ends at once.
  if (!built || _busy) co_return;
  _busy = true;
  // Disables the two buttons now; the fields and the frame stay the same, so the preview needs no
  // update.
  _refreshActions();
  QPointer<FrameBuilderDialog> self(this);
  const std::size_t size = built->size();
  // The hand-over is copied into this frame: it stays alive when the window closes meanwhile.
  const DavHandOver handOver = _onResult;
  // Named rather than a temporary inside the co_await: g++ 12 destroys such a temporary twice.
  DavBuildResult result{*built, send};
  const std::optional<QString> error = co_await handOver(std::move(result));
  // After the wait the window may be deleted, or closed but not yet deleted; in both cases there
  // is nothing left to update. The test of self must come before isVisible(), which needs a live
  // object.
  if (!self || !isVisible()) co_return;
  _busy = false;
  _failed = error.has_value();
  if (error) {
    _status = *error;
  } else {
    _status = (send ? QStringLiteral("Отправлено · ") : QStringLiteral("В строке отправки · ")) +
              QStringLiteral("%1 байт").arg(size);
    // A new ID is taken only after success. After an error the old one remains, so another attempt
    // uses the same frame ID.
    _id = _nextId();
  }
  // A full refresh rather than just the action row, because the frame is built with the ID and its
  // bytes may differ now.
  _changed();
}

QCoro::Task<> showDavBuilder(QWidget* parent, DavNextId nextId, DavHandOver onResult) {
  auto* dialog = new FrameBuilderDialog(parent, std::move(nextId), std::move(onResult));
  co_await dialog->run();
}

QCoro::Task<> showFrameBuilder(QWidget* parent, SessionController& session, DavHandOver onResult) {
  QPointer<SessionController> guard(&session);
  // A session closed while the window is open hands out no more IDs: the last one repeats.
  auto last = std::make_shared<std::uint32_t>(0);
  // The pointer is tested at each call, since the session can end while the window is open. last
  // is held through a shared pointer, so copies of this function share one remembered value; it is
  // 0 until a session has supplied an ID.
  DavNextId nextId = [guard, last] {
    if (guard) *last = guard->nextFrameId();
    return *last;
  };
  // A named task: g++ 12 destroys the temporaries of a co_await expression twice.
  QCoro::Task<> window = showDavBuilder(parent, std::move(nextId), std::move(onResult));
  co_await window;
}

}  // namespace quorl
