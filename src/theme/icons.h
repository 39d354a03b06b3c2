#pragma once
// The program's icons: glyphs of the Material Design icon font, drawn by their ligature names
// ("settings", "power", "menu_book", "bolt").
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quorl {

class Icons {
 public:
  // The names of every icon the program draws.
  static inline const QString kAdd = QStringLiteral("add");
  static inline const QString kArrowDropDown = QStringLiteral("arrow_drop_down");
  static inline const QString kBolt = QStringLiteral("bolt");
  static inline const QString kBook = QStringLiteral("menu_book");
  static inline const QString kCable = QStringLiteral("cable");
  static inline const QString kClose = QStringLiteral("close");
  static inline const QString kCopy = QStringLiteral("content_copy");
  static inline const QString kDarkMode = QStringLiteral("dark_mode");
  static inline const QString kFolderOpen = QStringLiteral("folder_open");
  static inline const QString kHelp = QStringLiteral("help_outline");
  static inline const QString kHistory = QStringLiteral("history");
  static inline const QString kInfo = QStringLiteral("info");
  static inline const QString kLan = QStringLiteral("lan");
  static inline const QString kLightMode = QStringLiteral("light_mode");
  static inline const QString kLinkOff = QStringLiteral("link_off");
  static inline const QString kLock = QStringLiteral("lock");
  static inline const QString kPower = QStringLiteral("power_settings_new");
  static inline const QString kRefresh = QStringLiteral("refresh");
  static inline const QString kRoute = QStringLiteral("route");
  static inline const QString kSend = QStringLiteral("send");
  static inline const QString kServer = QStringLiteral("dns");
  static inline const QString kSaveProblem = QStringLiteral("sync_problem");
  static inline const QString kSettings = QStringLiteral("settings");
  static inline const QString kSpeed = QStringLiteral("speed");
  static inline const QString kSweep = QStringLiteral("cleaning_services");
  static inline const QString kTerminal = QStringLiteral("terminal");

  static QStringList all();

  // The family of the icon font, loaded on first use; empty when the font file is missing.
  static QString family();
  // The icon font at that pixel size.
  static QFont font(qreal pixelSize);
  // Draws icon `name` centred in `rect`.
  static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
                    qreal pixelSize);

  // Leaves the system's other copies of the icon font (the package also installs it as WOFF and
  // WOFF2, which FreeType unpacks on every start) out of the font configuration, so the family
  // resolves to the file added above. Called before the toolkit's font database is filled.
  static void keepToOwnFontFile();

  static constexpr const char* kFontFamily = "Material Icons";
  static constexpr const char* kFontPath =
      "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
};

}  // namespace quorl
