#pragma once
// Receives the addresses the desktop is asked to open, in place of a browser: install it with
// QDesktopServices::setUrlHandler(scheme, catcher, "open").
#include <QList>
#include <QObject>
#include <QUrl>

namespace quorl::test {

class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url);
};

}  // namespace quorl::test
