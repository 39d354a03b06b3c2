#include "screens/home_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QShortcut>
#include <QGuiApplication>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/update_check.h"
#include "dialogs/confirm_dialog.h"
#include "dialogs/frame_builder_dialog.h"
#include "dialogs/recording_prompt.h"
#include "dialogs/rename_dialog.h"
#include "dialogs/speed_test_window.h"
#include "models/book_entry.h"
#include "providers/app_state.h"
#include "providers/book_notifier.h"
#include "providers/layout_notifier.h"
#include "providers/sessions_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "screens/connection_panel.h"
#include "screens/display_bar.h"
#include "screens/empty_state.h"
#include "screens/find_bar.h"
#include "screens/quick_commands_panel.h"
#include "screens/send_bar.h"
#include "screens/send_input.h"
#include "screens/session_tabs.h"
#include "screens/side_panel.h"
#include "screens/status_bar.h"
#include "screens/terminal_view.h"
#include "screens/top_bar.h"
#include "session/output_pause.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/control_sheet.h"
#include "theme/theme_fade.h"
#include "widgets/accessible_faces.h"
#include "widgets/aurora_background.h"
#include "widgets/first_frame_watcher.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr qreal kAuroraDark = 0.13;
constexpr qreal kAuroraLight = 0.07;
constexpr int kEmptyNoticeMs = 4000;
constexpr int kErrorNoticeMs = 6000;
constexpr int kDamageNoticeMs = 10000;

QVector<QColor> auroraColors(const AppTheme& theme) {
  const ColorScheme& scheme = theme.scheme();
  // A scheme may come without a tertiary colour; the secondary one then takes its place, so the
  // aurora gets three colours either way.
  const QColor third = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
  return {theme.palette().accent, third, scheme.primary};
}
}  // namespace

HomeScreen::HomeScreen(AppState& app, QWidget* parent) : HomeScreen(app, UpdateChecker::instance(), parent) {}

HomeScreen::HomeScreen(AppState& app, UpdateChecker& updates, QWidget* parent)
    : QWidget(parent), _app(app), _updates(updates) {
  // The main window is a frame to a reader (a plain widget would be a filler).
  AccessibleFaces::markRole(this, QAccessible::Window);
  setObjectName(QStringLiteral("homeScreen"));
  setWindowTitle(QStringLiteral("QUORL-Terminal"));
  // Nearly all of the window paints itself: the theme's style sheet goes to its stock controls.
  ControlSheet::shared().scopeToControls(this);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _topBar = new TopBar(app);
  column->addWidget(_topBar);

  _body = new QStackedWidget;

  _sessionView = new QWidget;
  auto* view = new QVBoxLayout(_sessionView);
  view->setContentsMargins(0, 0, 0, 0);
  view->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  _settings = new SidePanel(kSettingsWidthPx, Qt::RightEdge);
  _settings->setObjectName(QStringLiteral("settingsPanel"));
  _macros = new SidePanel(kMacrosWidthPx, Qt::LeftEdge);
  _macros->setObjectName(QStringLiteral("macrosPanel"));
  auto* outputColumn = new QWidget;
  outputColumn->setObjectName(QStringLiteral("outputColumn"));
  _output = new QVBoxLayout(outputColumn);
  _output->setContentsMargins(0, 0, 0, 0);
  _output->setSpacing(0);
  row->addWidget(_settings);
  row->addWidget(outputColumn, 1);
  row->addWidget(_macros);
  view->addLayout(row, 1);
  _statusSlot = new QVBoxLayout;
  _statusSlot->setContentsMargins(0, 0, 0, 0);
  view->addLayout(_statusSlot);
  _body->addWidget(_sessionView);
  column->addWidget(_body, 1);

  const AppTheme& theme = ThemeFade::shared().theme();
  _aurora = new AuroraBackground(auroraColors(theme), theme.isDark() ? kAuroraDark : kAuroraLight, content);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(_aurora);

  SessionTabs* tabs = _topBar->tabs();
  connect(tabs, &SessionTabs::addRequested, this, [this](SessionKind kind) {
    _app.sessions().addSession(kind);
    _focusStart();  // typing goes to the new session
  });
  connect(tabs, &SessionTabs::renameRequested, this, [this](SessionController* s) { renameTab(s); });
  connect(tabs, &SessionTabs::duplicateRequested, this, [this](SessionController* s) { _app.sessions().duplicate(*s); });
  connect(tabs, &SessionTabs::bookmarkRequested, this, &HomeScreen::bookmarkTab);
  connect(tabs, &SessionTabs::closeRequested, this, [this](SessionController* s) { closeTab(s); });
  connect(_topBar, &TopBar::bookRequested, this, [this] {
    SessionController* active = _app.activeSession();
    Q_EMIT connectionBookRequested(active && !active->readOnly() ? active : nullptr);
  });
  connect(_topBar, &TopBar::openRecordingRequested, this, [this] { openRecording(); });
  connect(_topBar, &TopBar::copyAllRequested, this, &HomeScreen::copyAll);
  connect(_topBar, &TopBar::aboutRequested, this, &HomeScreen::aboutRequested);

  connect(&app.sessions(), &SessionsNotifier::changed, this, &HomeScreen::_follow);
  connect(&app.layout(), &LayoutNotifier::changed, this, &HomeScreen::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &HomeScreen::_followTheme);
  connect(&app, &AppState::secretNotSaved, this, [this] {
    FloatingNotice::post(this, QStringLiteral("Пароль не сохранён: связка ключей системы недоступна"), kErrorNoticeMs)
        ->setTone(ThemeFade::shared().theme().palette().error);
  });
  _follow();
  _bindKeys();
  // The automatic check waits for the first frame: start-up never waits for the network. So
  // does the word on a workspace that was not read as it was saved, which is said once. Both go
  // behind the rest of what waits for that frame: setting up the first network request alone
  // (the TLS library) takes several milliseconds.
  new FirstFrameWatcher(this, [this] {
    runAfterPendingEvents(this, [this] {
      _updates.check();
      _showStartupNotice();
    });
  }, this);
}

void HomeScreen::_showStartupNotice() {
  const QString text = _app.startupNotice();
  if (text.isEmpty()) return;
  FloatingNotice::post(this, text, kDamageNoticeMs)->setTone(ThemeFade::shared().theme().palette().error);
}

// The first test matters: until the empty state is made the pointer is null, and the answer is
// false.
bool HomeScreen::showsEmptyState() const { return _empty && _body->currentWidget() == _empty; }

// The backdrop fills the window (the root layout has no margins).
void HomeScreen::prerenderBackdrop() { _aurora->prerender(size()); }

void HomeScreen::_followTheme() {
  const AppTheme& theme = ThemeFade::shared().theme();
  _aurora->setColors(auroraColors(theme));
  _aurora->setIntensity(theme.isDark() ? kAuroraDark : kAuroraLight);
}

void HomeScreen::_follow() {
  SessionController* active = _app.activeSession();
  // The focus in the body (the panels of the session left behind, the empty state) or nowhere
  // starts over in the session shown next; on a tab or a button of the top bar it stays.
  QWidget* focus = focusWidget();
  _restartFocus = !focus || focus == this || _body->isAncestorOf(focus);
  // The empty state is made the first time it is needed (emptyState() is null until then): a
  // start with sessions never builds it.
  if (!active && !_empty) {
    _empty = new EmptyState(_app.book());
    connect(_empty, &EmptyState::bookRequested, this, [this] { Q_EMIT connectionBookRequested(nullptr); });
    _body->insertWidget(0, _empty);
  }
  _body->setCurrentWidget(active ? _sessionView : _empty);
  _rekey(active);
  const LayoutState& layout = _app.layout().value();
  // The first showing takes the stored layout as it is; later changes animate. A recording has
  // no side panels.
  const bool panels = !active || !active->readOnly();
  _settings->setShown(layout.showSettings && panels, _layoutKnown);
  _macros->setShown(layout.showMacros && panels, _layoutKnown);
  _layoutKnown = true;
  _followTitle();
}

void HomeScreen::_followTitle() {
  // The window list and the task bar name the active session: "Щит 3 — QUORL-Terminal".
  SessionController* active = _app.activeSession();
  if (active != _titled) {
    disconnect(_titleWatch);
    _titled = active;
    if (active) _titleWatch = connect(active, &SessionController::changed, this, &HomeScreen::_followTitle);
  }
  const QString title = active ? QString::fromStdString(active->title()).trimmed() : QString();
  setWindowTitle(title.isEmpty() ? QStringLiteral("QUORL-Terminal") : title + QStringLiteral(" — QUORL-Terminal"));
}

void HomeScreen::_rekey(SessionController* session) {
  const std::string id = session ? session->id() : std::string();
  if (id == _keyedId) return;
  _keyedId = id;
  while (QLayoutItem* item = _output->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  while (QLayoutItem* item = _statusSlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!session) {
    _settings->setContent(nullptr);
    _macros->setContent(nullptr);
    return;
  }
  const QString key = QString::fromStdString(id);
  // A recording is only shown: no connection panel, send bar or quick commands.
  const bool live = !session->readOnly();
  // Each part is made in its place in the window, so its controls are polished once, with the
  // theme's sheet (a part made on its own measures its controls under the plain style, and
  // placing it polishes them all again).
  ConnectionPanel* connection = live ? new ConnectionPanel(*session, _app, _settings) : nullptr;
  if (connection) {
    connect(connection, &ConnectionPanel::speedTestRequested, this, [this, session] { openSpeedTest(session); });
  }
  _settings->setContent(connection);
  _macros->setContent(live ? new QuickCommandsPanel(session, _app, _macros) : nullptr);
  QWidget* outputColumn = _output->parentWidget();
  _output->addWidget(new DisplayBar(session, _app, outputColumn));
  auto* term = new TerminalView(session, outputColumn);
  term->setObjectName(QStringLiteral("term-") + key);
  auto* find = new FindBar(term, outputColumn);
  find->setObjectName(QStringLiteral("find-") + key);
  _output->addWidget(find);
  _output->addWidget(term, 1);
  if (live) {
    auto* sendBar = new SendBar(session, _app, outputColumn);
    connect(sendBar, &SendBar::builderRequested, this, [this, sendBar] { openFrameBuilder(sendBar); });
    _output->addWidget(sendBar);
  }
  _statusSlot->addWidget(new StatusBar(session, _sessionView));
  if (_restartFocus) _focusStart();
}

void HomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_shownOnce) return;
  _shownOnce = true;
  _focusStart();
}

void HomeScreen::_focusStart() {
  // The send bar of the active session; a recording has none, and a session without a link
  // cannot take input yet: then its output.
  auto* send = _sessionView->findChild<SendBar*>();
  if (send && send->input()->isEnabled()) {
    send->focusInput();
  } else if (auto* term = _sessionView->findChild<TerminalView*>()) {
    term->setFocus(Qt::OtherFocusReason);
  } else if (_empty) {
    _topBar->tabs()->addButton()->setFocus(Qt::OtherFocusReason);
  }
}

void HomeScreen::_bindKeys() {
  for (const WindowKeyInfo& info : windowKeys()) {
    for (const QKeySequence& sequence : info.sequences) {
      auto* shortcut = new QShortcut(sequence, this);
      shortcut->setContext(Qt::WindowShortcut);
      const WindowKey key = info.key;
      connect(shortcut, &QShortcut::activated, this, [this, key] { _onKey(key); });
    }
  }
}

void HomeScreen::_onKey(WindowKey key) {
  SessionController* active = _app.activeSession();
  auto* find = _sessionView->findChild<FindBar*>();
  switch (key) {
    case WindowKey::newSession: {
      _topBar->tabs()->openAddMenu(true);
      break;
    }
    case WindowKey::closeTab:
      if (active) closeTab(active);
      break;
    case WindowKey::nextTab: _stepTab(1); break;
    case WindowKey::previousTab: _stepTab(-1); break;
    case WindowKey::moveTabRight: _moveTab(1); break;
    case WindowKey::moveTabLeft: _moveTab(-1); break;
    case WindowKey::clearOutput:
      if (active) active->clearOutput();
      break;
    case WindowKey::zoomIn: _zoom(1); break;
    case WindowKey::zoomOut: _zoom(-1); break;
    case WindowKey::zoomReset: _zoom(0); break;
    case WindowKey::findNext:
    case WindowKey::findPrevious:
      if (!active || !find) break;
      if (!find->isOpen()) find->open();
      else if (key == WindowKey::findNext) find->findNext();
      else find->findPrevious();
      break;
    case WindowKey::pauseOutput:
      if (active) OutputPause::of(*active).toggle();
      break;
    case WindowKey::fullScreen:
      setWindowState(windowState() ^ Qt::WindowFullScreen);
      break;
    case WindowKey::quit:
      // The same request as the window's close button: the guard saves everything first.
      close();
      break;
  }
}

void HomeScreen::_stepTab(int step) {
  const SessionsState& state = _app.sessions().state();
  const int count = int(state.sessions.size());
  if (count < 2) return;
  _app.sessions().setActive(((state.activeIndex + step) % count + count) % count);
}

void HomeScreen::_moveTab(int step) {
  const SessionsState& state = _app.sessions().state();
  const int to = state.activeIndex + step;
  if (state.activeIndex < 0 || to < 0 || to >= int(state.sessions.size())) return;
  _app.sessions().move(state.activeIndex, to);
}

void HomeScreen::_zoom(int step) {
  SessionController* active = _app.activeSession();
  if (!active) return;
  DisplaySettings next = active->display();
  const double size = step == 0 ? DisplaySettings{}.fontSize : next.fontSize + step;
  next.fontSize = std::clamp(size, DisplayBar::kMinFontSize, DisplayBar::kMaxFontSize);
  if (next.fontSize == active->display().fontSize) return;
  active->setDisplay(std::move(next));
  _app.persist();
}

QCoro::Task<> HomeScreen::openSpeedTest(SessionController* session) {
  // Null and recordings end here, before a window is made.
  if (!session || session->readOnly()) co_return;
  QPointer<SessionController> target(session);
  QCoro::Task<> window = showSpeedTestWindow(this, *target);
  co_await window;
}

namespace {
// Hands a built frame to the send bar, which may have gone while the builder was open.
QCoro::Task<std::optional<QString>> handToSendBar(QPointer<SendBar> bar, DavBuildResult frame) {
  // The returned text is a failure message for the builder; an empty optional means that the bar
  // took the frame.
  if (!bar) co_return QStringLiteral("Строка отправки закрыта");
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::optional<QString>> taking = bar->takeFrame(std::move(frame));
  std::optional<QString> failure = co_await taking;
  co_return failure;
}
}  // namespace

QCoro::Task<> HomeScreen::openFrameBuilder(SendBar* bar) {
  // Switching to another session deletes the send bar even while the builder is open, so both the
  // callback and the code after the wait go through this guarded pointer.
  QPointer<SendBar> target(bar);
  SessionController* session = bar->session();
  if (!session || session->readOnly()) co_return;
  QCoro::Task<> window =
      showFrameBuilder(this, *session, [target](DavBuildResult frame) { return handToSendBar(target, std::move(frame)); });
  co_await window;
  if (target) target->focusInput();
}

QCoro::Task<> HomeScreen::renameTab(SessionController* session) {
  QPointer<SessionController> target(session);
  QPointer<HomeScreen> self(this);
  const auto result = co_await showRenameDialog(this, QString::fromStdString(session->title()));
  // An empty result means the dialog was dismissed. The guards come first, since both the screen
  // and the session can vanish while it is open.
  if (!self || !target || !result) co_return;
  const QString trimmed = result->trimmed();
  // A name of spaces only leaves the old title: "  Lab  " becomes "Lab", while "   " changes
  // nothing.
  if (trimmed.isEmpty()) co_return;
  target->setTitle(trimmed.toStdString());
  _app.persist();
}

// Needs a non-null session, which is read before any check. A recording closes without a question;
// a live session closes only after the user confirms.
QCoro::Task<> HomeScreen::closeTab(SessionController* session) {
  if (session->readOnly()) {  // nothing is lost: the file stays
    QCoro::Task<> closing = _app.sessions().closeSession(session);
    co_await closing;
    co_return;
  }
  QPointer<SessionController> target(session);
  QPointer<HomeScreen> self(this);
  const bool confirmed = co_await confirmCloseSession(this, *session);
  // The session may have been closed by another route during the question, in which case there is
  // nothing left to close.
  if (!self || !target || !confirmed) co_return;
  co_await _app.sessions().closeSession(target.data());
}

void HomeScreen::bookmarkTab(SessionController* session) {
  if (session->readOnly()) return;
  const BookEntry entry = _app.sessions().bookmark(*session);
  // The notice quotes the name in the entry that was returned, not the tab's title.
  FloatingNotice::post(this, QStringLiteral("«") + QString::fromStdString(entry.name) +
                                 QStringLiteral("» записано в книжку"));
}

QCoro::Task<> HomeScreen::openRecording() {
  QPointer<HomeScreen> self(this);
  // Named tasks: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::optional<QString>> asking = _recordingPrompt ? _recordingPrompt(this) : showRecordingPrompt(this);
  const std::optional<QString> path = co_await asking;
  // No path or an empty one counts as a change of mind and ends without a notice.
  if (!self || !path || path->isEmpty()) co_return;
  QCoro::Task<std::optional<QString>> opening = _app.sessions().openRecording(*path);
  const std::optional<QString> failure = co_await opening;
  // A failure text is the only outcome reported here; on success nothing more is shown.
  if (!self || !failure) co_return;
  FloatingNotice::post(this, *failure, kErrorNoticeMs)->setTone(ThemeFade::shared().theme().palette().error);
}

void HomeScreen::copyAll() {
  SessionController* session = _app.activeSession();
  const QString text = session ? QString::fromStdString(session->exportText()) : QString();
  // No session and no output end alike, and the clipboard keeps what it had.
  if (text.isEmpty()) {
    FloatingNotice::post(this, QStringLiteral("Вывод пуст"), kEmptyNoticeMs);
    return;
  }
  QGuiApplication::clipboard()->setText(text);
  FloatingNotice::post(this, QStringLiteral("Скопировано %1 символов").arg(text.size()));
}

}  // namespace quorl
