/*
 * Answers DAV requests arriving over TCP out of a small in-memory controller state: relays, a
 * configuration id and an uptime clock. Bytes read from a socket go through that client's own
 * lens, frames that pass the CRC check go to `answer`, and the results come back as a reply for
 * the sender and an event for all clients. Relay changes, whether requested or caused by a pulse
 * running out, are stored first and broadcast afterwards. Clients share one state, so a SET from
 * one is seen by the others.
 */
#include "session/dav_simulator.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "protocol/dav_builder.h"
#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"
#include "transport/listen_set.h"

namespace quorl {

namespace {

// Error numbers of the replies the simulator gives.
constexpr std::uint8_t kErrUnknownCommand = 0xBB;
constexpr std::uint8_t kErrWrongVersion = 0xE9;
constexpr std::uint8_t kErrBadLength = 0xEB;
// From here on a number has its meaning within one command, unlike the three above.
constexpr std::uint8_t kErrRelayNumber = 0x01;     // RELAY: number above 22
constexpr std::uint8_t kErrRelayState = 0x11;      // RELAY: state could not be set
constexpr std::uint8_t kErrReadAllGetOnly = 0x15;  // RELAY_READ_ALL
constexpr std::uint8_t kErrFirmwareGetOnly = 0x03; // FW_VERSION
constexpr std::uint8_t kErrSerialGetOnly = 0x04;   // SERIAL

constexpr int kPulseStepMs = 100;  // a relay pulse counts in tenths of a second

// Copies the built frame into a QByteArray, since the vector it came from ends with this call.
QByteArray frameBytes(std::uint8_t command, std::uint8_t flag, std::uint32_t id,
                      const std::vector<std::uint8_t>& data) {
  const auto frame = buildDavFrame(command, flag, id, data);
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// High byte first: 0x1234 is appended as 12 34.
void appendBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

}  // namespace

DavSimulator::DavSimulator(std::uint32_t uptimeSeconds, QObject* parent)
    : QObject(parent), _uptimeAtStart(uptimeSeconds) {
  _clock.start();
}

DavSimulator::~DavSimulator() {
  // The sockets are children of this object and are destroyed by the QObject base, after
  // `_clients` is gone. Without the disconnect, a signal from a closing socket could still reach
  // `_dropClient`.
  for (auto& client : _clients) client.socket->disconnect(this);
}

bool DavSimulator::listen(const QHostAddress& address, quint16 port) {
  return listen(QList<QHostAddress>{address}, port);
}

bool DavSimulator::listen(const QList<QHostAddress>& addresses, quint16 port) {
  // The old listeners go first, so that listening again on the same port does not collide with
  // them. Clients already connected stay.
  _closeServers();
  ListenSet set = listenOnEvery(addresses, port, this);
  _error = set.failure;
  _skipped = set.skipped;
  _servers = std::move(set.servers);
  for (QTcpServer* server : _servers) {
    // One signal may stand for several waiting connections, hence the loop.
    connect(server, &QTcpServer::newConnection, this, [this, server] {
      while (server->hasPendingConnections()) _onClient(server->nextPendingConnection());
    });
  }
  // One listening address is enough for success; the others may have been skipped.
  return !_servers.empty();
}

void DavSimulator::_closeServers() {
  for (QTcpServer* server : _servers) delete server;
  _servers.clear();
}

QList<QHostAddress> DavSimulator::serverAddresses() const {
  QList<QHostAddress> addresses;
  for (const QTcpServer* server : _servers) addresses << server->serverAddress();
  return addresses;
}

quint16 DavSimulator::serverPort() const { return _servers.empty() ? 0 : _servers.front()->serverPort(); }

std::uint32_t DavSimulator::uptimeSeconds() const {
  // Whole seconds, rounded down: 2999 ms after a start at 10 gives 12. The sum wraps at 32 bits.
  return _uptimeAtStart + std::uint32_t(_clock.elapsed() / 1000);
}

void DavSimulator::_onClient(QTcpSocket* socket) {
  // A pending connection belongs to its server by default; taking it over lets it outlive
  // `_closeServers`.
  socket->setParent(this);
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  _clients.push_back({socket, std::make_unique<DavLens>(true)});
  connect(socket, &QIODevice::readyRead, this, [this, socket] { _onReadable(socket); });
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { _dropClient(socket); });
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { _dropClient(socket); });
  // Bytes that came before `readyRead` was connected would otherwise wait for the next chunk.
  if (socket->bytesAvailable() > 0) _onReadable(socket);
}

void DavSimulator::_dropClient(QTcpSocket* socket) {
  const auto it = std::find_if(_clients.begin(), _clients.end(),
                               [socket](const Client& c) { return c.socket == socket; });
  if (it == _clients.end()) return;
  // The entry is removed and the signals cut before `abort`, which can emit `disconnected` and
  // would re-enter this method. `deleteLater` is needed because the caller may be a signal of this
  // same socket.
  _clients.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

DavSimulator::Answer DavSimulator::receive(DavLens& lens, std::span<const std::uint8_t> bytes) {
  Answer all;
  for (const auto& frame : lens.feed(bytes)) {
    if (frame.crcOk() != true) continue;  // junk, or a frame with a bad CRC: no answer
    Answer a = answer(frame.bytes());
    all.reply += a.reply;
    all.event += a.event;
  }
  return all;
}

// Answers every request the chunk completed with one write, then reports events to all.
void DavSimulator::_onReadable(QTcpSocket* socket) {
  const auto it = std::find_if(_clients.begin(), _clients.end(),
                               [socket](const Client& c) { return c.socket == socket; });
  if (it == _clients.end()) return;
  const QByteArray chunk = socket->readAll();
  const Answer a = receive(*it->lens, std::span(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                                std::size_t(chunk.size())));
  // The sender gets its replies before the events: two SETs in one chunk give reply, reply, event,
  // event.
  if (!a.reply.isEmpty()) socket->write(a.reply);
  if (!a.event.isEmpty()) _broadcast(a.event);
  _dropClientsThatDoNotRead();
}

void DavSimulator::_broadcast(const QByteArray& frame) {
  for (auto& client : _clients) client.socket->write(frame);
}

// A socket holds what the peer has not taken without limit; a client that lets more than
// kMaxUnsentBytes pile up is not reading, and is dropped rather than kept growing.
void DavSimulator::_dropClientsThatDoNotRead() {
  // Collected first, because `_dropClient` erases from `_clients` and would invalidate the loop
  // over it.
  std::vector<QTcpSocket*> stalled;
  for (const auto& client : _clients) {
    if (client.socket->bytesToWrite() > kMaxUnsentBytes) stalled.push_back(client.socket);
  }
  for (QTcpSocket* socket : stalled) _dropClient(socket);
}

QByteArray DavSimulator::_relayEvent(int index) const {
  // Id 0, as the event answers no particular request.
  return frameBytes(DavCommand::relay, DavFlag::event, 0,
                    {std::uint8_t(index), std::uint8_t(_relays[std::size_t(index)] ? 1 : 0)});
}

void DavSimulator::_setRelay(int index, bool on, std::uint16_t pulseTenths) {
  const auto i = std::size_t(index);
  const bool before = _relays[i];
  _relays[i] = on;
  // A new SET cancels the pending return of an earlier pulse, even when the new one has no pulse
  // itself.
  delete _pulses[i];
  _pulses[i] = nullptr;
  if (pulseTenths == 0) return;
  // A pulse: the controller puts the relay back by itself when the time is up.
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, index, before, timer] {
    const auto k = std::size_t(index);
    if (_pulses[k] != timer) return;
    _pulses[k] = nullptr;
    // The timer is still emitting its signal here, so it can't be deleted directly.
    timer->deleteLater();
    _relays[k] = before;
    _broadcast(_relayEvent(index));
    _dropClientsThatDoNotRead();
  });
  _pulses[i] = timer;
  // The largest pulse, 65535 tenths, is 6553500 ms and fits an int.
  timer->start(int(pulseTenths) * kPulseStepMs);
}

DavSimulator::Answer DavSimulator::answer(std::span<const std::uint8_t> frame) {
  // Command byte, data, then two CRC bytes after the 9-byte header.
  if (frame.size() < kDavHeaderSize + 3) return {};
  const std::uint8_t version = frame[1];
  const std::uint8_t flag = frame[2];
  const std::uint32_t id = (std::uint32_t(frame[3]) << 24) | (std::uint32_t(frame[4]) << 16) |
                           (std::uint32_t(frame[5]) << 8) | std::uint32_t(frame[6]);
  const std::uint8_t command = frame[9];
  // What lies between the command byte and the CRC: a 14-byte frame has its command at 9, two data
  // bytes at 10 and 11, and the CRC at 12 and 13.
  const auto data = frame.subspan(kDavHeaderSize + 1, frame.size() - kDavHeaderSize - 3);
  if (flag == DavFlag::event) return {};  // not a request

  const auto ok = [&](std::vector<std::uint8_t> payload = {}) {
    // The status byte goes ahead of the payload in a successful reply.
    payload.insert(payload.begin(), kDavStatusOk);
    return frameBytes(command, flag, id, payload);
  };
  const auto fail = [&](std::uint8_t errorNumber) {
    return frameBytes(command, flag, id, {kDavStatusError, errorNumber});
  };

  // Only FW_VERSION skips the protocol version check, so that it can identify any controller.
  if (version != kDavVersion && command != DavCommand::fwVersion)
    return {fail(kErrWrongVersion), {}};

  // Any flag other than GET that gets this far is handled as a SET.
  const bool get = flag == DavFlag::get;
  switch (command) {
    case DavCommand::uptime: {
      std::vector<std::uint8_t> payload;
      appendBe32(payload, uptimeSeconds());
      return {ok(std::move(payload)), {}};
    }
    case DavCommand::fwVersion:
      if (!get) return {fail(kErrFirmwareGetOnly), {}};
      return {ok({kFirmware.begin(), kFirmware.end()}), {}};
    case DavCommand::serial: {
      if (!get) return {fail(kErrSerialGetOnly), {}};
      std::vector<std::uint8_t> payload;
      // Low byte first, unlike the other numbers here: 0x00C0FFEE goes out as EE FF C0 00.
      for (int shift = 0; shift < 32; shift += 8) payload.push_back(std::uint8_t(kSerialNumber >> shift));
      return {ok(std::move(payload)), {}};
    }
    case DavCommand::configId: {
      if (!get) {
        if (data.size() != 2) return {fail(kErrBadLength), {}};
        // Data 12 34 sets 0x1234; the reply below then reports the stored value, for GET and SET
        // alike.
        _configId = std::uint16_t((data[0] << 8) | data[1]);
      }
      std::vector<std::uint8_t> payload;
      appendBe16(payload, _configId);
      return {ok(std::move(payload)), {}};
    }
    case DavCommand::relay: {
      if (data.empty()) return {fail(kErrBadLength), {}};
      const int index = data[0];
      // Indexes run from 0 to 21, so 22 is already refused.
      if (index >= kRelayCount) return {fail(kErrRelayNumber), {}};
      if (!get) {
        // Index and action, optionally followed by a two-byte pulse length.
        if (data.size() != 2 && data.size() != 4) return {fail(kErrBadLength), {}};
        const std::uint8_t action = data[1];
        if (action > 2) return {fail(kErrRelayState), {}};
        // Action 0 switches off, 1 on, and 2 inverts the present state.
        const bool on = action == 2 ? !_relays[std::size_t(index)] : action == 1;
        // Tenths of a second, high byte first: 00 05 is 500 ms. Zero means no pulse, the same as
        // leaving it out.
        const std::uint16_t pulse = data.size() == 4 ? std::uint16_t((data[2] << 8) | data[3]) : 0;
        _setRelay(index, on, pulse);
      }
      // Read after the SET, so an inverting request learns the state it produced.
      const std::uint8_t state = _relays[std::size_t(index)] ? 1 : 0;
      return {ok({std::uint8_t(index), state}), get ? QByteArray() : _relayEvent(index)};
    }
    case DavCommand::relayReadAll: {
      if (!get) return {fail(kErrReadAllGetOnly), {}};
      // One byte per relay in index order, making 23 bytes with the status.
      std::vector<std::uint8_t> payload;
      for (bool on : _relays) payload.push_back(on ? 1 : 0);
      return {ok(std::move(payload)), {}};
    }
    case DavCommand::testEeprom:
      return {ok(), {}};
    default:
      return {fail(kErrUnknownCommand), {}};
  }
}

}  // namespace quorl
