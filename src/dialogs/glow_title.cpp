/*
 * Lays out a dialog's heading as a row of a self-painted icon, a title label and an optional
 * trailing label. Colours come from the shared ThemeFade: the icon reads them at each paint, while
 * the trailing label holds a palette that is set again on each change signal.
 */
#include "dialogs/glow_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
// Leaves (34 - 24) / 2 = 5 px on each side of a centred glyph, so raising kGlyphPx alone eats into
// the halo.
constexpr int kGlyphRoomPx = 34;  // the glyph with room for its glow

// The glyph in the primary colour over an accent halo.
class GlowGlyph : public QWidget {
 public:
  explicit GlowGlyph(const QString& icon) : _icon(icon) {
    setFixedSize(kGlyphRoomPx, kGlyphRoomPx);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = ThemeFade::shared().theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The halo goes down first so that the glyph, drawn next, stays crisp on top.
    Fx::paintTextGlow(painter, QRectF(rect()), Qt::AlignCenter, _icon, Icons::font(GlowTitle::kGlyphPx),
                      theme.palette().accent, GlowTitle::kGlow);
    Icons::paint(painter, QRectF(rect()), _icon, theme.scheme().primary, GlowTitle::kGlyphPx);
  }

 private:
  QString _icon;
};
}  // namespace

GlowTitle::GlowTitle(const QString& icon, const QString& title, QWidget* parent)
    : QWidget(parent), _title(new QLabel(title)), _trailing(new QLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new GlowGlyph(icon));
  QFont titleFont = _title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  _title->setFont(titleFont);
  _title->setObjectName(QStringLiteral("dialogTitle"));
  // Stretch 1 gives the title the spare width, which pushes the trailing label to the right edge.
  row->addWidget(_title, 1);
  _trailing->setFont(AppTheme::monospaceFont(13));
  _trailing->setObjectName(QStringLiteral("dialogTitleTrailing"));
  _trailing->hide();
  row->addWidget(_trailing);
  // The signal covers later changes only, so the first colours are set here.
  _paint();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &GlowTitle::_paint);
}

void GlowTitle::setTitle(const QString& title) { _title->setText(title); }

void GlowTitle::setTrailing(const QString& text) {
  _trailing->setText(text);
  _trailing->setVisible(!text.isEmpty());
}

void GlowTitle::_paint() {
  const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
  QPalette palette = _trailing->palette();
  palette.setColor(QPalette::WindowText, scheme.onSurfaceVariant);
  _trailing->setPalette(palette);
}

}  // namespace quorl
