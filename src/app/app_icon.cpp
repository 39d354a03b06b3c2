#include "app/app_icon.h"

#include <QDir>

// Resources of a static library are registered by hand, once, outside any namespace.
static void registerIconResources() { Q_INIT_RESOURCE(quorl_terminal); }

namespace quorl {

QIcon appIcon() {
  static const QIcon icon = [] {
    registerIconResources();
    QIcon made;
    for (const QString& name : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("quorl-terminal-*.png")})) {
      made.addFile(QStringLiteral(":/icons/") + name);
    }
    return made;
  }();
  return icon;
}

}  // namespace quorl
