/*
 * Shows the notifier's sessions as a scrolling row of tabs followed by an add button. The
 * notifier's state is the source of truth: a click on a tab asks it to change the active index,
 * and its changed signal brings the result back to _sync(), which updates the tabs. Rename,
 * duplicate, bookmark, close and add requests are only passed on as signals, for the owner to act
 * on.
 */
#include "screens/session_tabs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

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

  _strip = new QWidget;
  _strip->setObjectName(QStringLiteral("tabStrip"));
  _row = new QHBoxLayout(_strip);
  _row->setContentsMargins(0, 0, 0, 0);
  _row->setSpacing(4);
  _add = new GlowIconButton(Icons::kAdd, QStringLiteral("Новая сессия"), [this] { openAddMenu(); });
  _add->setObjectName(QStringLiteral("addSession"));
  _row->addWidget(_add);
  // Tabs are inserted from position 0, which keeps the button after the last tab; the stretch
  // takes the spare width and holds the row to the left.
  _row->addStretch(1);
  setWidget(_strip);
  // Transparent over the top bar without a style sheet (which would put every tab under the
  // style-sheet style); setWidget() has just turned the strip's filling on.
  _strip->setAutoFillBackground(false);

  connect(&sessions, &SessionsNotifier::changed, this, &SessionTabs::_sync);
  // The signal reports only later changes, so the sessions already present are picked up here.
  _sync();
}

QSize SessionTabs::sizeHint() const { return {400, SessionTab::kHeightPx + 4}; }
QSize SessionTabs::minimumSizeHint() const { return {120, SessionTab::kHeightPx + 4}; }

// Tabs are matched to sessions by pointer and order. Any addition, removal or reordering rebuilds
// the whole row, while a mere change of the active session keeps the tabs, so their animations can
// run.
void SessionTabs::_sync() {
  const SessionsState& state = _sessions.state();
  bool same = state.sessions.size() == _tabs.size();
  // The sizes are compared first, which keeps the index valid in both lists. A tab whose session
  // was destroyed gives null and so counts as different.
  for (std::size_t i = 0; same && i < _tabs.size(); ++i) same = _tabs[i]->session() == state.sessions[i].get();
  if (!same) {
    // Removed later: a tab may be in the middle of announcing the gesture that led here.
    for (SessionTab* tab : _tabs) {
      tab->hide();
      tab->deleteLater();
    }
    _tabs.clear();
    int position = 0;
    for (const auto& session : state.sessions) {
      SessionController* controller = session.get();
      // Created inactive; the loop below activates the right one, which therefore fades in.
      auto* tab = new SessionTab(controller, false);
      connect(tab, &SessionTab::selectRequested, this, [this, controller] {
        // The index is looked up at the moment of the click, because a position remembered here
        // could be out of date; a session no longer in the list is ignored.
        const int index = _sessions.state().indexOf(controller);
        if (index >= 0) _sessions.setActive(index);
      });
      connect(tab, &SessionTab::renameRequested, this, [this, controller] { Q_EMIT renameRequested(controller); });
      connect(tab, &SessionTab::duplicateRequested, this,
              [this, controller] { Q_EMIT duplicateRequested(controller); });
      connect(tab, &SessionTab::bookmarkRequested, this, [this, controller] { Q_EMIT bookmarkRequested(controller); });
      connect(tab, &SessionTab::closeRequested, this, [this, controller] { Q_EMIT closeRequested(controller); });
      _row->insertWidget(position++, tab);
      _tabs.push_back(tab);
    }
  }
  // Every tab is told, so the one that was active before is switched off as well.
  for (std::size_t i = 0; i < _tabs.size(); ++i) _tabs[i]->setActive(int(i) == state.activeIndex);
  // An index outside the row, as with no sessions, leaves the scroll position alone.
  if (state.activeIndex >= 0 && state.activeIndex < int(_tabs.size())) {
    SessionTab* active = _tabs[std::size_t(state.activeIndex)];
    // Queued because tabs just inserted have no final position until the layout has run. A later
    // sync may delete the tab before then, hence the QPointer.
    QMetaObject::invokeMethod(this, [this, active = QPointer<SessionTab>(active)] {
      if (active) ensureWidgetVisible(active, 8, 0);
    }, Qt::QueuedConnection);
  }
}

QMenu* SessionTabs::openAddMenu() {
  QMenu* menu = _addMenu.open(this, QStringLiteral("addMenu"));
  // Read at each opening, so the icons follow the current theme.
  const QColor color = ThemeFade::shared().theme().scheme().onSurfaceVariant;
  for (SessionKind kind : kKinds) {
    QAction* action = menu->addAction(kindIcon(kind, color), QString::fromUtf8(enumLabel(kind).data(),
                                                                              qsizetype(enumLabel(kind).size())));
    connect(action, &QAction::triggered, this, [this, kind] { Q_EMIT addRequested(kind); });
  }
  // Opens 4 px below the add button. The call does not wait for a choice; a chosen kind comes out
  // through addRequested.
  menu->popup(_add->mapToGlobal(QPoint(0, _add->height() + 4)));
  return menu;
}

}  // namespace quorl
