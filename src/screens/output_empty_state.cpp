/*
 * Fills the output area with a centred icon, a title and a hint while there are no rows. setLive()
 * and setRecording() each set the badge, the glow and both texts together, so the last call
 * decides the whole picture. The badge reads the theme whenever it paints, while the glow holds a
 * colour that must be handed to it again after a theme change.
 */
#include "screens/output_empty_state.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/pulse_glow.h"

namespace quorl {

namespace {

constexpr int kBadgePx = 64;
constexpr int kGlyphPx = 34;
constexpr qreal kBadgeRadiusPx = 18;
constexpr qreal kIdleOpacity = 0.45;

}  // namespace

// The icon in its rounded square.
class OutputEmptyState::Badge : public QWidget {
 public:
  Badge() {
    setFixedSize(kBadgePx, kBadgePx);
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }
  void setLive(bool live) {
    _live = live;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 px outline falls on whole pixels and is not cut off
    // at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(scheme.outlineVariant, 1));
    painter.setBrush(scheme.surfaceContainerHigh);
    painter.drawRoundedRect(box, kBadgeRadiusPx, kBadgeRadiusPx);
    // Set after the box is drawn, so that the idle state dims the icon and leaves the square at
    // full strength.
    if (!_live) painter.setOpacity(kIdleOpacity);
    Icons::paint(painter, box, _live ? QStringLiteral("hourglass_empty") : Icons::kTerminal, scheme.primary, kGlyphPx);
  }

 private:
  bool _live = false;
};

OutputEmptyState::OutputEmptyState(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("outputEmptyState"));
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(12);
  layout->setAlignment(Qt::AlignHCenter);

  _badge = new Badge;
  // Starts inactive and shares the badge's corner radius, so the glow follows the rounded square.
  _glow = new PulseGlow(_badge, ThemeFade::shared().theme().palette().accent, false, 0.2, 0.7, kBadgeRadiusPx, 16);
  layout->addWidget(_glow, 0, Qt::AlignHCenter);

  _title = new QLabel;
  _title->setObjectName(QStringLiteral("outputEmptyTitle"));
  QFont titleFont = _title->font();
  titleFont.setWeight(QFont::DemiBold);
  titleFont.setPixelSize(17);
  _title->setFont(titleFont);
  layout->addWidget(_title, 0, Qt::AlignHCenter);

  _hint = new QLabel;
  _hint->setObjectName(QStringLiteral("outputEmptyHint"));
  _hint->setAlignment(Qt::AlignCenter);
  _hint->setWordWrap(true);
  _hint->setMinimumWidth(360);
  _hint->setMaximumWidth(440);
  _hint->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(_hint, 0, Qt::AlignHCenter);

  auto* outer = new QVBoxLayout(this);
  // Equal stretches above and below keep the column in the vertical middle.
  outer->addStretch(1);
  outer->addWidget(new FadeSlideIn(column, kEntranceMs), 0, Qt::AlignHCenter);
  outer->addStretch(1);

  // Badge has its own connection to the theme and needs nothing here.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this,
          [this] { _glow->setColor(ThemeFade::shared().theme().palette().accent); });
  // Gives the labels their first texts; the summary is unused when not live, so an empty one will
  // do.
  setLive(false, {});
}

void OutputEmptyState::setLive(bool live, const QString& summary) {
  _live = live;
  _badge->setLive(live);
  _glow->setActive(live);
  _title->setText(live ? QStringLiteral("Жду данные…") : QStringLiteral("Нет данных"));
  _hint->setText(live ? QStringLiteral("Всё, что придёт от ") + summary + QStringLiteral(", появится здесь")
                      : QStringLiteral("Настройте подключение слева и нажмите «Подключить»"));
}

// `_live` stays false even while loading: isLive() speaks of a link, and a recording has none. The
// badge and the glow still take the live look during the read, so after this call isLive() does
// not tell which icon is shown.
void OutputEmptyState::setRecording(bool loading) {
  _live = false;
  _badge->setLive(loading);
  _glow->setActive(loading);
  _title->setText(loading ? QStringLiteral("Чтение записи…") : QStringLiteral("Нет данных"));
  _hint->setText(loading ? QStringLiteral("Строки появятся здесь, когда файл будет прочитан")
                         : QStringLiteral("В записи нет строк"));
}

QString OutputEmptyState::title() const { return _title->text(); }
QString OutputEmptyState::hint() const { return _hint->text(); }

}  // namespace quorl
