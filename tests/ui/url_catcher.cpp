/*
 * Appends every URL passed to its slot to a list.
 */
#include "ui/url_catcher.h"

namespace quorl::test {

void UrlCatcher::open(const QUrl& url) { opened.append(url); }

}  // namespace quorl::test
