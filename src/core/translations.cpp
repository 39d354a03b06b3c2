/*
 * Makes Russian Qt's default locale, then loads and installs Qt's own message catalogue for it.
 */
#include "core/translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quorl {

bool installRussianTranslations(QCoreApplication& app) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  // The app is its parent and so owns it; installing takes no ownership.
  auto* translator = new QTranslator(&app);
  if (!translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace quorl
