#pragma once
// One open serial device, whichever way it had to be opened.
//
// A port is named as the user names it: "COM3", "ttyUSB0", "/dev/ttyUSB0", a udev symlink such
// as "/dev/serial/by-id/usb-FTDI_…-if00-port0", or a pseudo-terminal ("/dev/pts/4", the usual
// way to attach a simulator or a serial-over-network bridge). A symlink is resolved at each open,
// so the record keeps the stable name while the kernel's name behind it may change on a replug.
//
// libserialport opens every port it knows (it finds them in sysfs). Where it refuses a terminal
// device that exists (a pseudo-terminal, which has no sysfs entry), the device is opened through
// a small termios layer of our own with the same contract: line settings, the modem lines where
// the device has them, BREAK, and failures described in Russian.
//
// Every call may block (a write up to its time-out); the transport makes them on its port thread.
// A device is used from one thread at a time.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "models/session_config.h"

struct sp_port;

namespace quorl {

// A failed call of the serial library or of the system, with its text for the user.
class SerialLibraryError : public std::runtime_error {
 public:
  explicit SerialLibraryError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// A failure the library gave no text for; shown as its message.
class SerialFailure : public std::runtime_error {
 public:
  explicit SerialFailure(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Opens the port `name` for reading and writing. Throws `SerialLibraryError` (a text naming
  // the cause: absent, no access with the group to join, not a terminal, the library's text) or
  // `SerialFailure` ("Не удалось открыть порт" when nothing says why).
  static std::unique_ptr<SerialDevice> open(const std::string& name);
  // The device node a name stands for now: a symlink followed, a bare "ttyUSB0" under /dev;
  // the name itself when it is not a file (a library name such as COM3). None when the name
  // is a path that leads nowhere now.
  static std::optional<std::string> resolve(const std::string& name);

  // Baud rate, data bits, parity, stop bits and flow control; DTR and RTS only without flow
  // control (a flow control drives its own lines). Throws `SerialLibraryError`.
  virtual void configure(const SerialConfig& config) = 0;
  // Sets RTS (or DTR) alone. Throws `SerialLibraryError`.
  virtual void setLine(bool rts, bool on) = 0;
  // Writes within `timeoutMs`; yields the count written (fewer when the time ran out). Throws
  // `SerialLibraryError` on a failed write.
  virtual qint64 write(const QByteArray& bytes, unsigned timeoutMs) = 0;
  // The modem input lines as a mask (1 CTS, 2 DSR, 4 DCD, 8 RI); none when they cannot be read.
  virtual std::optional<int> signalMask() = 0;
  virtual bool startBreak() = 0;
  virtual bool endBreak() = 0;

  // The library's port, read by a thread waiting on the library's receive event; null for a
  // device opened by the termios layer.
  virtual sp_port* libraryPort() const { return nullptr; }
  // The descriptor to watch for received bytes when there is no library port.
  virtual int descriptor() const { return -1; }

  // The outcome of one non-blocking read of the termios layer.
  struct ReadResult {
    QByteArray bytes;                // what arrived; empty when nothing was waiting
    std::optional<QString> failure;  // the device is gone or failed: the text for the user
  };
  virtual ReadResult readAvailable() { return {}; }

  // "Порт /dev/ttyUSB0 не найден": nothing is behind the name now.
  static QString notFoundText(const std::string& name);
  // The text for a system error that means the device went away (EIO from a hung-up terminal,
  // ENXIO, ENODEV); none for any other error.
  static std::optional<QString> unpluggedText(int error);

  // "нет доступа к /dev/ttyUSB0: добавьте пользователя в группу dialout" — the group that owns
  // the node when it is not root's, else dialout.
  static QString accessDeniedText(const std::string& device);
};

}  // namespace quorl
