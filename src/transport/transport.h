#pragma once
// The common base of every link (COM port, TCP client, TCP listener, SSH tunnel): the link
// state, the status record, the modem lines, and `BaseTransport` with its three streams.
//
// The three streams are the signals `data`, `status` and `notice`. They are published through
// a queued invocation: a listener receives an event after the call that published it has
// returned, in the order of publication. Nothing is published once the transport is disposed.
// Each received chunk carries the time it arrived: the moment the link handed it to `emitData`,
// not the later moment of its delivery.
#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "core/row_time.h"

namespace quorl {

enum class LinkState { idle, connecting, connected, listening, reconnecting, error };

// The most a socket transport takes from the system in one read. Under a flood, chunks of this
// size come from the allocator's reusable free lists, so memory stays flat; unbounded reads make
// blocks of many megabytes whose sizes change with the load.
constexpr qint64 kSocketReadChunkBytes = 64 * 1024;

// The most bytes a link keeps queued for a peer that does not take them. A listener drops a
// client whose queue passes it; a client link or a tunnel refuses a send that would pass it.
constexpr qint64 kSendQueueLimitBytes = 4 * 1024 * 1024;

// Whether a send of `more` bytes may join the `queued` bytes still waiting for the peer: an
// empty queue takes any one send whole, a queue that holds something takes it only within the
// bound. A send is taken or refused whole, never in part.
constexpr bool sendQueueTakes(qint64 queued, qint64 more) {
  return queued <= 0 || queued + more <= kSendQueueLimitBytes;
}

// True while the session has a live or pending link that a disconnect must end.
constexpr bool canClose(LinkState state) {
  return state == LinkState::connected || state == LinkState::listening ||
         state == LinkState::connecting || state == LinkState::reconnecting;
}

// "idle", "connecting", … — the value's own name, for logs and the command-line tools.
std::string_view linkStateName(LinkState state);

// One published status of a link.
struct LinkStatus {
  LinkState state = LinkState::idle;
  std::optional<QString> message;  // short explanation for the status bar, or none
  int peerCount = 0;               // 1 for an open client link, the number of clients of a server

  bool operator==(const LinkStatus&) const = default;
};

// The four modem status inputs of a serial port.
struct ModemSignals {
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  bool ri = false;

  bool operator==(const ModemSignals&) const = default;
};

// The failure of `send` when there is no open link or no peer to write to; `text()` is the
// Russian message to show ("Нет соединения", "Нет подключённых клиентов", …).
class TransportStateError : public std::runtime_error {
 public:
  explicit TransportStateError(const QString& text)
      : std::runtime_error(text.toStdString()), _text(text) {}
  const QString& text() const { return _text; }

 private:
  QString _text;
};

// The refusal of a send that does not fit beside what the peer has not taken yet. Nothing of
// it was written; the same send goes through once the queue has drained.
class SendQueueFullError : public TransportStateError {
 public:
  SendQueueFullError()
      : TransportStateError(
            QStringLiteral("Очередь отправки заполнена: устройство не принимает данные")) {}
};

class BaseTransport : public QObject {
  Q_OBJECT

 public:
  explicit BaseTransport(QObject* parent = nullptr);
  ~BaseTransport() override;

  // Starts the link. Never fails towards its caller: the outcome arrives as statuses and
  // notices.
  virtual QCoro::Task<> open() = 0;
  // Ends the link and any scheduled retry; leaves the state idle.
  virtual QCoro::Task<> close() = 0;
  // Writes the bytes; yields the number handed to the link. Throws `TransportStateError` when
  // there is no open link or no peer.
  virtual QCoro::Task<qint64> send(QByteArray bytes) = 0;

  // Closes the link (by `_disposeLink`), then marks the transport disposed; statuses and notices
  // of that close are still published, nothing after. A second call does nothing.
  QCoro::Task<> dispose();
  bool disposed() const { return _disposed; }

  // The connected peers' names (a TCP listener's clients); empty for every other link.
  virtual QStringList peers() const { return {}; }

  // Serial extras. Only the serial transport does anything here; the others keep these no-ops.
  virtual bool isSerial() const { return false; }
  virtual std::optional<ModemSignals> modemSignals() const { return std::nullopt; }
  virtual QCoro::Task<> sendBreak();
  virtual void setRts(bool on);
  virtual void setDtr(bool on);

  // Publishing. Each is ignored once the transport is disposed; `emitData` also ignores an
  // empty chunk. Every `setStatus` publishes, also when the state is unchanged.
  void setStatus(LinkState state, std::optional<QString> message = std::nullopt, int peerCount = 0);
  // A received chunk that arrived now.
  void emitData(const QByteArray& bytes);
  // A received chunk that arrived at `arrived` (a link that reads on a thread of its own stamps
  // it there).
  void emitData(const QByteArray& bytes, RowTime arrived);
  void emitNotice(const QString& text);

 Q_SIGNALS:
  // A listener may take the chunk alone and leave out its arrival time.
  void data(const QByteArray& bytes, quorl::RowTime arrived);
  void status(const quorl::LinkStatus& status);
  void notice(const QString& text);

 protected:
  // The close that `dispose` performs; by default `close()`. The serial transport tears down
  // to idle instead.
  virtual QCoro::Task<> _disposeLink();

 private:
  struct Received {
    QByteArray bytes;
    RowTime arrived;
  };
  using Published = std::variant<LinkStatus, QString, Received>;  // status, notice, data
  void _publish(Published event);
  void _deliverPublished();

  bool _disposing = false;
  bool _disposed = false;
  std::vector<Published> _published;  // in order of publication, not yet delivered
  QTimer _delivery;                   // zero interval: the loop's next look at its timers
};

}  // namespace quorl

Q_DECLARE_METATYPE(quorl::LinkStatus)
Q_DECLARE_METATYPE(quorl::ModemSignals)
Q_DECLARE_METATYPE(quorl::RowTime)
