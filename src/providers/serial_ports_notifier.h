#pragma once
// The serial ports present on the machine, for the connection panel: listed as soon as something
// observes the list, then every 3 s while anything still does. Listing runs on a worker thread,
// so a slow port driver never stalls the window.
#include <QObject>
#include <QTimer>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <vector>

#include "core/worker_thread.h"
#include "transport/serial_port_info.h"

namespace quorl {

class SerialPortsNotifier : public QObject {
  Q_OBJECT

 public:
  using Lister = std::function<std::vector<SerialPortInfo>()>;
  static constexpr int kRefreshMs = 3000;  // period of the listing while observed

  // `lister` defaults to SerialPortScanner::list.
  explicit SerialPortsNotifier(Lister lister = {}, QObject* parent = nullptr);
  ~SerialPortsNotifier() override;

  // Keeps the list refreshed for as long as the returned token lives.
  [[nodiscard]] std::shared_ptr<void> observe();
  bool observed() const { return _observers > 0; }

  const std::vector<SerialPortInfo>& ports() const { return _ports; }
  // Lists afresh at once, after the scanner forgot what it remembered of each port (a port that
  // was replaced under the same name is described anew). A listing already running is followed
  // by this one.
  void rescan();

 Q_SIGNALS:
  // A new list arrived (also when it equals the old one only on the first listing).
  void changed();

 private:
  // Lists on the worker and takes the result back on the loop; one listing at a time.
  QCoro::Task<> _refresh(bool forgetFirst = false);

  Lister _lister;
  WorkerThread _worker;  // one thread: the scanner is called from one thread at a time
  QTimer _timer;
  int _observers = 0;
  bool _listing = false;
  bool _listed = false;
  bool _rescanPending = false;
  std::vector<SerialPortInfo> _ports;
};

}  // namespace quorl
