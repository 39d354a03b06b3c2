/*
 * Builds a fixed-height bar with the title and version, the session tabs and a row of icon
 * buttons. The constructor creates the widgets once; _follow() then sets the button state that
 * depends on the app and runs again whenever sessions, layout or theme mode report a change. Book,
 * recording and copy clicks leave as signals, while clear, panel and theme clicks act on the app
 * state directly. Painted colours are read from ThemeFade at each paint, so a repaint is enough to
 * show a new theme.
 */
#include "screens/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/build_info.h"
#include "core/update_check.h"
#include "dialogs/about_dialog.h"
#include "dialogs/update_announcer.h"
#include "providers/app_state.h"
#include "providers/layout_notifier.h"
#include "providers/sessions_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "screens/save_warning.h"
#include "screens/session_tabs.h"
#include "screens/update_button.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr int kHeightPx = 60;

// A thin vertical line between groups.
class Divider : public QWidget {
 public:
  // Nine pixels of width with the line at x = 4 leave four on either side.
  Divider() { setFixedSize(9, 26); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(ThemeFade::shared().theme().scheme().outlineVariant);
    painter.drawLine(4, 0, 4, height());
  }
};

// The terminal icon in the primary colour over an accent glow.
class TitleIcon : public QWidget {
 public:
  TitleIcon() { setFixedSize(34, 34); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = ThemeFade::shared().theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow ends 17 pixels from the centre, half the width of 34. The corners lie farther out
    // and take the last stop, which is fully transparent, so no square edge shows.
    QRadialGradient glow(rect().center(), width() / 2.0);
    QColor accent = theme.palette().accent;
    accent.setAlphaF(0.45);
    glow.setColorAt(0, accent);
    accent.setAlphaF(0);
    glow.setColorAt(1, accent);
    painter.fillRect(rect(), glow);
    Icons::paint(painter, QRectF(rect()), Icons::kTerminal, theme.scheme().primary, 24);
  }
};
}  // namespace

TopBar::TopBar(AppState& app, QWidget* parent, UpdateChecker* updates) : QWidget(parent), _app(app) {
  // Without a checker passed in, the shared one is used. The button, the announcer and the about
  // window all get this same checker, so they work from one state.
  UpdateChecker& checker = updates ? *updates : UpdateChecker::instance();
  _updates = &checker;
  setObjectName(QStringLiteral("topBar"));
  setFixedHeight(kHeightPx);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 6, 10, 6);
  row->setSpacing(6);

  // Widgets are created without a parent here and below: the layout belongs to the bar, so adding
  // them makes the bar their parent and owner.
  row->addWidget(new TitleIcon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("QUORL-Terminal"));
  title->setObjectName(QStringLiteral("appTitle"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(15);
  title->setFont(titleFont);
  const BuildInfo& build = BuildInfo::current();
  _version = new QLabel(QStringLiteral("v") + build.shortLabel() + QStringLiteral(" · ") + build.builtAtLine());
  _version->setObjectName(QStringLiteral("versionLine"));
  _version->setFont(AppTheme::monospaceFont(10));
  _version->setToolTip(QStringLiteral("Версия ") + build.versionLine() + QLatin1Char('\n') +
                       QStringLiteral("Собрано ") + build.builtAtLine());
  titles->addStretch(1);
  titles->addWidget(title);
  titles->addWidget(_version);
  titles->addStretch(1);
  row->addLayout(titles);
  row->addSpacing(6);
  row->addWidget(new Divider);

  _tabs = new SessionTabs(app.sessions());
  row->addWidget(_tabs, 1);

  _book = new GlowIconButton(Icons::kBook, QStringLiteral("Записная книжка подключений"),
                             [this] { Q_EMIT bookRequested(); });
  _openRecording = new GlowIconButton(Icons::kFolderOpen, QStringLiteral("Открыть запись…"),
                                      [this] { Q_EMIT openRecordingRequested(); });
  _openRecording->setObjectName(QStringLiteral("openRecording"));
  // These two, like copy and clear, get no action here, because theirs depends on the active
  // session; _follow() sets it.
  _settings = new GlowIconButton(Icons::kSettings, QStringLiteral("Панель настроек"));
  _macros = new GlowIconButton(Icons::kBolt, QStringLiteral("Панель быстрых команд"));
  _settings->setToggle(true);
  _macros->setToggle(true);
  _copy = new GlowIconButton(Icons::kCopy, QStringLiteral("Скопировать весь вывод"));
  _clear = new GlowIconButton(Icons::kSweep, QStringLiteral("Очистить вывод"));
  _theme = new GlowIconButton(Icons::kLightMode, QStringLiteral("Светлая тема"), [this] {
    // The opposite of what is shown, also when the shown one follows the desktop.
    _app.themeMode().set(ThemeFade::shared().theme().isDark() ? ThemeMode::light : ThemeMode::dark);
  });
  _about = new GlowIconButton(Icons::kInfo, QStringLiteral("О программе"), [this] {
    Q_EMIT aboutRequested();
    showAboutWindow(window(), *_updates);
  });
  _update = new UpdateButton(checker);
  new UpdateAnnouncer(checker, this);
  _saveWarning = new SaveWarning(app.storage());
  row->addWidget(_saveWarning);
  row->addWidget(_book);
  row->addWidget(_openRecording);
  row->addWidget(new Divider);
  row->addWidget(_settings);
  row->addWidget(_macros);
  row->addWidget(new Divider);
  row->addWidget(_copy);
  row->addWidget(_clear);
  row->addWidget(_theme);
  row->addWidget(_update);
  row->addWidget(_about);

  connect(&app.sessions(), &SessionsNotifier::changed, this, &TopBar::_follow);
  connect(&app.layout(), &LayoutNotifier::changed, this, &TopBar::_follow);
  connect(&app.themeMode(), &ThemeModeNotifier::changed, this, &TopBar::_follow);
  // Divider and TitleIcon do not listen to the fade themselves; not being opaque, they are
  // repainted together with the bar.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  // The signals report later changes only, so the first state has to be set here.
  _follow();
}

void TopBar::_follow() {
  const SessionController* active = _app.activeSession();
  const bool hasSession = active != nullptr;
  // A read-only session leaves the two panel buttons without an action but keeps copy and clear.
  const bool hasPanels = hasSession && !active->readOnly();
  const LayoutState& layout = _app.layout().value();
  if (hasPanels) {
    _settings->setAction([this] { _app.layout().toggleSettings(); });
    _macros->setAction([this] { _app.layout().toggleMacros(); });
  } else {
    _settings->setAction({});
    _macros->setAction({});
  }
  if (hasSession) {
    _copy->setAction([this] { Q_EMIT copyAllRequested(); });
    _clear->setAction([this] {
      // The session is looked up again at the click instead of capturing active, which could be
      // stale by then; with no session left the click does nothing.
      if (SessionController* session = _app.activeSession()) session->clearOutput();
    });
  } else {
    for (GlowIconButton* button : {_copy, _clear}) button->setAction({});
  }
  // showSettings can stay true in the layout while no session with panels is active. The button is
  // then inactive, and becomes active again once such a session returns, without the layout being
  // touched.
  _settings->setActive(hasPanels && layout.showSettings);
  _macros->setActive(hasPanels && layout.showMacros);
  const bool dark = _app.themeMode().value() == ThemeMode::dark;
  _theme->setIconName(dark ? Icons::kLightMode : Icons::kDarkMode);
  _theme->setTooltipText(dark ? QStringLiteral("Светлая тема") : QStringLiteral("Тёмная тема"));
}

void TopBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(ThemeFade::shared().theme().scheme().outlineVariant);
  // Pixel rows run from 0 to height() - 1, here 59, so a line drawn at height() would fall outside
  // the widget.
  painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace quorl
