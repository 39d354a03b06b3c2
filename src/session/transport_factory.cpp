/*
 * Picks the concrete transport class for a connection record, both when building a new transport
 * and when passing a replaced record to a live one. The two functions keep separate type lists, so
 * a new link kind needs a branch in each: without the first it yields nullptr, without the second
 * its updates return false.
 */
#include "session/transport_factory.h"

#include <type_traits>
#include <variant>

#include "transport/serial_transport.h"
#include "transport/tcp_client_transport.h"
#include "transport/ssh_tunnel_transport.h"
#include "transport/tcp_server_transport.h"

namespace quorl {

// One line per link kind. A kind without a transport yields nullptr, which the session reports
// as unavailable instead of pretending to connect.
std::unique_ptr<BaseTransport> createTransport(const ConnectionConfig& config) {
  return std::visit(
      [](const auto& record) -> std::unique_ptr<BaseTransport> {
        using Record = std::decay_t<decltype(record)>;
        // Each record type instantiates only its own branch; with a plain `if`, every constructor
        // call would have to compile for every record type.
        if constexpr (std::is_same_v<Record, SerialConfig>) {
          return std::make_unique<SerialTransport>(record);
        } else if constexpr (std::is_same_v<Record, TcpClientConfig>) {
          return std::make_unique<TcpClientTransport>(record);
        } else if constexpr (std::is_same_v<Record, TcpServerConfig>) {
          return std::make_unique<TcpServerTransport>(record);
        } else if constexpr (std::is_same_v<Record, SshTunnelConfig>) {
          return std::make_unique<SshTunnelTransport>(record);
        } else {
          // A record type added to the variant still compiles and lands here, so the compiler does
          // not point out a forgotten branch.
          return nullptr;
        }
      },
      config.value());
}

bool updateTransportConfig(BaseTransport& transport, const ConnectionConfig& config) {
  // Record and transport must both match. A serial record for a TCP transport passes this test,
  // fails the cast and falls through to `return false` with no `setConfig` call.
  if (const auto* record = config.as<SerialConfig>()) {
    if (auto* serial = qobject_cast<SerialTransport*>(&transport)) {
      serial->setConfig(*record);
      return true;
    }
  } else if (const auto* record = config.as<TcpClientConfig>()) {
    if (auto* tcp = qobject_cast<TcpClientTransport*>(&transport)) {
      tcp->setConfig(*record);
      return true;
    }
  } else if (const auto* record = config.as<TcpServerConfig>()) {
    if (auto* server = qobject_cast<TcpServerTransport*>(&transport)) {
      server->setConfig(*record);
      return true;
    }
  } else if (const auto* record = config.as<SshTunnelConfig>()) {
    if (auto* tunnel = qobject_cast<SshTunnelTransport*>(&transport)) {
      tunnel->setConfig(*record);
      return true;
    }
  }
  return false;
}

QString unavailableKindText(SessionKind kind) {
  const std::string_view label = enumLabel(kind);
  // A string_view need not end in a null byte, so the length goes along with the pointer.
  return QStringLiteral("Тип подключения «") +
         QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())) +
         QStringLiteral("» пока недоступен");
}

}  // namespace quorl
