/*
 * Shows a centred message for when there are no connections, with a button that leads to the saved
 * ones. The constructor builds a column of badge, title, hint and button and hands it to a fade-in
 * wrapper. A click on the button is passed on as bookRequested, and the book's changed signal runs
 * _follow, which updates the button's count and visibility. The book is kept by reference and has
 * to outlive this widget.
 */
#include "screens/empty_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "providers/book_notifier.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/pulse_glow.h"

namespace quorl {

namespace {

// A rounded square with an icon in it: the large power badge and the small add-button picture.
class IconSquare : public QWidget {
 public:
  IconSquare(const QString& icon, int sidePx, int glyphPx, qreal radiusPx)
      : _icon(icon), _glyphPx(glyphPx), _radiusPx(radiusPx) {
    setFixedSize(sidePx, sidePx);
    // The colours are read from the theme at each paint, so a repaint is enough to follow a theme
    // change.
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1 px outline inside the widget: a side of 84 gives a
    // box from 0.5 to 83.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(scheme.outlineVariant, 1));
    painter.setBrush(scheme.surfaceContainerHigh);
    painter.drawRoundedRect(box, _radiusPx, _radiusPx);
    Icons::paint(painter, box, _icon, scheme.primary, _glyphPx);
  }

 private:
  QString _icon;
  int _glyphPx;
  qreal _radiusPx;
};

// Paints the 18 px glyph into a 36 by 36 pixmap whose device pixel ratio is 2, which keeps it
// sharp on dense screens.
QIcon bookIcon(const QColor& color) {
  constexpr int kPx = 18;
  QPixmap pixmap(kPx * 2, kPx * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kPx, kPx), Icons::kBook, color, kPx);
  return QIcon(pixmap);
}

}  // namespace

EmptyState::EmptyState(BookNotifier& book, QWidget* parent) : QWidget(parent), _book(book) {
  setObjectName(QStringLiteral("emptyState"));
  const AppTheme& theme = ThemeFade::shared().theme();

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(14);
  layout->setAlignment(Qt::AlignHCenter);

  auto* badge = new PulseGlow(new IconSquare(Icons::kPower, 84, 44, 22), theme.palette().accent, true, 0.15, 0.5,
                              22, 18);
  layout->addWidget(badge, 0, Qt::AlignHCenter);

  auto* title = new QLabel(QStringLiteral("Подключений нет"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(20);
  title->setFont(titleFont);
  layout->addWidget(title, 0, Qt::AlignHCenter);

  auto* hint = new QHBoxLayout;
  hint->setSpacing(6);
  hint->addWidget(new QLabel(QStringLiteral("Создайте новое подключение кнопкой")));
  hint->addWidget(new IconSquare(Icons::kAdd, 22, 16, 6));
  hint->addWidget(new QLabel(QStringLiteral("наверху")));
  layout->addLayout(hint);

  _bookButton = new QPushButton;
  _bookButton->setObjectName(QStringLiteral("openFromBook"));
  _bookButton->setProperty("outlined", true);
  _bookButton->setIcon(bookIcon(theme.scheme().primary));
  _bookButton->setCursor(Qt::PointingHandCursor);
  connect(_bookButton, &QPushButton::clicked, this, &EmptyState::bookRequested);
  layout->addWidget(_bookButton, 0, Qt::AlignHCenter);

  auto* outer = new QVBoxLayout(this);
  // Equal stretches above and below keep the column in the middle of the height.
  outer->addStretch(1);
  outer->addWidget(new FadeSlideIn(column, kEntranceMs), 0, Qt::AlignHCenter);
  outer->addStretch(1);

  connect(&book, &BookNotifier::changed, this, &EmptyState::_follow);
  // Sets the first count, as the signal reports later changes only. The button has joined the
  // column's layout by now; setVisible(true) on a widget without a parent would open it as a
  // window of its own.
  _follow();
}

void EmptyState::_follow() {
  const std::size_t count = _book.entries().size();
  _bookButton->setText(QStringLiteral("Открыть из книжки (%1)").arg(count));
  // An empty book hides the button, so "(0)" is never on show.
  _bookButton->setVisible(count > 0);
}

}  // namespace quorl
