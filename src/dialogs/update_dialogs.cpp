/*
 * Fills one shared window layout for two occasions: a newer version was found, or a check has
 * ended. Each public window coroutine describes its content in an UpdateWindow and passes it to
 * showUpdateWindow(), which builds the widgets and waits for the close. The user's choice is not
 * reported back, as an action runs inside the click handler.
 */
#include "dialogs/update_dialogs.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <utility>
#include <vector>

#include "core/build_info.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/modal_frame.h"
#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 470;
constexpr int kIconPx = 30;

// An icon with a soft halo of its own colour.
class GlowingGlyph : public QWidget {
 public:
  GlowingGlyph(const QString& icon, const QColor& color) : _icon(icon), _color(color) {
    // A 30 px icon in a 46 px square leaves 8 px on each side for the halo, which would otherwise
    // be cut at the widget's edge.
    setFixedSize(kIconPx + 16, kIconPx + 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The halo goes first so that the sharp glyph lies on top of it.
    Fx::paintTextGlow(painter, QRectF(rect()), Qt::AlignCenter, _icon, Icons::font(kIconPx), _color, 1);
    Icons::paint(painter, QRectF(rect()), _icon, _color, kIconPx);
  }

 private:
  QString _icon;
  QColor _color;
};

// An action label and an action belong together: a non-empty label creates the button whose click
// calls the action without testing it, and an empty std::function throws when called.
struct UpdateWindow {
  QString name;
  bool success = true;
  QString icon;
  QString title;
  std::vector<std::pair<QString, QString>> rows;
  QString body;
  QString actionLabel;            // empty: no action
  std::function<void()> action;
};

QCoro::Task<> showUpdateWindow(QWidget* parent, UpdateWindow look) {
  const AppTheme& theme = ThemeFade::shared().theme();
  // One flag picks the colour of both the glyph and the panel: ok on success, warn otherwise.
  const QColor color = look.success ? theme.palette().ok : theme.palette().warn;

  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(look.name);
  dialog->setWindowTitle(look.title);
  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addWidget(new GlowingGlyph(look.icon, color));
  auto* title = textLabel(look.title, 17, true);
  title->setObjectName(look.name + QStringLiteral("Title"));
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);
  column->addWidget(factBox(look.rows, look.name + QStringLiteral("Facts")));
  auto* text = textLabel(look.body, 13);
  text->setObjectName(look.name + QStringLiteral("Body"));
  text->setWordWrap(true);
  column->addWidget(text);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Without an action there is a single close button; with one, a button to put it off and the
  // action button. The wait at the end discards the result, so reject() and accept() both simply
  // end it.
  if (look.actionLabel.isEmpty()) {
    auto* close = new QPushButton(QStringLiteral("Закрыть"));
    close->setObjectName(look.name + QStringLiteral("Close"));
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
  } else {
    auto* later = new QPushButton(QStringLiteral("Позже"));
    later->setObjectName(look.name + QStringLiteral("Later"));
    later->setProperty("outlined", true);
    later->setAutoDefault(false);
    auto* act = new QPushButton(look.actionLabel);
    act->setObjectName(look.name + QStringLiteral("Action"));
    act->setIcon(glyphIcon(QStringLiteral("open_in_new"), theme.scheme().onPrimary));
    act->setAutoDefault(false);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    // The action is copied into the handler and so does not depend on look. It runs before
    // accept(), while the dialog is still open.
    QObject::connect(act, &QPushButton::clicked, dialog, [dialog, action = look.action] {
      action();
      dialog->accept();
    });
    buttons->addWidget(later);
    buttons->addWidget(act);
  }
  column->addLayout(buttons);

  auto* panel = new GlowPanel(body, color, 0.5);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));
  co_await dialog->run();
}

}  // namespace

QCoro::Task<> showUpdateAvailable(QWidget* parent, UpdateInfo info) {
  UpdateWindow look;
  look.name = QStringLiteral("updateAvailable");
  look.success = true;
  look.icon = QStringLiteral("download");
  look.title = QStringLiteral("Вышла новая версия");
  look.rows = {{QStringLiteral("Установлена"), BuildInfo::current().shortLabel()},
               {QStringLiteral("На сайте"), info.versionText()}};
  // The date row appears only when a date is known, so the box has two or three rows.
  if (!info.released.isEmpty()) look.rows.emplace_back(QStringLiteral("Дата выпуска"), info.released);
  look.body = QStringLiteral("Скачайте установщик на странице программы и запустите его поверх текущей версии — "
                             "вкладки, книжка и быстрые команды сохранятся.");
  look.actionLabel = QStringLiteral("Открыть страницу загрузки");
  // The address is worked out now and stored in the action, so a click needs nothing from info.
  look.action = [url = info.openUrl()] { openInBrowser(url); };
  co_await showUpdateWindow(parent, std::move(look));
}

QCoro::Task<> showUpdateNotice(QWidget* parent, QString text, bool success) {
  // No action label is set below, so this window gets only the close button. A failed check
  // differs in icon, title and colour.
  UpdateWindow look;
  look.name = QStringLiteral("updateNotice");
  look.success = success;
  look.icon = success ? QStringLiteral("check_circle") : QStringLiteral("cloud_off");
  look.title = success ? QStringLiteral("Обновлений нет") : QStringLiteral("Проверка не удалась");
  look.rows = {{QStringLiteral("Установлена"), BuildInfo::current().shortLabel()},
               {QStringLiteral("Собрано"), BuildInfo::current().builtAtLine()}};
  look.body = std::move(text);
  co_await showUpdateWindow(parent, std::move(look));
}

void installDesktopBrowserOpener() {
  // UpdateAnnouncer calls this before it listens to the checker, so the opener is in place when
  // its first window appears.
  setBrowserOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

}  // namespace quorl
