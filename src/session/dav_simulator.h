#pragma once
// A DAV controller simulator on a real TCP listener, for users without hardware and as the peer
// of tests and benchmarks. Any number of clients; each complete request with a valid CRC is
// answered at once in the chunk that completed it: UPTIME, FW_VERSION, SERIAL, CONFIG_ID, RELAY
// GET/SET (a SET also reports the relay EVENT to every client), RELAY_READ_ALL over 22 relays,
// TEST_EEPROM; an unmodelled command gets the error reply "FE BB" (unknown command). A frame
// with a bad CRC gets no answer. A client that does not read what it is sent is dropped once
// more than `kMaxUnsentBytes` wait for it. It may listen on several addresses at one port (a host
// name's every address); their clients are one set.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QTcpSocket;
class QTimer;

namespace quorl {

class DavLens;

class DavSimulator : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRelayCount = 22;
  // Bytes of replies and events the simulator holds for one client beyond what the system's
  // socket buffers took (1 MiB). A client past it does not read and is dropped.
  static constexpr qint64 kMaxUnsentBytes = 1 << 20;
  static constexpr std::uint32_t kSerialNumber = 0x00C0FFEE;
  // FW_VERSION reply data: version 1-4-2-0, built 15.12.2026 12:00, device type 0x01.
  static constexpr std::array<std::uint8_t, 10> kFirmware{1, 4, 2, 0, 15, 12, 26, 0x01, 12, 0};

  // `uptimeSeconds`: the UPTIME counter at construction; it advances with real time.
  explicit DavSimulator(std::uint32_t uptimeSeconds = 0, QObject* parent = nullptr);
  ~DavSimulator() override;

  bool listen(const QHostAddress& address, quint16 port);
  // Listens on every address at `port`, as `listenOnEvery` does; false when none listens.
  bool listen(const QList<QHostAddress>& addresses, quint16 port);
  // Why the last listen failed, or the addresses it skipped ("address: description").
  QString errorString() const { return _error; }
  QStringList skippedAddresses() const { return _skipped; }
  // The listening addresses in address order, and their port.
  QList<QHostAddress> serverAddresses() const;
  quint16 serverPort() const;
  int clientCount() const { return int(_clients.size()); }

  // What one request frame (a whole frame, CRC already checked) calls for: the reply to its
  // sender, and an event for every client (either may be empty).
  struct Answer {
    QByteArray reply;
    QByteArray event;
  };
  Answer answer(std::span<const std::uint8_t> frame);
  // What a chunk of one client's bytes calls for: fed to that client's request lens, every
  // complete request with a valid CRC answered in order; the replies for the client and the
  // events for all run together. No socket involved.
  Answer receive(DavLens& lens, std::span<const std::uint8_t> bytes);

  std::uint32_t uptimeSeconds() const;
  bool relay(int index) const { return _relays.at(std::size_t(index)); }
  std::uint16_t configId() const { return _configId; }

 private:
  struct Client {
    QTcpSocket* socket;
    std::unique_ptr<DavLens> lens;
  };

  void _onClient(QTcpSocket* socket);
  void _onReadable(QTcpSocket* socket);
  void _dropClient(QTcpSocket* socket);
  void _broadcast(const QByteArray& frame);
  void _dropClientsThatDoNotRead();
  QByteArray _relayEvent(int index) const;
  void _setRelay(int index, bool on, std::uint16_t pulseTenths);

  void _closeServers();

  std::vector<QTcpServer*> _servers;  // children of this object
  QString _error;
  QStringList _skipped;
  std::vector<Client> _clients;
  QElapsedTimer _clock;
  std::uint32_t _uptimeAtStart;
  std::array<bool, kRelayCount> _relays{};
  std::array<QTimer*, kRelayCount> _pulses{};  // pending return of a pulsed relay
  std::uint16_t _configId = 0;
};

}  // namespace quorl
