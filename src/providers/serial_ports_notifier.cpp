#include "providers/serial_ports_notifier.h"

#include <QMetaObject>
#include <QPointer>

#include "transport/serial_port_scanner.h"

namespace quorl {

SerialPortsNotifier::SerialPortsNotifier(Lister lister, QObject* parent)
    : QObject(parent), _lister(lister ? std::move(lister) : Lister(&SerialPortScanner::list)) {
  _worker.setMaxThreadCount(1);
  _worker.setExpiryTimeout(-1);
  _timer.setInterval(kRefreshMs);
  connect(&_timer, &QTimer::timeout, this, &SerialPortsNotifier::_refresh);
}

SerialPortsNotifier::~SerialPortsNotifier() {
  *_alive = false;
  _worker.waitForDone();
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

void SerialPortsNotifier::_refresh() {
  if (_listing) return;  // the previous listing is still running
  _listing = true;
  QPointer<SerialPortsNotifier> self(this);
  Lister lister = _lister;
  _worker.start([self, lister, alive = _alive] {
    auto ports = std::make_shared<std::vector<SerialPortInfo>>(lister());
    if (!*alive) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, ports] {
          if (!self) return;
          self->_listing = false;
          if (self->_listed && *ports == self->_ports) return;
          self->_listed = true;
          self->_ports = std::move(*ports);
          Q_EMIT self->changed();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quorl
