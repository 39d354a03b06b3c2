/*
 * Binds one server per address in order and gathers servers, skipped addresses and the failure in
 * a `ListenSet`. Port 0 over several addresses may take up to eight rounds, each starting from an
 * empty set; a failed round deletes its servers before the next one or the return.
 */
#include "transport/listen_set.h"

#include <QTcpServer>

namespace quorl {

ListenSet listenOnEvery(const QList<QHostAddress>& addresses, quint16 port, QObject* parent) {
  constexpr int kEphemeralAttempts = 8;
  const int attempts = port == 0 && addresses.size() > 1 ? kEphemeralAttempts : 1;
  ListenSet set;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    set = {};
    quint16 chosen = port;
    bool portTaken = false;
    QString firstUnavailable;
    for (const QHostAddress& address : addresses) {
      auto* server = new QTcpServer(parent);
      if (server->listen(address, chosen)) {
        // If the system gives the first address 40000, the remaining addresses must bind 40000 as
        // well.
        if (chosen == 0) chosen = server->serverPort();
        set.servers.push_back(server);
        continue;
      }
      const QString description = server->errorString();
      const auto error = server->serverError();
      delete server;
      if (error == QAbstractSocket::SocketAddressNotAvailableError) {
        if (firstUnavailable.isEmpty()) firstUnavailable = description;
        set.skipped << address.toString() + QStringLiteral(": ") + description;
        continue;
      }
      set.failure = description;
      // Another round can help only once a socket of this set holds the port; a clash before that
      // ends the search.
      portTaken = error == QAbstractSocket::AddressInUseError && !set.servers.empty();
      break;
    }
    if (set.failure.isEmpty() && set.servers.empty()) set.failure = firstUnavailable;
    if (set.failure.isEmpty()) return set;
    for (QTcpServer* server : set.servers) delete server;
    set.servers.clear();
    if (!portTaken) break;
  }
  return set;
}

QList<QHostAddress> distinctAddresses(const QList<QHostAddress>& addresses) {
  QList<QHostAddress> distinct;
  for (const QHostAddress& address : addresses)
    if (!distinct.contains(address)) distinct << address;
  return distinct;
}

}  // namespace quorl
