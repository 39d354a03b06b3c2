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

// Each event is posted to this object's thread, so it is delivered after the publishing call
// returns and in the order of publication; an event still queued when the object is deleted
// is dropped with it.
void BaseTransport::setStatus(LinkState state, std::optional<QString> message, int peerCount) {
  if (_disposed) return;
  LinkStatus value{state, std::move(message), peerCount};
  QMetaObject::invokeMethod(
      this, [this, value = std::move(value)] { Q_EMIT status(value); }, Qt::QueuedConnection);
}

void BaseTransport::emitData(const QByteArray& bytes) {
  if (_disposed || bytes.isEmpty()) return;
  QMetaObject::invokeMethod(
      this, [this, bytes] { Q_EMIT data(bytes); }, Qt::QueuedConnection);
}

void BaseTransport::emitNotice(const QString& text) {
  if (_disposed) return;
  QMetaObject::invokeMethod(
      this, [this, text] { Q_EMIT notice(text); }, Qt::QueuedConnection);
}

}  // namespace quorl
