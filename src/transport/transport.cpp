#include "transport/transport.h"

#include <QMetaObject>
#include <QPointer>

namespace quorl {

std::string_view linkStateName(LinkState state) {
  switch (state) {
    case LinkState::idle: return "idle";
    case LinkState::connecting: return "connecting";
    case LinkState::connected: return "connected";
    case LinkState::listening: return "listening";
    case LinkState::reconnecting: return "reconnecting";
    case LinkState::error: return "error";
  }
  return "idle";
}

BaseTransport::BaseTransport(QObject* parent) : QObject(parent) {
  qRegisterMetaType<quorl::LinkStatus>();
  qRegisterMetaType<quorl::ModemSignals>();
  qRegisterMetaType<quorl::RowTime>();
  _delivery.setSingleShot(true);
  _delivery.setInterval(0);
  QObject::connect(&_delivery, &QTimer::timeout, this, &BaseTransport::_deliverPublished);
}

BaseTransport::~BaseTransport() = default;

QCoro::Task<> BaseTransport::dispose() {
  if (_disposing || _disposed) co_return;
  _disposing = true;
  QPointer<BaseTransport> self(this);
  co_await _disposeLink();
  if (!self) co_return;
  _disposed = true;
}

QCoro::Task<> BaseTransport::_disposeLink() { co_await close(); }

QCoro::Task<> BaseTransport::sendBreak() { co_return; }
void BaseTransport::setRts(bool) {}
void BaseTransport::setDtr(bool) {}

// Events wait in one queue, so they are delivered after the publishing call returns and in the
// order of publication across the three streams. A zero-interval timer delivers them: the event
// loop fires it in the same pass that ran the publisher (right after the socket handlers), without
// the wake-up of a posted event, which matters for one round trip after another. Events still
// queued when the object is deleted are dropped with it.
void BaseTransport::setStatus(LinkState state, std::optional<QString> message, int peerCount) {
  if (_disposed) return;
  _publish(LinkStatus{state, std::move(message), peerCount});
}

void BaseTransport::emitData(const QByteArray& bytes) { emitData(bytes, rowTimeNow()); }

void BaseTransport::emitData(const QByteArray& bytes, RowTime arrived) {
  if (_disposed || bytes.isEmpty()) return;
  _publish(Received{bytes, arrived});
}

void BaseTransport::emitNotice(const QString& text) {
  if (_disposed) return;
  _publish(text);
}

void BaseTransport::_publish(Published event) {
  _published.push_back(std::move(event));
  if (!_delivery.isActive()) _delivery.start();
}

void BaseTransport::_deliverPublished() {
  // What listeners publish while this runs goes out on the next pass.
  const std::vector<Published> batch = std::exchange(_published, {});
  QPointer<BaseTransport> self(this);
  for (const Published& event : batch) {
    if (const auto* value = std::get_if<LinkStatus>(&event)) {
      Q_EMIT status(*value);
    } else if (const auto* text = std::get_if<QString>(&event)) {
      Q_EMIT notice(*text);
    } else {
      const auto& received = std::get<Received>(event);
      Q_EMIT data(received.bytes, received.arrived);
    }
    if (!self) return;
  }
}

}  // namespace quorl
