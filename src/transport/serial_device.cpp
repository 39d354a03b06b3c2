/*
 * Opens a serial port by the user's name for it and drives it through one of two implementations
 * of `SerialDevice`. `open` resolves the name, offers it to libserialport first and falls back to
 * termios for a terminal device the library does not know. Each implementation owns its handle and
 * releases it in its destructor. Failures travel as exceptions with a text for the user, built
 * from `errno` or the library's last error, so both must be read before another call can overwrite
 * them.
 */
#include "transport/serial_device.h"

#include <libserialport.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <QElapsedTimer>

namespace quorl {

namespace {

const QString kOpenFailed = QStringLiteral("Не удалось открыть порт");

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The system's errors the user meets at a serial port, in Russian; others in the system's words.
QString systemErrorText(int error) {
  switch (error) {
    case EIO:
    case ENXIO:
    // The dereference relies on `unpluggedText` having a text for these three codes; the two
    // switches must be changed together.
    case ENODEV: return *SerialDevice::unpluggedText(error);
    case EBUSY: return QStringLiteral("порт занят другой программой");
    case ENOTTY: return QStringLiteral("это не последовательный порт");
    case EINVAL: return QStringLiteral("устройство не принимает эти параметры");
    case EAGAIN: return QStringLiteral("устройство не принимает данные");
    default: return QString::fromLocal8Bit(std::strerror(error));
  }
}

[[noreturn]] void throwSystem(const std::string& device, int error) {
  if (error == EACCES || error == EPERM) {
    throw SerialLibraryError(SerialDevice::accessDeniedText(device));
  }
  if (error == ENOENT) throw SerialLibraryError(SerialDevice::notFoundText(device));
  throw SerialLibraryError(QStringLiteral("Не удалось открыть порт %1: %2").arg(qs(device), systemErrorText(error)));
}

// ---- through libserialport ----

std::optional<QString> lastLibraryError() {
  // On Unix this code is `errno` itself, which is why callers zero it before a library call: a
  // leftover value would be reported as the reason for a later failure.
  if (sp_last_error_code() == 0) return std::nullopt;
  char* text = sp_last_error_message();
  QString message = text ? QString::fromLocal8Bit(text).trimmed() : QString();
  sp_free_error_message(text);
  if (message.isEmpty()) return std::nullopt;
  return message;
}

SerialLibraryError libraryError(int code) {
  // The system's reason wins over the library's return code. An argument the library rejects by
  // itself leaves `errno` at 0, so the texts below are chosen by `code`.
  if (auto text = lastLibraryError()) return SerialLibraryError(*text);
  switch (code) {
    case SP_ERR_ARG:
      return SerialLibraryError(QStringLiteral("Ошибка библиотеки COM-портов: неверный аргумент"));
    case SP_ERR_MEM:
      return SerialLibraryError(QStringLiteral("Ошибка библиотеки COM-портов: не хватает памяти"));
    case SP_ERR_SUPP:
      return SerialLibraryError(
          QStringLiteral("Ошибка библиотеки COM-портов: операция не поддерживается"));
    default:
      return SerialLibraryError(QStringLiteral("Ошибка библиотеки COM-портов: вызов не удался"));
  }
}

// The library reports the system's last error; clearing it before a call tells a failure with a
// reason from one without.
void check(int code) {
  if (code < 0) throw libraryError(code);
}

struct ConfigDeleter {
  void operator()(sp_port_config* config) const { sp_free_config(config); }
};
using ConfigPtr = std::unique_ptr<sp_port_config, ConfigDeleter>;

ConfigPtr newConfig() {
  sp_port_config* config = nullptr;
  errno = 0;
  check(sp_new_config(&config));
  return ConfigPtr(config);
}

class LibraryDevice final : public SerialDevice {
 public:
  explicit LibraryDevice(sp_port* port) : _port(port) {}
  ~LibraryDevice() override {
    // Closing comes first, because freeing the port does not close it.
    sp_close(_port);  // a failure to close changes nothing for us
    sp_free_port(_port);
  }

  void configure(const SerialConfig& config) override {
    ConfigPtr settings = newConfig();
    sp_port_config* c = settings.get();
    errno = 0;
    check(sp_set_config_baudrate(c, config.baudRate));
    check(sp_set_config_bits(c, config.dataBits));
    check(sp_set_config_parity(c, static_cast<sp_parity>(parityCode(config.parity))));
    check(sp_set_config_stopbits(c, config.stopBits));
    check(sp_set_config_flowcontrol(
        c, static_cast<sp_flowcontrol>(flowControlCode(config.flowControl))));
    // A flow control mode has already put its own RTS and DTR roles into the settings; writing
    // fixed levels here would replace them.
    if (config.flowControl == FlowControlMode::none) {
      check(sp_set_config_dtr(c, config.dtr ? SP_DTR_ON : SP_DTR_OFF));
      check(sp_set_config_rts(c, config.rts ? SP_RTS_ON : SP_RTS_OFF));
    }
    errno = 0;
    check(sp_set_config(_port, c));
  }

  void setLine(bool rts, bool on) override {
    ConfigPtr config = newConfig();
    errno = 0;
    // Starts from the port's present settings so that writing them back alters one line and leaves
    // speed, framing and the other line as they were.
    check(sp_get_config(_port, config.get()));
    errno = 0;
    check(rts ? sp_set_config_rts(config.get(), on ? SP_RTS_ON : SP_RTS_OFF)
              : sp_set_config_dtr(config.get(), on ? SP_DTR_ON : SP_DTR_OFF));
    errno = 0;
    check(sp_set_config(_port, config.get()));
  }

  qint64 write(const QByteArray& bytes, unsigned timeoutMs) override {
    errno = 0;
    const int count = sp_blocking_write(_port, bytes.constData(),
                                        static_cast<std::size_t>(bytes.size()), timeoutMs);
    if (count < 0) throw libraryError(count);
    return count;
  }

  std::optional<int> signalMask() override {
    sp_signal mask{};
    errno = 0;
    if (sp_get_signals(_port, &mask) != SP_OK) return std::nullopt;
    // The library's signal bits already have the values of the mask: 1 CTS, 2 DSR, 4 DCD, 8 RI.
    return static_cast<int>(mask);
  }

  bool startBreak() override {
    errno = 0;
    return sp_start_break(_port) == SP_OK;
  }
  bool endBreak() override {
    errno = 0;
    return sp_end_break(_port) == SP_OK;
  }

  sp_port* libraryPort() const override { return _port; }

 private:
  sp_port* _port;
};

// ---- through termios ----

std::optional<speed_t> speedCode(int baud) {
  // The B constants are codes for the terminal layer, not the rates themselves, so a rate without
  // an entry, such as 250000, yields none and `configure` refuses it.
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return std::nullopt;
  }
}

class TermiosDevice final : public SerialDevice {
 public:
  TermiosDevice(int fd, std::string path) : _fd(fd), _path(std::move(path)) {}
  ~TermiosDevice() override { ::close(_fd); }

  void configure(const SerialConfig& config) override {
    termios tio{};
    if (tcgetattr(_fd, &tio) != 0) _fail(errno);
    cfmakeraw(&tio);
    const std::optional<speed_t> speed = speedCode(config.baudRate);
    // Thrown before `tcsetattr`, as is the flow control refusal below: a rejected configuration
    // leaves the device's settings untouched.
    if (!speed) {
      throw SerialLibraryError(
          QStringLiteral("Скорость %1 бод этим устройством не поддерживается").arg(config.baudRate));
    }
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    // The framing bits are cleared first because the cases below only add bits; an earlier odd
    // parity would otherwise turn a requested even one into odd.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (config.dataBits) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      default: tio.c_cflag |= CS8; break;
    }
    switch (config.parity) {
      case ParityMode::none: break;
      case ParityMode::odd: tio.c_cflag |= PARENB | PARODD; break;
      case ParityMode::even: tio.c_cflag |= PARENB; break;
      // With CMSPAR the parity bit is constant, and PARODD selects its level: set for mark (1),
      // clear for space (0).
      case ParityMode::mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case ParityMode::space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (config.stopBits == 2) tio.c_cflag |= CSTOPB;
    // `cfmakeraw` clears IXON but leaves IXOFF and IXANY, which a previous user of the device may
    // have set.
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    switch (config.flowControl) {
      case FlowControlMode::none: break;
      case FlowControlMode::rtsCts: tio.c_cflag |= CRTSCTS; break;
      case FlowControlMode::xonXoff: tio.c_iflag |= IXON | IXOFF; break;
      case FlowControlMode::dtrDsr:
        // Linux has no DTR/DSR handshake in its terminal layer (libserialport refuses it too).
        throw SerialLibraryError(
            QStringLiteral("Управление потоком DTR/DSR этим устройством не поддерживается"));
    }
    // CLOCAL makes the terminal layer ignore the carrier line, so a device that never raises DCD
    // still works; CREAD switches the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(_fd, TCSANOW, &tio) != 0) _fail(errno);
    if (config.flowControl == FlowControlMode::none) {
      _modemLine(TIOCM_DTR, config.dtr);
      _modemLine(TIOCM_RTS, config.rts);
    }
  }

  void setLine(bool rts, bool on) override { _modemLine(rts ? TIOCM_RTS : TIOCM_DTR, on); }

  // The descriptor is non-blocking, so the loop writes what fits and polls for room until all
  // bytes are out or the time has passed. The first attempt comes before the clock is checked, so
  // a time-out of 0 still writes what the device takes at once. Empty input returns 0 without
  // touching the device.
  qint64 write(const QByteArray& bytes, unsigned timeoutMs) override {
    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
      if (n > 0) {
        done += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) _fail(errno);
      // The limit covers the whole call, not each wait: with 500 ms allowed and 300 gone, the next
      // poll waits at most 200. An interrupted poll comes back here with the remainder.
      const qint64 left = qint64(timeoutMs) - clock.elapsed();
      if (left <= 0) break;
      pollfd waitFor{_fd, POLLOUT, 0};
      const int ready = ::poll(&waitFor, 1, int(left));
      if (ready < 0 && errno != EINTR) _fail(errno);
      // These conditions arrive as events while poll itself succeeds, so `errno` holds no reason
      // and EIO stands in for it.
      if (ready > 0 && (waitFor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) _fail(EIO);
    }
    return done;
  }

  std::optional<int> signalMask() override {
    int bits = 0;
    // A pseudo-terminal has no modem lines: the call fails and the lines stay unknown.
    if (ioctl(_fd, TIOCMGET, &bits) != 0) return std::nullopt;
    return ((bits & TIOCM_CTS) ? 1 : 0) | ((bits & TIOCM_DSR) ? 2 : 0) |
           ((bits & TIOCM_CAR) ? 4 : 0) | ((bits & TIOCM_RNG) ? 8 : 0);
  }

  bool startBreak() override { return ioctl(_fd, TIOCSBRK) == 0; }
  bool endBreak() override { return ioctl(_fd, TIOCCBRK) == 0; }

  int descriptor() const override { return _fd; }

  ReadResult readAvailable() override {
    // One call takes at most 65536 bytes; a larger backlog needs further calls.
    char buffer[64 * 1024];
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n > 0) return {QByteArray(buffer, qsizetype(n)), std::nullopt};
    // A terminal in raw mode that reports an end of file was hung up: the device went away
    // (a USB adapter pulled out, the other end of a pseudo-terminal closed).
    if (n == 0) return {{}, QStringLiteral("устройство %1 отключено").arg(qs(_path))};
    // Nothing waiting or an interrupting signal is no failure: the result has neither bytes nor
    // text.
    if (errno == EAGAIN || errno == EINTR) return {};
    return {{}, systemErrorText(errno)};
  }

 private:
  [[noreturn]] void _fail(int error) const {
    throw SerialLibraryError(QStringLiteral("Порт %1: %2").arg(qs(_path), systemErrorText(error)));
  }

  // Where the device has modem lines; a pseudo-terminal has none and keeps its state.
  void _modemLine(int line, bool on) {
    const int bits = line;
    // TIOCMBIS raises and TIOCMBIC lowers just the given line. The result is not checked, which
    // lets `configure` succeed on a device without modem lines.
    ioctl(_fd, on ? TIOCMBIS : TIOCMBIC, &bits);
  }

  int _fd;
  std::string _path;
};

std::unique_ptr<SerialDevice> openTermios(const std::string& device) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and `write` and `readAvailable` depend
  // on it to get EAGAIN instead of blocking. O_NOCTTY stops the port from becoming the program's
  // controlling terminal, and O_CLOEXEC keeps started programs from inheriting it.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throwSystem(device, errno);
  if (!isatty(fd)) {
    ::close(fd);
    throw SerialLibraryError(QStringLiteral("%1 — не последовательный порт").arg(qs(device)));
  }
  return std::make_unique<TermiosDevice>(fd, device);
}

bool isPathName(const std::string& name) { return name.find('/') != std::string::npos; }

}  // namespace

std::optional<std::string> SerialDevice::resolve(const std::string& name) {
  std::string path = name;
  if (!isPathName(name)) {
    // "ttyUSB0" as engineers say it; a library name such as COM3 stays as it is.
    struct stat info {};
    // With /dev/ttyUSB0 present, "ttyUSB0" goes on to `realpath`; "COM3" without such a node is
    // returned unchanged. An empty name is excluded because "/dev/" itself exists and would
    // resolve to the directory.
    if (!name.empty() && ::stat(("/dev/" + name).c_str(), &info) == 0) path = "/dev/" + name;
    else return name;
  }
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

QString SerialDevice::notFoundText(const std::string& name) {
  return QStringLiteral("Порт %1 не найден").arg(qs(name));
}

std::optional<QString> SerialDevice::unpluggedText(int error) {
  switch (error) {
    case EIO: return QStringLiteral("устройство отключено (ошибка ввода-вывода)");
    case ENXIO:
    case ENODEV: return QStringLiteral("устройство отключено");
    default: return std::nullopt;
  }
}

QString SerialDevice::accessDeniedText(const std::string& device) {
  QString groupName = QStringLiteral("dialout");
  struct stat info {};
  // Joining root's group is not suggested, so a node with group 0 keeps "dialout", as does one
  // whose group has no entry or cannot be looked up.
  if (::stat(device.c_str(), &info) == 0 && info.st_gid != 0) {
    if (const struct group* entry = ::getgrgid(info.st_gid); entry && entry->gr_name) {
      groupName = QString::fromLocal8Bit(entry->gr_name);
    }
  }
  return QStringLiteral("нет доступа к %1: добавьте пользователя в группу %2").arg(qs(device), groupName);
}

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string& name) {
  std::string device = name;
  if (std::optional<std::string> resolved = resolve(name)) {
    device = *resolved;
  } else {
    // `resolve` yields none only when `realpath` fails, so `errno` still tells why. The text
    // carries the name as the user gave it, since there is no target to show.
    throwSystem(name, errno);
  }
  const bool isFile = isPathName(device);
  if (isFile) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) throwSystem(device, errno);
    // Turns away regular files and directories before either layer tries to open them; a library
    // name without a slash skips this check.
    if (!S_ISCHR(info.st_mode)) {
      throw SerialLibraryError(QStringLiteral("%1 — не последовательный порт").arg(qs(device)));
    }
  }

  sp_port* port = nullptr;
  errno = 0;
  if (sp_get_port_by_name(device.c_str(), &port) == SP_OK && port) {
    errno = 0;
    // From here the device owns the port and frees it; on the failure path below it is freed by
    // hand. A port the library knows but cannot open is not retried through termios.
    if (sp_open(port, SP_MODE_READ_WRITE) == SP_OK) return std::make_unique<LibraryDevice>(port);
    // Saved at once, because fetching the library's text and freeing the port may change `errno`.
    const int error = errno;
    const std::optional<QString> text = lastLibraryError();
    sp_free_port(port);
    if (error == EACCES || error == EPERM) throw SerialLibraryError(accessDeniedText(device));
    if (text) throw SerialLibraryError(*text);
    throw SerialFailure(kOpenFailed);
  }
  // Read before the port is freed and before the fallback, both of which may overwrite it.
  const std::optional<QString> refusal = lastLibraryError();
  if (port) sp_free_port(port);
  // The library knows only the ports it finds in sysfs; any other terminal device that exists
  // (a pseudo-terminal above all) opens through termios.
  if (isFile) return openTermios(device);
  // Reached only by names that are not paths: the library's reason if it gave one, else the
  // general text.
  if (refusal) throw SerialLibraryError(*refusal);
  throw SerialFailure(kOpenFailed);
}

}  // namespace quorl
