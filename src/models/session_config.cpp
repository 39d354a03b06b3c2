/*
 * Implements the connection records as values that are changed by copying, summarised in one line
 * and stored as JSON. Each fromJson starts from a default-built record and replaces only the
 * fields the JSON holds; copyWith does the same with a set of optional changes. ConnectionConfig
 * forwards to the record it holds and uses the stored "kind" to decide which reader to run. The
 * SSH record also carries the stored forms of its two secrets, and its methods keep these in step
 * with the secret and with savePassword, so that toJson writes a sealed text or nothing.
 */
#include "models/session_config.h"

#include <algorithm>
#include <cctype>

#include "models/json_fields.h"

namespace quorl {

namespace {

constexpr std::string_view kSummarySeparator = " · ";
constexpr std::string_view kArrow = " → ";

// Overwrites only when the change is engaged, so an empty string, 0 or false given in Changes is a
// real new value and only nullopt leaves the field alone.
template <class T>
void apply(T& field, const std::optional<T>& change) {
  if (change) field = *change;
}

std::string trimmed(std::string_view text) {
  // std::isspace is undefined for negative values and char may be signed, so the bytes of a
  // non-ASCII path such as "ключи/id" need the cast first.
  auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string kindName(SessionKind kind) { return std::string(enumName(kind)); }

// Only a sealed text is ever written; anything else in its place would be a secret in the clear.
std::string keptText(bool save, const std::string& stored) {
  // The flag is tested here as well because fromJson can leave a sealed text in a record whose
  // savePassword is false; such a record writes "".
  return save && isSealedSecret(stored) ? stored : std::string();
}

// Expects the three targets to be empty, as in a fresh record. A text starting with
// "quorl-sealed:" goes to kept and leaves the others empty; "abc" goes to both secret and clear;
// "" leaves all three empty.
void readSecret(std::string stored, std::string& secret, std::string& kept, std::string& clear) {
  if (isSealedSecret(stored)) {
    kept = std::move(stored);
  } else {
    // Copied before the move below, which leaves stored with unspecified contents.
    clear = stored;
    secret = std::move(stored);
  }
}

}  // namespace

// ---- SerialConfig ----

SerialConfig SerialConfig::copyWith(const Changes& c) const {
  SerialConfig next = *this;
  apply(next.portName, c.portName);
  apply(next.baudRate, c.baudRate);
  apply(next.dataBits, c.dataBits);
  apply(next.parity, c.parity);
  apply(next.stopBits, c.stopBits);
  apply(next.flowControl, c.flowControl);
  apply(next.dtr, c.dtr);
  apply(next.rts, c.rts);
  apply(next.autoReconnect, c.autoReconnect);
  return next;
}

std::string SerialConfig::summary() const {
  std::string text = portName.empty() ? "COM?" : portName;
  text += kSummarySeparator;
  text += std::to_string(baudRate);
  text += kSummarySeparator;
  text += std::to_string(dataBits);
  text += parityLetter(parity);
  text += std::to_string(stopBits);
  return text;
}

Json SerialConfig::toJson() const {
  Json json = Json::object();
  // ConnectionConfig::fromJson needs this key to find the right reader again;
  // SerialConfig::fromJson itself does not look at it.
  json["kind"] = kindName(kind);
  json["portName"] = portName;
  json["baudRate"] = baudRate;
  json["dataBits"] = dataBits;
  json["parity"] = enumName(parity);
  json["stopBits"] = stopBits;
  json["flowControl"] = enumName(flowControl);
  json["dtr"] = dtr;
  json["rts"] = rts;
  json["autoReconnect"] = autoReconnect;
  return json;
}

SerialConfig SerialConfig::fromJson(const Json& json) {
  requireObject(json, "подключение к COM-порту");
  SerialConfig c;
  // The fallback of each read is the field's own default, so the defaults live in the header
  // alone: {"baudRate": 9600} gives 9600 with 8 data bits, no parity and 1 stop bit. Only JSON
  // types are checked here; ranges are the business of strictConnection.
  c.portName = textOr(json, "portName", c.portName);
  c.baudRate = integerOr(json, "baudRate", c.baudRate);
  c.dataBits = integerOr(json, "dataBits", c.dataBits);
  c.parity = enumOr(json, "parity", c.parity);
  c.stopBits = integerOr(json, "stopBits", c.stopBits);
  c.flowControl = enumOr(json, "flowControl", c.flowControl);
  c.dtr = boolOr(json, "dtr", c.dtr);
  c.rts = boolOr(json, "rts", c.rts);
  c.autoReconnect = boolOr(json, "autoReconnect", c.autoReconnect);
  return c;
}

// ---- TcpClientConfig ----

TcpClientConfig TcpClientConfig::copyWith(const Changes& c) const {
  TcpClientConfig next = *this;
  apply(next.host, c.host);
  apply(next.port, c.port);
  apply(next.autoReconnect, c.autoReconnect);
  apply(next.reconnectDelayMs, c.reconnectDelayMs);
  apply(next.noDelay, c.noDelay);
  return next;
}

std::string TcpClientConfig::summary() const { return host + ":" + std::to_string(port); }

Json TcpClientConfig::toJson() const {
  Json json = Json::object();
  json["kind"] = kindName(kind);
  json["host"] = host;
  json["port"] = port;
  json["autoReconnect"] = autoReconnect;
  json["reconnectDelayMs"] = reconnectDelayMs;
  json["noDelay"] = noDelay;
  return json;
}

TcpClientConfig TcpClientConfig::fromJson(const Json& json) {
  requireObject(json, "подключение TCP-клиента");
  TcpClientConfig c;
  c.host = textOr(json, "host", c.host);
  c.port = integerOr(json, "port", c.port);
  c.autoReconnect = boolOr(json, "autoReconnect", c.autoReconnect);
  c.reconnectDelayMs = integerOr(json, "reconnectDelayMs", c.reconnectDelayMs);
  c.noDelay = boolOr(json, "noDelay", c.noDelay);
  return c;
}

// ---- TcpServerConfig ----

TcpServerConfig TcpServerConfig::copyWith(const Changes& c) const {
  TcpServerConfig next = *this;
  apply(next.bindAddress, c.bindAddress);
  apply(next.port, c.port);
  apply(next.broadcast, c.broadcast);
  return next;
}

std::string TcpServerConfig::summary() const { return bindAddress + ":" + std::to_string(port); }

Json TcpServerConfig::toJson() const {
  Json json = Json::object();
  json["kind"] = kindName(kind);
  json["bindAddress"] = bindAddress;
  json["port"] = port;
  json["broadcast"] = broadcast;
  return json;
}

TcpServerConfig TcpServerConfig::fromJson(const Json& json) {
  requireObject(json, "подключение TCP-сервера");
  TcpServerConfig c;
  c.bindAddress = textOr(json, "bindAddress", c.bindAddress);
  c.port = integerOr(json, "port", c.port);
  c.broadcast = boolOr(json, "broadcast", c.broadcast);
  return c;
}

// ---- SshTunnelConfig ----

bool isSealedSecret(std::string_view stored) { return stored.starts_with(kSealedSecretMark); }

SshTunnelConfig SshTunnelConfig::copyWith(const Changes& c) const {
  SshTunnelConfig next = *this;
  apply(next.sshHost, c.sshHost);
  apply(next.sshPort, c.sshPort);
  apply(next.username, c.username);
  // Compared with the current value, since a sealed text that has not been opened sits beside an
  // empty password. Passing "" back unchanged then keeps storedPassword, while passing "new" drops
  // it, because it would stand for the old secret.
  if (c.password && *c.password != password) {
    next.password = *c.password;
    next.storedPassword.clear();
    next.clearPassword.clear();
  }
  apply(next.savePassword, c.savePassword);
  apply(next.privateKeyPath, c.privateKeyPath);
  if (c.passphrase && *c.passphrase != passphrase) {
    next.passphrase = *c.passphrase;
    next.storedPassphrase.clear();
    next.clearPassphrase.clear();
  }
  // Tests the resulting flag, so it must come after savePassword is applied; it also takes effect
  // when the flag was off already. The password and passphrase themselves are left as they are.
  if (!next.savePassword) {
    next.storedPassword.clear();
    next.storedPassphrase.clear();
    next.clearPassword.clear();
    next.clearPassphrase.clear();
  }
  apply(next.targetHost, c.targetHost);
  apply(next.targetPort, c.targetPort);
  apply(next.localPort, c.localPort);
  return next;
}

bool SshTunnelConfig::usesKey() const { return !trimmed(privateKeyPath).empty(); }

std::string SshTunnelConfig::summary() const {
  std::string text = sshHost.empty() ? "ssh?" : sshHost;
  text += kArrow;
  text += targetHost.empty() ? std::string("цель?") : targetHost + ":" + std::to_string(targetPort);
  return text;
}

Json SshTunnelConfig::toJson() const {
  Json json = Json::object();
  json["kind"] = kindName(kind);
  json["sshHost"] = sshHost;
  json["sshPort"] = sshPort;
  json["username"] = username;
  json["password"] = keptText(savePassword, storedPassword);
  json["savePassword"] = savePassword;
  json["privateKeyPath"] = privateKeyPath;
  json["passphrase"] = keptText(savePassword, storedPassphrase);
  json["targetHost"] = targetHost;
  json["targetPort"] = targetPort;
  json["localPort"] = localPort;
  return json;
}

SshTunnelConfig SshTunnelConfig::fromJson(const Json& json) {
  requireObject(json, "подключение через SSH");
  SshTunnelConfig c;
  c.sshHost = textOr(json, "sshHost", "");
  c.sshPort = integerOr(json, "sshPort", c.sshPort);
  c.username = textOr(json, "username", "");
  readSecret(textOr(json, "password", ""), c.password, c.storedPassword, c.clearPassword);
  // Missing means on, so for a record without this key the clear texts are kept.
  c.savePassword = boolOr(json, "savePassword", true);
  c.privateKeyPath = textOr(json, "privateKeyPath", "");
  readSecret(textOr(json, "passphrase", ""), c.passphrase, c.storedPassphrase, c.clearPassphrase);
  if (!c.savePassword) {  // the user saves nothing: the clear texts go at the next save
    c.clearPassword.clear();
    c.clearPassphrase.clear();
  }
  c.targetHost = textOr(json, "targetHost", "");
  c.targetPort = integerOr(json, "targetPort", c.targetPort);
  c.localPort = integerOr(json, "localPort", c.localPort);
  return c;
}

// ---- ConnectionConfig ----

SessionKind ConnectionConfig::kind() const {
  return std::visit([](const auto& config) { return config.kind; }, _value);
}

std::string ConnectionConfig::summary() const {
  return std::visit([](const auto& config) { return config.summary(); }, _value);
}

Json ConnectionConfig::toJson() const {
  // Every alternative of Variant must offer toJson with the same return type, or std::visit does
  // not compile; a new record type needs kind and summary too.
  return std::visit([](const auto& config) { return config.toJson(); }, _value);
}

ConnectionConfig ConnectionConfig::fromJson(const Json& json) {
  requireObject(json, "подключение");
  // enumOr raises no error, so a missing, null or unknown kind such as "udp" ends as serial. The
  // same object goes to the chosen reader, since the record's fields lie beside "kind" and not
  // under a key of their own.
  switch (enumOr(json, "kind", SessionKind::serial)) {
    case SessionKind::tcpClient:
      return TcpClientConfig::fromJson(json);
    case SessionKind::tcpServer:
      return TcpServerConfig::fromJson(json);
    case SessionKind::sshTunnel:
      return SshTunnelConfig::fromJson(json);
    case SessionKind::serial:
      break;
  }
  return SerialConfig::fromJson(json);
}

}  // namespace quorl
