/*
 * Builds the row of controls above a session's output and keeps it in step with that session. A
 * click on a view control runs `_change`, which edits a copy of the display settings, hands it to
 * the session, saves, and lets `_follow` read the result back into the controls. The pause and the
 * recording keep their state in objects of their own, so each has its own follow method. `_fit`
 * runs after a settings change or a resize and chooses between the normal and the narrow form. The
 * session is held by a guarded pointer, and the methods that use it after construction return
 * early once it is gone.
 */
#include "screens/display_bar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <cmath>

#include "models/view_settings.h"
#include "providers/app_state.h"
#include "screens/bar_icons.h"
#include "screens/bar_select.h"
#include "screens/bar_separator.h"
#include "screens/mode_segments.h"
#include "screens/protocol_legend.h"
#include "screens/recording_file_prompt.h"
#include "session/output_pause.h"
#include "session/session_controller.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr int kInsetPx = 6;  // around the rounded bar
constexpr int kSpacingPx = 4;
constexpr int kScrollBarPx = 6;
constexpr int kCompactSpacingPx = 2;
constexpr int kButtonPaddingPx = 6;
constexpr int kCompactButtonPaddingPx = 2;
constexpr qreal kCornerPx = 12;
constexpr qreal kFillOpacity = 0.55;
constexpr int kLegendGapPx = 4;

// The option's number is the enum value itself, which lets the callbacks of the selects cast it
// straight back. The label's length is passed explicitly, so the label needs no terminating zero.
template <class E>
QVector<BarSelect::Option> optionsOf() {
  QVector<BarSelect::Option> options;
  for (E value : enumValues<E>()) {
    const auto label = enumLabel(value);
    options.append({static_cast<int>(value), QString::fromUtf8(label.data(), qsizetype(label.size()))});
  }
  return options;
}

// Leaves the action and the toggle role to the caller, because the two font size buttons share
// this helper without being toggles.
GlowIconButton* toggleButton(const QString& icon, const QString& tooltip, const char* name) {
  auto* button = new GlowIconButton(icon, tooltip);
  button->setObjectName(QLatin1String(name));
  button->setGlyphSize(18);
  button->setPaddingPx(kButtonPaddingPx);
  return button;
}
}  // namespace

// The session must not be null here: its id and settings are read at once. The controls are
// created before the first `_follow`, which writes to them without checking.
DisplayBar::DisplayBar(SessionController* session, AppState& app, QWidget* parent)
    : QWidget(parent), _session(session), _app(app) {
  setObjectName(QStringLiteral("display-") + QString::fromStdString(session->id()));
  // Only the starting height; `_fit` sets it again whenever it decides whether the scroll bar is
  // needed.
  setFixedHeight(kHeightPx);
  const DisplaySettings& display = session->display();

  auto* strip = _strip = new QWidget;
  strip->setObjectName(QStringLiteral("displayControls"));
  strip->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(kSpacingPx);

  // The callback captures the chosen mode and not the `display` reference above, so each click
  // edits the settings as they are at that moment.
  _modes = new ModeSegments(display.viewMode, [this](ViewMode mode) {
    _change([mode](DisplaySettings& d) { d.viewMode = mode; });
  });
  row->addWidget(_modes);

  _legendButton = toggleButton(BarIcons::kPalette, QStringLiteral("Разбор кадра DAV: что каким цветом"), "legendButton");
  _legendButton->setAttribute(Qt::WA_NoMouseReplay);  // the click that closes the legend does not reopen it
  _legendButton->setAction([this] { toggleLegend(); });
  _legendButton->setToggle(true);
  row->addWidget(_legendButton);

  _encodingSeparator = new BarSeparator;
  row->addWidget(_encodingSeparator);
  _encoding = new BarSelect(BarIcons::kTranslate,
                            QStringLiteral("Кодировка. Как байты превращаются в текст и обратно — одна на обе стороны.\n"
                                           "ASCII читает строго по одному байту на символ."),
                            optionsOf<TextEncoding>(), static_cast<int>(display.encoding), [this](int value) {
                              // The cast is valid because the select was filled by `optionsOf`
                              // from this same enum.
                              _change([value](DisplaySettings& d) { d.encoding = static_cast<TextEncoding>(value); });
                            });
  _encoding->setObjectName(QStringLiteral("encodingSelect"));
  row->addWidget(_encoding);

  row->addWidget(new BarSeparator);
  _newline = new BarSelect(BarIcons::kReturnKey,
                           QStringLiteral("Конец строки при разборе. Какая последовательность считается переводом "
                                          "строки во входящем потоке."),
                           optionsOf<NewlineMode>(), static_cast<int>(display.newlineMode), [this](int value) {
                             _change([value](DisplaySettings& d) { d.newlineMode = static_cast<NewlineMode>(value); });
                           });
  _newline->setObjectName(QStringLiteral("newlineSelect"));
  row->addWidget(_newline);

  row->addWidget(new BarSeparator);
  // These three toggles are created here but join the row only after the font size controls, next
  // to the pause button.
  _timestamps = toggleButton(BarIcons::kClock, QStringLiteral("Метки времени"), "timestampsButton");
  // Flips the value stored in the session, not the look of the button; `_follow` then shows the
  // outcome.
  _timestamps->setAction([this] { _change([](DisplaySettings& d) { d.showTimestamps = !d.showTimestamps; }); });
  _sent = toggleButton(BarIcons::kSentArrow, QStringLiteral("Показывать отправленное"), "sentButton");
  _sent->setAction([this] { _change([](DisplaySettings& d) { d.showTx = !d.showTx; }); });
  _autoscroll = toggleButton(BarIcons::kAlignBottom,
                             QStringLiteral("Прокручивать за данными.\n"
                                            "Выключите, чтобы вывод не убегал вниз, пока вы читаете."),
                             "autoscrollButton");
  _autoscroll->setAction([this] { _change([](DisplaySettings& d) { d.autoscroll = !d.autoscroll; }); });
  for (GlowIconButton* toggle : {_timestamps, _sent, _autoscroll}) toggle->setToggle(true);

  row->addWidget(new BarSeparator);
  // Neither size button gets an action here: `_follow` gives or removes it depending on the
  // current size.
  _smaller = toggleButton(BarIcons::kSmallerText, QStringLiteral("Мельче"), "smallerButton");
  _larger = toggleButton(BarIcons::kLargerText, QStringLiteral("Крупнее"), "largerButton");
  _fontSize = new QLabel;
  _fontSize->setObjectName(QStringLiteral("fontSizeLabel"));
  _fontSize->setFont(AppTheme::monospaceFont(13));
  _fontSize->setAlignment(Qt::AlignCenter);
  // Reserves three digits, more than sizes from 10 to 22 need, so the neighbouring buttons stay
  // put when the number changes.
  _fontSize->setMinimumWidth(QFontMetrics(_fontSize->font()).horizontalAdvance(QStringLiteral("000")));
  row->addWidget(_smaller);
  row->addWidget(_fontSize);
  row->addWidget(_larger);

  _pause = toggleButton(BarIcons::kPause,
                        QStringLiteral("Пауза вывода (Pause, Ctrl+Shift+P).\n"
                                       "Вывод стоит, данные принимаются, считаются и записываются."),
                        "pauseButton");
  _pause->setToggle(true);  // heard as a toggle, with its state
  OutputPause& pause = OutputPause::of(*session);
  // Looks the pause up again at click time through the guarded session pointer. Capturing the
  // local `pause` reference instead would leave nothing to check once the session is gone.
  _pause->setAction([this] {
    if (_session) OutputPause::of(*_session).toggle();
  });
  row->addWidget(_timestamps);
  row->addWidget(_sent);
  row->addWidget(_autoscroll);
  row->addWidget(_pause);
  // The button follows the signal, so it also shows a pause that was switched somewhere other than
  // on this button.
  connect(&pause, &OutputPause::changed, this, &DisplayBar::_followPause);

  auto* recordSeparator = new BarSeparator;
  row->addWidget(recordSeparator);
  _record = toggleButton(BarIcons::kRecord, QStringLiteral("Записывать в файл"), "recordButton");
  _record->setAction([this] { toggleRecording(); });
  _record->setToggle(true);
  row->addWidget(_record);
  // A tab that shows a recording has no link traffic to record.
  recordSeparator->setVisible(!session->readOnly());
  // Hidden but still created, so `_followRecording` can update the button without asking whether
  // it exists.
  _record->setVisible(!session->readOnly());
  row->addStretch(1);

  _scroll = new QScrollArea(this);  // in the window already: its scroll bars take the sheet as they are polished
  _scroll->setObjectName(QStringLiteral("displayScroll"));
  _scroll->setFocusPolicy(Qt::NoFocus);  // its controls take the focus, not the strip around them
  _scroll->setWidget(strip);
  // Lets the strip widen to the whole viewport, so the stretch at the end of the row takes the
  // spare width and the controls stay on the left.
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Transparent without a style sheet, which would put every control of the bar under the
  // style-sheet style; setWidget() turned the strip's filling on.
  _scroll->viewport()->setAutoFillBackground(false);
  strip->setAutoFillBackground(false);
  // The same six pixels that `_fit` adds to the bar's height when the row scrolls; the two must
  // stay equal.
  _scroll->horizontalScrollBar()->setFixedHeight(kScrollBarPx);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(kInsetPx + 2, kInsetPx, kInsetPx + 2, kInsetPx);
  outer->addWidget(_scroll);

  connect(session, &SessionController::displayChanged, this, &DisplayBar::_follow);
  connect(&session->recorder(), &SessionRecorder::changed, this, &DisplayBar::_followRecording);
  // The record button's colour is copied from the theme by hand, so it has to be set again on a
  // theme change; the background only needs a repaint.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _followRecording();
    update();
  });
  // The signals report later changes only, so the present state is read once here. This must come
  // after `_scroll` is created, since `_follow` ends in `_fit`, which measures it.
  _follow();
  _followRecording();
  _followPause();
}

void DisplayBar::_followPause() {
  if (!_session) return;
  const bool paused = OutputPause::of(*_session).paused();
  _pause->setActive(paused);
}

// Runs `edit` once, before returning, on a copy of the settings. The session takes the copy before
// the save, so that the saved state includes the change.
void DisplayBar::_change(const std::function<void(DisplaySettings&)>& edit) {
  if (!_session) return;
  DisplaySettings next = _session->display();
  edit(next);
  // Assigned even when nothing differs: choosing the selected mode again stores it again.
  _session->setDisplay(std::move(next));
  _app.persist();
  _follow();
}

// Copies the session's settings into the controls, including the encoding select while it is
// hidden, so it is right when text view returns.
void DisplayBar::_follow() {
  if (!_session) return;
  const DisplaySettings& d = _session->display();
  _modes->setMode(d.viewMode);
  const bool protocol = d.viewMode == ViewMode::protocol;
  const bool text = d.viewMode == ViewMode::text;
  _legendButton->setVisible(protocol);
  // The legend's button disappears outside the protocol view, so a legend left open there would
  // have lost its own switch.
  if (!protocol && _legend) _legend->close();
  _encodingSeparator->setVisible(text);
  _encoding->setVisible(text);
  _encoding->setValue(static_cast<int>(d.encoding));
  _newline->setValue(static_cast<int>(d.newlineMode));
  _timestamps->setActive(d.showTimestamps);
  _sent->setActive(d.showTx);
  _autoscroll->setActive(d.autoscroll);
  const double size = d.fontSize;
  // The stored size may have a fraction and only the label is rounded: 12.5 is shown as 13.
  _fontSize->setText(QString::number(std::lround(size)));
  _fontSize->setAccessibleName(QStringLiteral("Размер шрифта ") + _fontSize->text());
  // An empty action replaces the step at the limit. From 11 one click gives 10, and the `_follow`
  // that comes with it removes the action.
  if (size > kMinFontSize) {
    _smaller->setAction([this] { _change([](DisplaySettings& s) { s.fontSize -= 1; }); });
  } else {
    _smaller->setAction({});
  }
  if (size < kMaxFontSize) {
    _larger->setAction([this] { _change([](DisplaySettings& s) { s.fontSize += 1; }); });
  } else {
    _larger->setAction({});
  }
  // Last, because showing or hiding the encoding select changes the width that the row needs.
  _fit();
}

void DisplayBar::_followRecording() {
  if (!_session) return;
  _record->setColor(ThemeFade::shared().theme().palette().error);
  _record->setActive(_session->recorder().active());
}

// The bar may be destroyed while the file dialog is open. What is needed after the wait is
// therefore kept in local variables, and members are touched only through `self`.
QCoro::Task<> DisplayBar::toggleRecording() {
  QPointer<SessionController> session = _session;
  // `_prompting` keeps a second click from opening another dialog while the first one waits.
  if (!session || _prompting) co_return;
  if (session->recorder().active()) {
    session->stopRecording();
    co_return;
  }
  // A path left from an earlier recording is used again without asking.
  QString path = session->recorder().path();
  if (path.isEmpty()) {
    QPointer<DisplayBar> self(this);
    _prompting = true;
    const QString suggested =
        RecordingFilePrompt::suggestedPath(QString::fromStdString(session->title()), QDateTime::currentDateTime());
    // Parented to the window: the bar may be rebuilt while the dialog is open.
    QCoro::Task<std::optional<QString>> asking = RecordingFilePrompt::ask(window(), suggested);
    const std::optional<QString> chosen = co_await asking;
    if (self) _prompting = false;
    // A cancelled dialog, an empty path or a session that ended meanwhile leaves everything as it
    // was.
    if (!chosen || chosen->isEmpty() || !session) co_return;
    path = *chosen;
  }
  // Checked again because a recording may have been started elsewhere while the dialog was open.
  if (!session->recorder().active()) session->startRecording(path);
}

void DisplayBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _fit();
}

// The choice is always made from the full width; measuring the narrow form would make the bar flip
// back and forth. Suppose the full row needs 700 and the narrow one 600: at 650 the row turns
// narrow, and comparing 600 with 650 on the next pass would wrongly restore the full form.
void DisplayBar::_fit() {
  // What the row needs in its full form, whichever form it shows now.
  if (_compact) _applyForm(false);
  const bool compact = _strip->layout()->sizeHint().width() > _scroll->width();
  _compact = compact;
  if (compact) _applyForm(true);
  // A row that still does not fit scrolls: the bar grows by its scroll bar, which then runs
  // below the controls instead of over them.
  const bool scrolls = _strip->layout()->sizeHint().width() > _scroll->width();
  // Gives 52 without the scroll bar and 58 with it. The resize this may cause calls `_fit` again,
  // but the width is unchanged, so the same height results and it ends there.
  setFixedHeight(kHeightPx + (scrolls ? kScrollBarPx : 0));
}

// Changes only the looks; `_compact` is kept by `_fit`, which may apply the full form just to
// measure it.
void DisplayBar::_applyForm(bool compact) {
  // The narrow form: the selects keep their labels in a smaller type without their icons, the
  // icon buttons and the gaps between the controls shrink.
  _encoding->setCompact(compact);
  _newline->setCompact(compact);
  // Direct children only, so buttons nested inside other controls of the strip keep their own
  // padding.
  for (GlowIconButton* button : _strip->findChildren<GlowIconButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    button->setPaddingPx(compact ? kCompactButtonPaddingPx : kButtonPaddingPx);
  }
  _strip->layout()->setSpacing(compact ? kCompactSpacingPx : kSpacingPx);
  // Drops the cached size hint, which `_fit` reads right after this call.
  _strip->layout()->invalidate();
}

ProtocolLegend* DisplayBar::legend() const { return _legend && _legend->isVisible() ? _legend.data() : nullptr; }

// The legend is created on first use and kept for later openings. Its `closed` signal switches the
// button off, which also covers a close that comes from `_follow`.
void DisplayBar::toggleLegend() {
  if (legend()) {
    _legend->close();
    return;
  }
  if (!_legend) {
    _legend = new ProtocolLegend(this);
    connect(_legend, &ProtocolLegend::closed, this, [this] { _legendButton->setActive(false); });
  }
  // Places the legend at the button's left edge, four pixels below it, in screen coordinates.
  _legend->openAt(_legendButton->mapToGlobal(QPoint(0, _legendButton->height() + kLegendGapPx)));
  _legendButton->setActive(true);
}

void DisplayBar::paintEvent(QPaintEvent*) {
  const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = scheme.surfaceContainerLow;
  fill.setAlphaF(float(kFillOpacity));
  painter.setPen(QPen(scheme.outlineVariant, 1));
  painter.setBrush(fill);
  // The extra half pixel centres the one-pixel outline on a pixel row; on a whole coordinate,
  // antialiasing would smear it over two.
  painter.drawRoundedRect(QRectF(rect()).adjusted(kInsetPx + 0.5, kInsetPx + 0.5, -kInsetPx - 0.5, -kInsetPx - 0.5),
                          kCornerPx, kCornerPx);
}

}  // namespace quorl
