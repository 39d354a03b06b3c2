#pragma once
// The toolkit's own texts (socket errors, the command-line parser's help) in Russian, as every
// text of our own is.
#include <QCoreApplication>

namespace quorl {

// Makes Russian the locale for Qt texts and installs the toolkit's Russian translations
// (qtbase_ru.qm from the Qt translations directory) into `app`. Returns false when the
// translations are not installed; Qt's texts then stay English.
bool installRussianTranslations(QCoreApplication& app);

}  // namespace quorl
