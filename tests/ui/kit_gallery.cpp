/*
 * Builds a single page that shows samples of the interface's widgets side by side, from cards,
 * buttons and lamps to terminal lines and a dialog, in the current theme. Each helper makes one
 * widget tree without a parent and returns it; the constructor puts these trees into a grid, and
 * adding them to a layout gives them their owner. The theme and its palette are read once, during
 * construction, so the wanted theme must be set in ThemeFade before a gallery is created. The
 * callbacks passed to the samples are empty, so using a control has no effect outside the control
 * itself.
 */
#include "kit_gallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/aurora_background.h"
#include "widgets/choice.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_dot.h"
#include "widgets/glow_icon_button.h"
#include "widgets/glow_panel.h"
#include "widgets/labeled.h"
#include "widgets/pulse_glow.h"
#include "widgets/section_card.h"
#include "widgets/stat_chip.h"
#include "widgets/suggest_field.h"
#include "widgets/toggle_row.h"

namespace quorl {
namespace {

// An invalid colour, the default, leaves the label with the palette it inherits. A pixelSize above
// 0 replaces the size in `font`, and 0 keeps it. The label has no parent until the caller adds it
// to a layout.
QLabel* text(const QString& value, const QColor& color = QColor(), const QFont& font = QFont(), int pixelSize = 0) {
  auto* label = new QLabel(value);
  QFont f = font;
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  label->setFont(f);
  if (color.isValid()) {
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text with; the rest of the palette stays as it
    // was.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  return label;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w);
  // The stretch takes up the spare width, so the widgets stay together at the left instead of
  // being spread over the row.
  layout->addStretch(1);
  return box;
}

QWidget* connectionCard() {
  auto* card = new SectionCard(QStringLiteral("COM-порт"), Icons::kCable,
                               new GlowIconButton(Icons::kRefresh, QStringLiteral("Обновить список портов"), [] {}));
  // Each option pairs a value with the text shown for it, and the argument after the list picks
  // the current one by value: "/dev/ttyUSB0" selects the entry that reads "/dev/ttyUSB0 — CP2102".
  card->addWidget(new Labeled(QStringLiteral("Порт"),
                              new Choice({{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0 — CP2102")},
                                          {QStringLiteral("COM7"), QStringLiteral("COM7 — недоступен")}},
                                         QStringLiteral("/dev/ttyUSB0"), [](const QVariant&) {})));
  card->addWidget(new Labeled(QStringLiteral("Скорость, бод"),
                              new SuggestField(QStringLiteral("115200"),
                                               {QStringLiteral("9600"), QStringLiteral("115200")}, {}, true)));
  auto* bits = new QWidget;
  auto* bitsLayout = new QHBoxLayout(bits);
  bitsLayout->setContentsMargins(0, 0, 0, 0);
  bitsLayout->setSpacing(10);
  // Both fields get a stretch of 1, so they share the width of the card evenly, whatever the
  // length of their labels.
  bitsLayout->addWidget(new Labeled(QStringLiteral("Биты"),
                                    new Choice({{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}, 8, [](const QVariant&) {})), 1);
  bitsLayout->addWidget(new Labeled(QStringLiteral("Стоп"), new Choice({{1, "1"}, {2, "2"}}, 1, [](const QVariant&) {})), 1);
  card->addWidget(bits);
  card->addWidget(new Labeled(QStringLiteral("Управление потоком"),
                              new Choice({{0, QStringLiteral("Нет")}, {1, QStringLiteral("RTS/CTS")}}, 0,
                                         [](const QVariant&) {}),
                              QStringLiteral("RTS/CTS и DTR/DSR отдают линии под аппаратный handshake — "
                                             "переключатели ниже в этом режиме недоступны.")));
  card->addWidget(new ToggleRow(QStringLiteral("DTR"), true, [](bool) {},
                                QStringLiteral("На платах Arduino/ESP DTR заведён на RESET")));
  // RTS gets neither a callback nor a hint where DTR has both, so the card shows the row in its
  // short and its full form.
  card->addWidget(new ToggleRow(QStringLiteral("RTS"), false));
  return card;
}

QWidget* sendCard() {
  auto* card = new SectionCard(QStringLiteral("Отправка"), Icons::kSend);
  card->addWidget(new Labeled(QStringLiteral("Хост"),
                              new SuggestField(QStringLiteral("127.0.0.1"),
                                               {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")})));
  card->addWidget(new ToggleRow(QStringLiteral("Оставлять введённое"), true, [](bool) {},
                                QStringLiteral("После отправки текст остаётся в поле и выделяется")));
  card->addWidget(new ToggleRow(QStringLiteral("Без задержки (TCP_NODELAY)"), false, [](bool) {}));
  auto* connect = new QPushButton(QStringLiteral("Подключить"));
  auto* speed = new QPushButton(QStringLiteral("Speed Test"));
  // A dynamic property, which QPushButton itself ignores: it is there for the application's style
  // to look up. It is set while the button is new, before its first showing, so no restyling is
  // needed.
  speed->setProperty("outlined", true);
  auto* disabled = new QLineEdit(QStringLiteral("Пусто — выключено"));
  // The words in the field are its real text and not a placeholder, so the sample shows how a
  // value looks when its field is disabled.
  disabled->setEnabled(false);
  card->addWidget(new Labeled(QStringLiteral("Открыть локальный порт"), disabled));
  card->addWidget(connect);
  card->addWidget(speed);
  return card;
}

QWidget* lamps(const TerminalPalette& palette) {
  auto* box = new QWidget;
  auto* layout = new QGridLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(6);
  layout->setVerticalSpacing(2);
  // The order of this list is the order of the columns, from idle in column 0 to error in column
  // 5, with the lamp in row 0 and its name below it in row 1.
  const LinkState states[] = {LinkState::idle, LinkState::connecting, LinkState::connected,
                              LinkState::listening, LinkState::reconnecting, LinkState::error};
  int column = 0;
  for (LinkState state : states) {
    const QColor color = palette.stateColor(state);
    auto* dot = new GlowDot(color, state != LinkState::idle, 10);
    // Being lit and pulsing are decided apart: the dot is lit in every state but idle, while it
    // pulses only in the states that canClose() accepts.
    const bool pulsing = canClose(state);
    layout->addWidget(new PulseGlow(dot, color, pulsing, 0.15, 0.75), 0, column, Qt::AlignCenter);
    layout->addWidget(text(QString::fromLatin1(linkStateName(state).data(), qsizetype(linkStateName(state).size())), palette.notice, AppTheme::monospaceFont(10)),
                      1, column, Qt::AlignCenter);
    ++column;
  }
  return box;
}

QWidget* swatches(const TerminalPalette& palette) {
  auto* box = new QWidget;
  auto* layout = new QGridLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(10);
  layout->setVerticalSpacing(4);
  const std::pair<const char*, QColor> roles[] = {
      {"background", palette.background}, {"panel", palette.panel}, {"rx", palette.rx},
      {"tx", palette.tx},                 {"muted", palette.muted}, {"notice", palette.notice},
      {"ok", palette.ok},                 {"warn", palette.warn},   {"error", palette.error},
      {"accent", palette.accent}};
  int i = 0;
  for (const auto& [name, color] : roles) {
    auto* swatch = new QLabel;
    swatch->setFixedSize(18, 18);
    // The border uses the muted colour so that a swatch close to the colour of the page, such as
    // "background", can still be made out. name() gives #rrggbb, so transparency would not show
    // here.
    swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;")
                              .arg(color.name(), palette.muted.name()));
    // Five roles fit in a row, and each takes two columns, the swatch and then its name. For
    // "warn", i is 7: row 7 / 5 = 1, swatch in column (7 % 5) * 2 = 4, name in column 5.
    layout->addWidget(swatch, i / 5, (i % 5) * 2);
    layout->addWidget(text(QString::fromLatin1(name), palette.notice, AppTheme::monospaceFont(11)), i / 5, (i % 5) * 2 + 1);
    ++i;
  }
  return box;
}

QWidget* terminalSample(const TerminalPalette& palette) {
  auto* box = new QWidget;
  // A plain QWidget does not paint its Window colour by itself; without this the page's background
  // would show through behind the lines.
  box->setAutoFillBackground(true);
  QPalette p = box->palette();
  p.setColor(QPalette::Window, palette.background);
  box->setPalette(p);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(2);
  // Each line is a row with a layout of its own, so nothing but the font aligns them: in a
  // monospaced one the timestamps, 12 characters each, take the same width and the texts start at
  // the same place.
  const QFont mono = AppTheme::monospaceFont(12);
  layout->addWidget(row({text("12:00:01.250", palette.muted, mono), text("◂ 7E 01 00 00 00 00 12 00 01 5A 3C 9F", palette.rx, mono)}));
  // The doubled backslashes put the visible characters \r\n on the screen instead of a real line
  // break.
  layout->addWidget(row({text("12:00:01.310", palette.muted, mono), text("▸ UPTIME?\\r\\n", palette.tx, mono)}));
  layout->addWidget(row({text("12:00:02.000", palette.muted, mono), text("• Подключено к 127.0.0.1:4001", palette.notice, mono)}));
  return box;
}

// Put together from plain widgets rather than from the real dialog, so its wording has to be kept
// in step by hand. The explanation is the same sentence the home screen test expects in the
// closing confirmation.
QWidget* dialogSample(const TerminalPalette& palette) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* title = new QWidget;
  auto* titleLayout = new QHBoxLayout(title);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  auto* icon = text(Icons::kHelp, palette.warn, Icons::font(22));
  // The icon is a character of the icon font, which means nothing when read aloud, so a screen
  // reader is given a word instead.
  icon->setAccessibleName(QStringLiteral("Вопрос"));
  titleLayout->addWidget(icon);
  QFont bold;
  bold.setBold(true);
  bold.setPixelSize(16);
  titleLayout->addWidget(text(QStringLiteral("Закрыть подключение?"), QColor(), bold));
  titleLayout->addStretch(1);
  layout->addWidget(title);
  layout->addWidget(text(QStringLiteral("«COM7» — COM7 · 115200 8N1"), palette.notice, AppTheme::monospaceFont(12)));
  auto* explanation = text(QStringLiteral("Вкладка со всеми её настройками и командами будет удалена."));
  // Without wrapping, the label would ask for the width of the whole sentence, which the fixed
  // width of the gallery's right column may not offer.
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  auto* no = new QPushButton(QStringLiteral("Нет"));
  no->setProperty("outlined", true);
  auto* yes = new QPushButton(QStringLiteral("Да, закрыть"));
  auto* buttons = new QWidget;
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  // Here the stretch comes before the buttons and pushes them to the right; in the title row it
  // comes last and keeps the title at the left.
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(no);
  buttonsLayout->addWidget(yes);
  layout->addWidget(buttons);
  auto* panel = new GlowPanel(body, palette.warn, 0.5, 18, 18);
  return new FadeSlideIn(panel, 260, 16, false);
}

}  // namespace

KitGallery::KitGallery(QWidget* parent) : QWidget(parent) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const TerminalPalette& palette = theme.palette();
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // Room at the bottom for the floating notice.
  grid->setContentsMargins(20, 16, 20, 72);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(14);

  QFont heading;
  heading.setBold(true);
  heading.setPixelSize(18);
  grid->addWidget(text(theme.isDark() ? QStringLiteral("QUORL-Terminal — тёмная тема")
                                      : QStringLiteral("QUORL-Terminal — светлая тема"),
                       QColor(), heading),
                  0, 0, 1, 2);

  // Made ahead of the row because setActive() has to be called on it; the other buttons can be
  // created right inside the list.
  auto* active = new GlowIconButton(Icons::kSettings, QStringLiteral("Панель настроек"), [] {});
  active->setActive(true);
  grid->addWidget(row({new GlowIconButton(Icons::kBook, QStringLiteral("Записная книжка подключений"), [] {}), active,
                       new GlowIconButton(Icons::kBolt, QStringLiteral("Панель быстрых команд"), [] {}),
                       new GlowIconButton(Icons::kCopy, QStringLiteral("Скопировать весь вывод")),
                       new GlowIconButton(Icons::kSweep, QStringLiteral("Очистить вывод")),
                       new GlowIconButton(theme.isDark() ? Icons::kLightMode : Icons::kDarkMode,
                                          theme.isDark() ? QStringLiteral("Светлая тема") : QStringLiteral("Тёмная тема"),
                                          [] {}),
                       new GlowIconButton(Icons::kInfo, QStringLiteral("О программе"), [] {})},
                      2),
                  1, 0, 1, 2);

  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(12);
  leftLayout->addWidget(connectionCard());
  // Takes the height left over when the right column is taller, so the card keeps its natural
  // height at the top.
  leftLayout->addStretch(1);
  left->setFixedWidth(320);
  grid->addWidget(left, 2, 0);

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(12);
  rightLayout->addWidget(lamps(palette));
  // Two chips carry a value and two get an empty one, and in each pair the last argument is true
  // once and false once, so the four combinations are all on the page.
  rightLayout->addWidget(row({new StatChip(QStringLiteral("RX"), QStringLiteral("1.2 КБ"), palette.rx, true),
                              new StatChip(QStringLiteral("TX"), QStringLiteral("64 Б"), palette.tx, false),
                              new StatChip(QStringLiteral("CTS"), {}, palette.ok, true),
                              new StatChip(QStringLiteral("RI"), {}, palette.warn, false)},
                             4));
  rightLayout->addWidget(terminalSample(palette));
  rightLayout->addWidget(swatches(palette));
  rightLayout->addWidget(dialogSample(palette));
  rightLayout->addWidget(sendCard());
  rightLayout->addStretch(1);
  // With the left column, the gap and the side margins this makes 320 + 20 + 420 + 2 * 20 = 800
  // pixels, the least width of the page unless the button row needs more.
  right->setFixedWidth(420);
  grid->addWidget(right, 2, 1);

  const QVector<QColor> blobs = {palette.accent, theme.scheme().tertiary, theme.scheme().primary};
  // The page is handed to the background, and only the background goes into this widget's layout,
  // so the samples are shown through it. The blobs get about half the strength in the light theme,
  // 0.07 against 0.13.
  _aurora = new AuroraBackground(blobs, theme.isDark() ? 0.13 : 0.07, page);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_aurora);
}

}  // namespace quorl
