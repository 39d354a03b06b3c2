#pragma once
// The four connection records of a session and ConnectionConfig, the value that holds one of
// them. Records are values: change one with copyWith and hand the new record to its owner.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "models/enums.h"
#include "models/json.h"

namespace quorl {

struct SerialConfig {
  std::string portName{};  // "" = no port chosen
  int baudRate = 115200;
  int dataBits = 8;
  ParityMode parity = ParityMode::none;
  int stopBits = 1;
  FlowControlMode flowControl = FlowControlMode::none;
  bool dtr = true;
  bool rts = true;
  bool autoReconnect = false;  // wait for a port that went away and reopen it

  struct Changes {
    std::optional<std::string> portName{};
    std::optional<int> baudRate{};
    std::optional<int> dataBits{};
    std::optional<ParityMode> parity{};
    std::optional<int> stopBits{};
    std::optional<FlowControlMode> flowControl{};
    std::optional<bool> dtr{};
    std::optional<bool> rts{};
    std::optional<bool> autoReconnect{};
  };

  static constexpr SessionKind kind = SessionKind::serial;
  SerialConfig copyWith(const Changes& changes) const;
  // "COM3 · 115200 · 8N1"; "COM?" when no port is chosen.
  std::string summary() const;
  Json toJson() const;
  static SerialConfig fromJson(const Json& json);
  bool operator==(const SerialConfig&) const = default;
};

struct TcpClientConfig {
  std::string host = "127.0.0.1";
  int port = 502;
  bool autoReconnect = false;
  int reconnectDelayMs = 3000;
  bool noDelay = true;

  struct Changes {
    std::optional<std::string> host{};
    std::optional<int> port{};
    std::optional<bool> autoReconnect{};
    std::optional<int> reconnectDelayMs{};
    std::optional<bool> noDelay{};
  };

  static constexpr SessionKind kind = SessionKind::tcpClient;
  TcpClientConfig copyWith(const Changes& changes) const;
  std::string summary() const;  // "127.0.0.1:502"
  Json toJson() const;
  static TcpClientConfig fromJson(const Json& json);
  bool operator==(const TcpClientConfig&) const = default;
};

struct TcpServerConfig {
  std::string bindAddress = "0.0.0.0";
  int port = 5000;
  bool broadcast = true;

  struct Changes {
    std::optional<std::string> bindAddress{};
    std::optional<int> port{};
    std::optional<bool> broadcast{};
  };

  static constexpr SessionKind kind = SessionKind::tcpServer;
  TcpServerConfig copyWith(const Changes& changes) const;
  std::string summary() const;  // "0.0.0.0:5000"
  Json toJson() const;
  static TcpServerConfig fromJson(const Json& json);
  bool operator==(const TcpServerConfig&) const = default;
};

// A text that stands for a sealed secret ("quorl-sealed:" and a version). The records only keep
// such texts; sealing and opening them is the storage side's business.
inline constexpr std::string_view kSealedSecretMark = "quorl-sealed:";
bool isSealedSecret(std::string_view stored);

struct SshTunnelConfig {
  std::string sshHost{};
  int sshPort = 22;
  std::string username{};
  std::string password{};
  bool savePassword = true;
  std::string privateKeyPath{};
  std::string passphrase{};  // of the private key
  std::string targetHost{};
  int targetPort = 0;
  int localPort = 0;  // 0 = no local listening port
  // The sealed texts the password and passphrase were read from. A text that cannot be opened
  // yet is kept here, with the secret itself empty, and written back as it was; a changed secret
  // or savePassword turned off drops it.
  std::string storedPassword{};
  std::string storedPassphrase{};
  // The texts an older file held in the clear for the password and passphrase, while the secret
  // is still that text and savePassword is on. They are never written by toJson: the workspace
  // writes one back as it was only while no key can seal it, so that a secret the user gave is
  // not lost; a changed secret or savePassword turned off drops it.
  std::string clearPassword{};
  std::string clearPassphrase{};

  struct Changes {
    std::optional<std::string> sshHost{};
    std::optional<int> sshPort{};
    std::optional<std::string> username{};
    std::optional<std::string> password{};
    std::optional<bool> savePassword{};
    std::optional<std::string> privateKeyPath{};
    std::optional<std::string> passphrase{};  // left out: the passphrase is carried over
    std::optional<std::string> targetHost{};
    std::optional<int> targetPort{};
    std::optional<int> localPort{};
  };

  static constexpr SessionKind kind = SessionKind::sshTunnel;
  // A password or passphrase that differs from the current one drops its sealed and clear
  // texts; savePassword false drops them all.
  SshTunnelConfig copyWith(const Changes& changes) const;
  // True when the key path, without surrounding white space, is not empty.
  bool usesKey() const;
  // "gw → 10.0.0.5:502"; "ssh?" without host, "цель?" without target host.
  std::string summary() const;
  // Never writes a secret itself: "password" and "passphrase" hold the kept sealed texts when
  // savePassword is on, "" otherwise. The workspace seals the secrets in their place on saving.
  Json toJson() const;
  // A sealed "password" or "passphrase" is kept in storedPassword/storedPassphrase with the
  // secret empty; a plain text (older files) is the secret itself, and is kept in
  // clearPassword/clearPassphrase too while savePassword is on.
  static SshTunnelConfig fromJson(const Json& json);
  bool operator==(const SshTunnelConfig&) const = default;
};

// One connection record of any kind. Default: the serial defaults.
class ConnectionConfig {
 public:
  using Variant = std::variant<SerialConfig, TcpClientConfig, TcpServerConfig, SshTunnelConfig>;

  ConnectionConfig() = default;
  ConnectionConfig(SerialConfig config) : _value(std::move(config)) {}
  ConnectionConfig(TcpClientConfig config) : _value(std::move(config)) {}
  ConnectionConfig(TcpServerConfig config) : _value(std::move(config)) {}
  ConnectionConfig(SshTunnelConfig config) : _value(std::move(config)) {}

  SessionKind kind() const;
  std::string summary() const;
  Json toJson() const;
  // "kind" picks the record; anything else than "tcpClient", "tcpServer" or "sshTunnel" (or no
  // "kind") reads a SerialConfig. Null reads the serial defaults.
  static ConnectionConfig fromJson(const Json& json);

  // The record when it is of type T, otherwise nullptr.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&_value);
  }
  const Variant& value() const { return _value; }

  bool operator==(const ConnectionConfig&) const = default;

 private:
  Variant _value;
};

}  // namespace quorl
