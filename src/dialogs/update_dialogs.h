#pragma once
// The windows of the update check: a newer version found (with the way to its download page)
// and the outcome of a check the user asked for. Web addresses open in the desktop's browser.
#include <QCoroTask>
#include <QString>

#include "core/update_check.h"

class QWidget;

namespace quorl {

// Announces `info` over `parent`'s window; "Открыть страницу загрузки" opens its page (or its
// download address) through openInBrowser, "Позже" just closes. Completes when it closes.
QCoro::Task<> showUpdateAvailable(QWidget* parent, UpdateInfo info);
// Tells the outcome of a manual check: "Обновлений нет" on success, "Проверка не удалась"
// otherwise, with `text` as the body. Completes when it closes.
QCoro::Task<> showUpdateNotice(QWidget* parent, QString text, bool success);

// Makes openInBrowser hand addresses to the desktop (QDesktopServices). It still opens only
// absolute http/https addresses with a host.
void installDesktopBrowserOpener();

}  // namespace quorl
