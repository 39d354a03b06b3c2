#include "providers/serial_ports_notifier.h"

#include <QPointer>

#include "core/off_thread.h"
#include "transport/serial_port_scanner.h"

namespace quorl {

SerialPortsNotifier::SerialPortsNotifier(Lister lister, QObject* parent)
    : QObject(parent), _lister(lister ? std::move(lister) : Lister(&SerialPortScanner::list)) {
  _timer.setInterval(kRefreshMs);
  connect(&_timer, &QTimer::timeout, this, [this] { _refresh(); });
}

SerialPortsNotifier::~SerialPortsNotifier() {
  // A listing still running finishes here; its result finds the notifier gone and is dropped.
  _worker.waitForIdle();
}

std::shared_ptr<void> SerialPortsNotifier::observe() {
  if (_observers++ == 0) {
    _refresh();
    _timer.start();
  }
  QPointer<SerialPortsNotifier> self(this);
  return std::shared_ptr<void>(nullptr, [self](void*) {
    if (self && --self->_observers == 0) self->_timer.stop();
  });
}

void SerialPortsNotifier::rescan() { _refresh(true); }

QCoro::Task<> SerialPortsNotifier::_refresh(bool forgetFirst) {
  if (_listing) {  // the previous listing is still running
    _rescanPending = _rescanPending || forgetFirst;
    co_return;
  }
  _listing = true;
  QPointer<SerialPortsNotifier> self(this);
  // The scanner's memory belongs to the worker thread, so it is emptied there too.
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::vector<SerialPortInfo>> listing = runOffThread(_worker, [lister = _lister, forgetFirst] {
    if (forgetFirst) SerialPortScanner::forget();
    return lister();
  });
  std::vector<SerialPortInfo> ports = co_await listing;
  if (!self) co_return;
  _listing = false;
  if (_rescanPending) {
    _rescanPending = false;
    _refresh(true);
  }
  if (_listed && ports == _ports) co_return;
  _listed = true;
  _ports = std::move(ports);
  Q_EMIT changed();
}

}  // namespace quorl
