#include "screens/session_tabs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "providers/sessions_notifier.h"
#include "screens/session_tab.h"
#include "session/session_controller.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr int kMenuIconPx = 18;
constexpr SessionKind kKinds[] = {SessionKind::serial, SessionKind::tcpClient, SessionKind::tcpServer,
                                  SessionKind::sshTunnel};

QIcon kindIcon(SessionKind kind, const QColor& color) {
  // Drawn at double density: 36 by 36 pixels shown as 18 by 18, so the icon stays sharp on dense
  // screens.
  QPixmap pixmap(kMenuIconPx * 2, kMenuIconPx * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kMenuIconPx, kMenuIconPx), kindIconName(kind), color, kMenuIconPx);
  return QIcon(pixmap);
}
}  // namespace

SessionTabs::SessionTabs(SessionsNotifier& sessions, QWidget* parent) : QScrollArea(parent), _sessions(sessions) {
  setObjectName(QStringLiteral("sessionTabs"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // Scrolled by the wheel and to the active tab; a bar would cover the tabs' lower line.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  // The tabs take the focus, not the strip around them.
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("Вкладки подключений"));

  _strip = new QWidget;
  _strip->setObjectName(QStringLiteral("tabStrip"));
  _row = new QHBoxLayout(_strip);
  _row->setContentsMargins(0, 0, 0, 0);
  _row->setSpacing(4);
  _add = new GlowIconButton(Icons::kAdd, QStringLiteral("Новая сессия"), [this] { openAddMenu(!_add->underMouse()); });
  _add->setObjectName(QStringLiteral("addSession"));
  _row->addWidget(_add);
  _row->addStretch(1);
  setWidget(_strip);
  // Transparent over the top bar without a style sheet (which would put every tab under the
  // style-sheet style); setWidget() has just turned the strip's filling on.
  _strip->setAutoFillBackground(false);
  // The strip grows and shrinks as tabs come, go and change width: the active one stays in view.
  _strip->installEventFilter(this);
  viewport()->installEventFilter(this);

  connect(&sessions, &SessionsNotifier::changed, this, &SessionTabs::_sync);
  _sync();
}

QSize SessionTabs::sizeHint() const { return {400, SessionTab::kHeightPx + 4}; }
QSize SessionTabs::minimumSizeHint() const { return {120, SessionTab::kHeightPx + 4}; }

SessionTab* SessionTabs::_makeTab(SessionController* controller) {
  auto* tab = new SessionTab(controller, false);
  connect(tab, &SessionTab::selectRequested, this, [this, controller] {
    const int index = _sessions.state().indexOf(controller);
    if (index >= 0) _sessions.setActive(index);
  });
  connect(tab, &SessionTab::renameRequested, this, [this, controller] { Q_EMIT renameRequested(controller); });
  connect(tab, &SessionTab::duplicateRequested, this, [this, controller] { Q_EMIT duplicateRequested(controller); });
  connect(tab, &SessionTab::bookmarkRequested, this, [this, controller] { Q_EMIT bookmarkRequested(controller); });
  connect(tab, &SessionTab::closeRequested, this, [this, controller] { Q_EMIT closeRequested(controller); });
  connect(tab, &SessionTab::stepRequested, this, [this, controller](int step) {
    const int count = int(_sessions.state().sessions.size());
    const int index = _sessions.state().indexOf(controller);
    if (index < 0 || count == 0) return;
    if (step == SessionTab::kFirst) focusTab(0);
    else if (step == SessionTab::kLast) focusTab(count - 1);
    else focusTab(((index + step) % count + count) % count);
  });
  connect(tab, &SessionTab::dragged, this, [this, tab](const QPoint& globalPos) { _dragTo(tab, globalPos); });
  return tab;
}

void SessionTabs::_sync() {
  const SessionsState& state = _sessions.state();
  // Tabs are kept for the sessions that stay, so a tab being dragged or holding the focus lives
  // on when the order changes; the others are removed later (a tab may be in the middle of
  // announcing the gesture that led here).
  const bool hadFocus = std::any_of(_tabs.begin(), _tabs.end(), [](SessionTab* tab) { return tab->hasFocus(); });
  std::vector<SessionTab*> next;
  for (const auto& session : state.sessions) {
    auto found = std::find_if(_tabs.begin(), _tabs.end(),
                              [&](SessionTab* tab) { return tab->session() == session.get(); });
    next.push_back(found != _tabs.end() ? *found : _makeTab(session.get()));
  }
  for (SessionTab* tab : _tabs) {
    if (std::find(next.begin(), next.end(), tab) != next.end()) continue;
    tab->hide();
    tab->deleteLater();
  }
  _tabs = std::move(next);
  for (std::size_t i = 0; i < _tabs.size(); ++i) {
    const int at = _row->indexOf(_tabs[i]);
    if (at == int(i)) continue;
    if (at >= 0) delete _row->takeAt(at);  // moved: out of its old place first
    _row->insertWidget(int(i), _tabs[i]);
  }
  for (std::size_t i = 0; i < _tabs.size(); ++i) _tabs[i]->setActive(int(i) == state.activeIndex);
  if (state.activeIndex >= 0 && state.activeIndex < int(_tabs.size())) {
    SessionTab* active = _tabs[std::size_t(state.activeIndex)];
    // The focus was on a tab that went: it goes to the tab that is active now.
    if (hadFocus && !std::any_of(_tabs.begin(), _tabs.end(), [](SessionTab* tab) { return tab->hasFocus(); }))
      active->setFocus(Qt::TabFocusReason);
  }
  revealActive();
  QMetaObject::invokeMethod(this, &SessionTabs::revealActive, Qt::QueuedConnection);
}

void SessionTabs::focusTab(int index) {
  if (index < 0 || index >= int(_tabs.size())) return;
  _sessions.setActive(index);
  _tabs[std::size_t(index)]->setFocus(Qt::TabFocusReason);
}

void SessionTabs::revealActive() {
  const int index = _sessions.state().activeIndex;
  if (index < 0 || index >= int(_tabs.size())) return;
  // Lay the strip out first: a tab added a moment ago has no place yet, and scrolling to it then
  // would leave it a sliver at the edge.
  _row->activate();
  const int width = std::max(_strip->sizeHint().width(), viewport()->width());
  if (_strip->width() != width || _strip->height() != viewport()->height())
    _strip->resize(width, viewport()->height());
  // The add button too, where there is room for both: a new tab is opened next to it.
  if (index == int(_tabs.size()) - 1) ensureWidgetVisible(_add, 8, 0);
  ensureWidgetVisible(_tabs[std::size_t(index)], 8, 0);
}

bool SessionTabs::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == _strip || watched == viewport()) && event->type() == QEvent::Resize) {
    QMetaObject::invokeMethod(this, &SessionTabs::revealActive, Qt::QueuedConnection);
  }
  return QScrollArea::eventFilter(watched, event);
}

void SessionTabs::wheelEvent(QWheelEvent* event) {
  // One notch of either wheel moves the strip by a third of a tab.
  const QPoint delta = event->angleDelta();
  const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
  if (steps == 0) return QScrollArea::wheelEvent(event);
  QScrollBar* bar = horizontalScrollBar();
  bar->setValue(bar->value() - steps * SessionTab::kMinWidthPx / 3 / 120);
  event->accept();
}

void SessionTabs::_dragTo(SessionTab* tab, const QPoint& globalPos) {
  const SessionsState& state = _sessions.state();
  const int from = state.indexOf(tab->session());
  if (from < 0) return;
  const int x = _strip->mapFromGlobal(globalPos).x();
  // The dragged tab takes the place of the tab under the pointer once the pointer is past that
  // tab's middle.
  int to = from;
  for (int i = 0; i < int(_tabs.size()); ++i) {
    const QRect place = _tabs[std::size_t(i)]->geometry();
    if (i < from && x < place.center().x()) { to = i; break; }
    if (i > from && x > place.center().x()) to = i;
  }
  if (to != from) _sessions.move(from, to);
  QScrollBar* bar = horizontalScrollBar();
  const int inView = viewport()->mapFromGlobal(globalPos).x();
  if (inView < 0) bar->setValue(bar->value() + inView);
  else if (inView > viewport()->width()) bar->setValue(bar->value() + inView - viewport()->width());
}

QMenu* SessionTabs::openAddMenu(bool fromKeyboard) {
  QMenu* menu = _addMenu.open(this, QStringLiteral("addMenu"));
  const QColor color = ThemeFade::shared().theme().scheme().onSurfaceVariant;
  for (SessionKind kind : kKinds) {
    QAction* action = menu->addAction(kindIcon(kind, color), QString::fromUtf8(enumLabel(kind).data(),
                                                                              qsizetype(enumLabel(kind).size())));
    connect(action, &QAction::triggered, this, [this, kind] { Q_EMIT addRequested(kind); });
  }
  if (fromKeyboard) menu->setActiveAction(menu->actions().value(0));
  menu->popup(_add->mapToGlobal(QPoint(0, _add->height() + 4)));
  return menu;
}

}  // namespace quorl
