#include "providers/serial_ports_notifier.h"

#include <QMetaObject>
#include <QPointer>

#include "transport/serial_port_scanner.h"

namespace quorl {

SerialPortsNotifier::SerialPortsNotifier(Lister lister, QObject* parent)
    : QObject(parent), lister_(lister ? std::move(lister) : Lister(&SerialPortScanner::list)) {
  worker_.setMaxThreadCount(1);
  worker_.setExpiryTimeout(-1);
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, &SerialPortsNotifier::_refresh);
}

SerialPortsNotifier::~SerialPortsNotifier() {
  *alive_ = false;
  worker_.waitForDone();
}

std::shared_ptr<void> SerialPortsNotifier::observe() {
  if (observers_++ == 0) {
    _refresh();
    timer_.start();
  }
  QPointer<SerialPortsNotifier> self(this);
  return std::shared_ptr<void>(nullptr, [self](void*) {
    if (self && --self->observers_ == 0) self->timer_.stop();
  });
}

void SerialPortsNotifier::_refresh() {
  if (listing_) return;  // the previous listing is still running
  listing_ = true;
  QPointer<SerialPortsNotifier> self(this);
  Lister lister = lister_;
  worker_.start([self, lister, alive = alive_] {
    auto ports = std::make_shared<std::vector<SerialPortInfo>>(lister());
    if (!*alive) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, ports] {
          if (!self) return;
          self->listing_ = false;
          if (self->listed_ && *ports == self->ports_) return;
          self->listed_ = true;
          self->ports_ = std::move(*ports);
          emit self->changed();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quorl
