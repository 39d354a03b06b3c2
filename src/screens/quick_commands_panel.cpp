/*
 * Shows the session's quick commands as a reorderable list of tiles and carries out what the tiles
 * ask for. The session owns the commands: actions here change it and then persist the app state,
 * and _follow, run on the session's changed signal, brings the tiles, count, captions and the
 * Escape shortcut in line. Firing and the dialogs are coroutines, so panel and session may be gone
 * when they resume; both are held through QPointer and tested again before use. The flash after a
 * send is a single id, _firedId, cleared by a timer.
 */
#include "screens/quick_commands_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "dialogs/answer_rules_editor.h"
#include "dialogs/delete_confirm_dialog.h"
#include "dialogs/quick_command_dialog.h"
#include "providers/app_state.h"
#include "screens/quick_command_tile.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/floating_notice.h"
#include "widgets/pulse_glow.h"
#include "widgets/reorder_list.h"

namespace quorl {

namespace {
constexpr int kMarginPx = 12;
constexpr int kTileSpacingPx = 2;  // plus the tiles' own room for their glow: 8 apart
constexpr int kButtonIconPx = 18;
const QString kBoltIcon = QStringLiteral("bolt");

// The pixmap has 36 x 36 real pixels but a ratio of 2, so the painter works in 18 x 18 logical
// units and the glyph stays sharp on dense screens.
QIcon glyphIcon(const QString& name, const QColor& color) {
  QPixmap pixmap(kButtonIconPx * 2, kButtonIconPx * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kButtonIconPx, kButtonIconPx), name, color, kButtonIconPx);
  return QIcon(pixmap);
}

void setColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// A rounded square with the lightning icon: the badge of the empty list.
class BoltSquare : public QWidget {
 public:
  BoltSquare() {
    setFixedSize(56, 56);
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(scheme.outlineVariant, 1));
    painter.setBrush(scheme.surfaceContainerHigh);
    painter.drawRoundedRect(box, 16, 16);
    Icons::paint(painter, box, kBoltIcon, scheme.primary, 28);
  }
};

// A string_view need not end in a zero, so its length is passed along.
QString encodingLabel(TextEncoding encoding) {
  const std::string_view label = enumLabel(encoding);
  return QString::fromUtf8(label.data(), qsizetype(label.size()));
}
}  // namespace

// The session may be null: the panel is then built with its empty page and its actions do nothing.
// The tiles come from the _follow call at the end.
QuickCommandsPanel::QuickCommandsPanel(SessionController* session, AppState& app, QWidget* parent)
    : QWidget(parent), _session(session), _app(app) {
  // Keyed by the session, as every panel of the active session.
  if (session) setObjectName(QStringLiteral("macros-") + QString::fromStdString(session->id()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kMarginPx, kMarginPx, kMarginPx, kMarginPx);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  // The label's text is the icon's name, which the icon font set below draws as one glyph.
  _icon = new QLabel(kBoltIcon);
  _icon->setFont(Icons::font(18));
  _icon->setFixedSize(20, 20);
  _icon->setAlignment(Qt::AlignCenter);
  _caption = new QLabel(QStringLiteral("БЫСТРЫЕ КОМАНДЫ"));
  // A reader would otherwise read the icon's ligature name.
  _icon->setAccessibleName(QStringLiteral("Быстрые команды"));
  QFont captionFont = _caption->font();
  captionFont.setPixelSize(11);
  captionFont.setBold(true);
  captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  _caption->setFont(captionFont);
  _count = new QLabel;
  _count->setObjectName(QStringLiteral("macroCount"));
  _count->setFont(AppTheme::monospaceFont(12));
  header->addWidget(_icon);
  header->addWidget(_caption, 1);
  header->addWidget(_count);
  column->addLayout(header);

  _body = new QStackedWidget;
  _empty = new QWidget;
  _empty->setObjectName(QStringLiteral("macrosEmpty"));
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->setSpacing(10);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(new PulseGlow(new BoltSquare, ThemeFade::shared().theme().palette().accent, true, 0.12, 0.4,
                                       16, 14),
                         0, Qt::AlignHCenter);
  auto* none = new QLabel(QStringLiteral("Команд пока нет"));
  QFont noneFont = none->font();
  noneFont.setPixelSize(14);
  noneFont.setWeight(QFont::DemiBold);
  none->setFont(noneFont);
  emptyColumn->addWidget(none, 0, Qt::AlignHCenter);
  auto* explain =
      new QLabel(QStringLiteral("Соберите часто используемые посылки в кнопки — текстом или байтами в HEX"));
  explain->setObjectName(QStringLiteral("macrosEmptyText"));
  explain->setWordWrap(true);
  explain->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(explain);
  emptyColumn->addStretch(2);
  _body->addWidget(_empty);

  _list = new ReorderList;
  _list->setObjectName(QStringLiteral("macroList"));
  _list->setSpacing(kTileSpacingPx);
  _scroll = new QScrollArea(this);  // in the window already: its scroll bars take the sheet as they are polished
  _scroll->setObjectName(QStringLiteral("macroScroll"));
  // The tiles take the focus (and scroll into view with it), not the list around them.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setAccessibleName(QStringLiteral("Список быстрых команд"));
  _scroll->setWidget(_list);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  // Has to stay after setWidget, which switches the background fill of its widget on; set earlier,
  // it would be undone and the list would cover the panel's background.
  _list->setAutoFillBackground(false);
  _list->setScrollArea(_scroll);
  _body->addWidget(_scroll);
  column->addWidget(_body, 1);

  _add = new QPushButton(QStringLiteral("Добавить команду"));
  _add->setObjectName(QStringLiteral("macroAdd"));
  _add->setProperty("outlined", true);
  _add->setCursor(Qt::PointingHandCursor);
  column->addWidget(_add);

  _answers = new QPushButton(QStringLiteral("Автоответы"));
  _answers->setObjectName(QStringLiteral("answersOpen"));
  _answers->setProperty("outlined", true);
  _answers->setCursor(Qt::PointingHandCursor);
  column->addWidget(_answers);

  // One period serves the whole panel. When it ends, the id is cleared first, so that _showFired
  // then finds no match and turns the flash off.
  _firedTimer.setSingleShot(true);
  _firedTimer.setInterval(kFiredMs);
  connect(&_firedTimer, &QTimer::timeout, this, [this] {
    _firedId.clear();
    _showFired();
  });
  connect(_add, &QPushButton::clicked, this, [this] { addCommand(); });
  connect(_answers, &QPushButton::clicked, this, [this] { editAnswers(); });
  // Escape stops the running sequences; it is taken only while one runs.
  _stopSequences = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works wherever the focus is in the window, not just inside this panel. _follow keeps
  // the shortcut disabled while no sequence runs, which leaves the key to others.
  _stopSequences->setContext(Qt::WindowShortcut);
  _stopSequences->setEnabled(false);
  connect(_stopSequences, &QShortcut::activated, this, [this] {
    if (_session) _session->automation().stopSequences();
  });
  // The new order is written to the session first, so that persist saves it.
  connect(_list, &ReorderList::moved, this, [this](int from, int to) {
    if (!_session) return;
    _session->reorderMacros(from, to);
    _app.persist();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &QuickCommandsPanel::_paint);
  if (session) connect(session, &SessionController::changed, this, &QuickCommandsPanel::_follow);
  // Both run once by hand, as their signals come only with later changes.
  _paint();
  _follow();
}

// The cast holds because _follow is what fills the list, and it puts in nothing but tiles from
// _makeTile. Any other kind of item in the list would break it.
std::vector<QuickCommandTile*> QuickCommandsPanel::tiles() const {
  std::vector<QuickCommandTile*> tiles;
  for (QWidget* item : _list->items()) tiles.push_back(static_cast<QuickCommandTile*>(item));
  return tiles;
}

// Null when no tile shows the id.
QuickCommandTile* QuickCommandsPanel::tile(const std::string& macroId) const {
  for (QuickCommandTile* tile : tiles()) {
    if (tile->macro().id == macroId) return tile;
  }
  return nullptr;
}

bool QuickCommandsPanel::showsEmptyState() const { return _body->currentWidget() == _empty; }

// Returns a copy, so a coroutine can go on using the command after a wait, even if it has been
// edited or removed in the session meanwhile. Empty when the session is gone or the id is unknown.
std::optional<Macro> QuickCommandsPanel::_find(const std::string& macroId) const {
  if (!_session) return std::nullopt;
  for (const Macro& macro : _session->macros()) {
    if (macro.id == macroId) return macro;
  }
  return std::nullopt;
}

// The handlers live as long as both tile and panel do. The tasks they start are not awaited here,
// so each coroutine deals with its own failures and checks.
QuickCommandTile* QuickCommandsPanel::_makeTile(const Macro& macro) {
  auto* tile = new QuickCommandTile(macro);
  // The tile may show another command of the same id later; it is looked up when used.
  connect(tile, &QuickCommandTile::fireRequested, this, [this, tile] { fire(tile->macro().id); });
  connect(tile, &QuickCommandTile::editRequested, this, [this, tile] { editCommand(tile->macro().id); });
  connect(tile, &QuickCommandTile::deleteRequested, this, [this, tile] { deleteCommand(tile->macro().id); });
  return tile;
}

// Follows the session: tiles are kept while their commands stay, so hover and the flash survive
// the session's frequent notifications; only a changed list rebuilds the order.
void QuickCommandsPanel::_follow() {
  if (!_session) return;
  // A copy, so the list stays the same throughout this pass.
  const std::vector<Macro> macros = _session->macros();
  std::vector<QuickCommandTile*> shown = tiles();
  // The sizes are compared first, which also keeps shown[i] within bounds below. Order counts: the
  // same commands in another order are a change.
  bool same = shown.size() == macros.size();
  for (std::size_t i = 0; same && i < macros.size(); ++i) same = shown[i]->macro() == macros[i];
  if (!same) {
    std::vector<QWidget*> order;
    for (const Macro& macro : macros) {
      // Tiles are matched by id, and a tile taken is set to null so it cannot be used twice; a
      // repeated id gets a tile of its own. With tiles a, b, c and commands c, a, d, the tiles c
      // and a are reused, d is made and b is left out of the new order.
      auto reuse = std::find_if(shown.begin(), shown.end(),
                                [&](QuickCommandTile* tile) { return tile && tile->macro().id == macro.id; });
      QuickCommandTile* tile = nullptr;
      if (reuse != shown.end()) {
        tile = *reuse;
        *reuse = nullptr;
        tile->setMacro(macro);
      } else {
        tile = _makeTile(macro);
      }
      order.push_back(tile);
    }
    // Called only for a real difference, since the session also notifies for things that do not
    // touch the list.
    _list->setItems(order);
  }
  // From here on everything runs at each notification, because sending and runs change without the
  // list changing. The tiles are asked for anew, as the ones in `shown` may have been replaced or
  // nulled.
  const bool canSend = _session->canSend();
  for (QuickCommandTile* tile : tiles()) {
    tile->setCanSend(canSend);
    // Looked up by id, after setMacro has given the tile its current command, which setRun depends
    // on.
    tile->setRun(_session->automation().runState(tile->macro().id));
  }
  _stopSequences->setEnabled(_session->automation().anySequenceRunning());
  _answers->setText(answersCaption(*_session));
  _answers->setAccessibleName(_answers->text());
  // Tiles just made start without the flash, so it is applied again in case one of them carries
  // the fired id.
  _showFired();
  const std::size_t count = macros.size();
  // With no commands the count is blank and hidden and the body shows the empty page; the first
  // command brings the list back.
  _count->setText(count ? QString::number(count) : QString());
  _count->setVisible(count > 0);
  _body->setCurrentWidget(count ? static_cast<QWidget*>(_scroll) : _empty);
}

// Sets the state on all tiles, not only the fired one: if B is sent while A still flashes,
// _firedId becomes B and A goes dark in the same pass.
void QuickCommandsPanel::_showFired() {
  for (QuickCommandTile* tile : tiles()) tile->setFired(!_firedId.empty() && tile->macro().id == _firedId);
}

// Recolours what holds a fixed colour or a rendered pixmap. The tiles and the lightning square
// listen to the theme themselves.
void QuickCommandsPanel::_paint() {
  const AppTheme& theme = ThemeFade::shared().theme();
  setColor(_icon, theme.scheme().primary);
  setColor(_caption, theme.scheme().onSurfaceVariant);
  setColor(_count, theme.palette().muted);
  _add->setIcon(glyphIcon(QStringLiteral("add"), theme.scheme().primary));
}

// The id is taken by value, as a reference might not outlive the wait. An unknown id or a missing
// session ends the call silently.
QCoro::Task<> QuickCommandsPanel::fire(std::string macroId) {
  QPointer<QuickCommandsPanel> self(this);
  QPointer<SessionController> session = _session;
  const std::optional<Macro> macro = _find(macroId);
  if (!session || !macro) co_return;
  // Comes before the canSend test, so a running command can be stopped after the link has gone
  // down.
  if (macro->repeats() || macro->isSequence()) {  // one click starts it, the next stops it
    session->automation().toggle(*macro);
    co_return;
  }
  if (!session->canSend()) co_return;
  // An empty result means the command was sent; otherwise it holds the text of the error.
  const std::optional<QString> error = co_await session->sendMacro(*macro);
  // The panel may have been destroyed during the send, so no member is touched before this test.
  if (!self) co_return;
  if (!error) {
    _firedId = macroId;
    _firedTimer.start();  // restarts a running period
    _showFired();
    co_return;
  }
  // The name comes from the copy made at the start, so it is the one the command had when it was
  // fired.
  FloatingNotice* notice = FloatingNotice::post(
      this, QStringLiteral("«") + QString::fromStdString(macro->name) + QStringLiteral("»: ") + *error);
  notice->setTone(ThemeFade::shared().theme().palette().error);
}

// Counts enabled rules only: with 3 of 5 enabled the caption ends in "· 3". With none enabled the
// plain caption is used, even during a pause, as there is nothing to pause.
QString QuickCommandsPanel::answersCaption(const SessionController& session) {
  const SessionAutomation& automation = session.automation();
  const auto& rules = session.answers().rules;
  const auto enabled = std::count_if(rules.begin(), rules.end(), [](const AnswerRule& r) { return r.enabled; });
  if (enabled == 0) return QStringLiteral("Автоответы");
  if (automation.answersPaused()) return QStringLiteral("Автоответы · пауза");
  return QStringLiteral("Автоответы · %1").arg(enabled);
}

QCoro::Task<> QuickCommandsPanel::editAnswers() {
  QPointer<QuickCommandsPanel> self(this);
  if (!_session) co_return;
  // Kept in a named variable for the compiler reason given in addCommand.
  QCoro::Task<std::optional<AnswerSettings>> dialog =
      showAnswerRulesDialog(this, _session->answers(), _session->automation().answersPaused());
  const std::optional<AnswerSettings> edited = co_await dialog;
  // The session is tested a second time, since it can vanish while the dialog is open. A cancelled
  // dialog gives an empty result and changes nothing.
  if (!self || !_session || !edited) co_return;
  _session->setAnswers(*edited);
  _app.persist();
}

QCoro::Task<> QuickCommandsPanel::addCommand() {
  QPointer<QuickCommandsPanel> self(this);
  if (!_session) co_return;
  // A named task: g++ 12 destroys the temporaries of a co_await expression twice.
  QCoro::Task<std::optional<Macro>> dialog =
      showMacroDialog(this, _session->codec(), encodingLabel(_session->display().encoding));
  const std::optional<Macro> made = co_await dialog;
  if (!self || !_session || !made) co_return;
  // No tile is made here; _follow does that when the session reports the change.
  _session->addMacro(*made);
  _app.persist();
}

QCoro::Task<> QuickCommandsPanel::editCommand(std::string macroId) {
  QPointer<QuickCommandsPanel> self(this);
  const std::optional<Macro> macro = _find(macroId);
  if (!macro) co_return;
  // The dialog starts from a copy of the command, so the session keeps its own untouched until the
  // result is accepted.
  QCoro::Task<std::optional<Macro>> dialog =
      showMacroDialog(this, _session->codec(), encodingLabel(_session->display().encoding), macro);
  const std::optional<Macro> edited = co_await dialog;
  if (!self || !_session || !edited) co_return;
  _session->replaceMacro(*edited);
  _app.persist();
}

QCoro::Task<> QuickCommandsPanel::deleteCommand(std::string macroId) {
  QPointer<QuickCommandsPanel> self(this);
  const std::optional<Macro> macro = _find(macroId);
  if (!macro) co_return;
  // The name in the question comes from the copy, while the removal below goes by id, so a rename
  // during the question does not matter.
  const bool confirmed = co_await confirmDeletion(
      this, QStringLiteral("Удалить команду?"),
      QStringLiteral("«") + QString::fromStdString(macro->name) + QStringLiteral("» будет удалена из этой сессии."),
      QStringLiteral("Отмена"));
  if (!self || !_session || !confirmed) co_return;
  _session->removeMacro(macroId);
  _app.persist();
}

}  // namespace quorl
