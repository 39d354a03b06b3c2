/*
 * Draws icons as text: the icon's name is set in the icon font, whose ligatures turn it into one
 * glyph. The font file is loaded once, on the first request for the family, and `paint` reaches it
 * through `font`.
 */
#include "theme/icons.h"

#include <QFontDatabase>
#include <QPainter>
#include <fontconfig/fontconfig.h>

namespace quorl {

// Kept by hand: a new name constant has to be added here too.
QStringList Icons::all() {
  return {kAdd,   kArrowDropDown, kBolt,  kBook,  kCable,    kClose,  kCopy,     kDarkMode,
          kHelp,  kInfo,          kLan,   kLightMode, kLinkOff, kLock, kPower,    kRefresh,
          kRoute, kSend,          kServer, kSettings, kSpeed,  kSweep, kTerminal,
          kFolderOpen, kHistory, kSaveProblem};
}

QString Icons::family() {
  // Runs once, so a failed load is remembered as an empty family for the rest of the run.
  static const QString loaded = [] {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontPath));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.front();
  }();
  return loaded;
}

void Icons::keepToOwnFontFile() {
  // The program adds its file to the application's fonts, which these rules do not filter.
  const QByteArray rules = QByteArrayLiteral(
      "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont><pattern>"
      "<patelt name=\"family\"><string>") + kFontFamily + QByteArrayLiteral(
      "</string></patelt></pattern></rejectfont></selectfont></fontconfig>");
  // Loads the configuration without scanning fonts, so the reject rule is in place before the
  // fonts are built.
  FcConfig* config = FcInitLoadConfig();
  if (!config) return;
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.constData()), FcTrue) ||
      !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
    FcConfigDestroy(config);  // the toolkit loads the configuration as it would have
    return;
  }
  FcConfigDestroy(config);  // the current configuration holds its own reference
}

QFont Icons::font(qreal pixelSize) {
  QFont font(family());
  // Rounds to the nearest pixel, 17.5 to 18, and keeps at least 1 because Qt refuses a pixel size
  // of zero or less.
  font.setPixelSize(std::max(1, int(pixelSize + 0.5)));
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

void Icons::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
                  qreal pixelSize) {
  painter.save();
  painter.setFont(font(pixelSize));
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignCenter, name);
  painter.restore();
}

}  // namespace quorl
