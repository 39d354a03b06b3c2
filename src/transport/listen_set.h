#pragma once
// Listening sockets on several addresses at one port: how a listener bound to a host name serves
// every address the name resolves to (for "localhost" often both 127.0.0.1 and ::1).
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QObject;
class QTcpServer;

namespace quorl {

struct ListenSet {
  std::vector<QTcpServer*> servers;  // listening, children of the given parent, in address order
  QStringList skipped;               // "address: description" of addresses not on this machine
  QString failure;                   // when nothing listens: why (servers is empty then)
};

// Listens on every address at `port`. With port 0 the first socket picks the port and the others
// take the same one; when another program holds it on one of the others, the whole set tries a
// new port. An address that is not on this machine is skipped as long as another one binds; any
// other failure (the port in use on one address) fails all and leaves nothing listening.
ListenSet listenOnEvery(const QList<QHostAddress>& addresses, quint16 port, QObject* parent);

// The addresses of a host lookup in their order, each once.
QList<QHostAddress> distinctAddresses(const QList<QHostAddress>& addresses);

}  // namespace quorl
