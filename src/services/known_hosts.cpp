#include "services/known_hosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorl {

namespace {

bool sameGateway(const TrustedHostKey& key, const QString& host, int port) {
  return key.port == port && key.host.compare(host, Qt::CaseInsensitive) == 0;
}

}  // namespace

KnownHosts::KnownHosts(QString filePath) : _filePath(std::move(filePath)) {
  QFile file(_filePath);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  for (const QJsonValue& value : document.object().value(QLatin1String("hosts")).toArray()) {
    const QJsonObject item = value.toObject();
    TrustedHostKey key{item.value(QLatin1String("host")).toString(),
                       item.value(QLatin1String("port")).toInt(0),
                       item.value(QLatin1String("keyType")).toString(),
                       item.value(QLatin1String("fingerprint")).toString()};
    if (key.host.isEmpty() || key.port <= 0 || key.fingerprint.isEmpty()) continue;
    if (find(key.host, key.port)) continue;
    _entries.push_back(std::move(key));
  }
}

QString KnownHosts::defaultFilePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QLatin1String(kFileName));
}

std::optional<TrustedHostKey> KnownHosts::find(const QString& host, int port) const {
  const auto it = std::find_if(_entries.begin(), _entries.end(),
                               [&](const TrustedHostKey& key) { return sameGateway(key, host, port); });
  if (it == _entries.end()) return std::nullopt;
  return *it;
}

bool KnownHosts::trust(const TrustedHostKey& key) {
  std::erase_if(_entries, [&](const TrustedHostKey& k) { return sameGateway(k, key.host, key.port); });
  _entries.push_back(key);
  return _save();
}

bool KnownHosts::forget(const QString& host, int port) {
  if (std::erase_if(_entries, [&](const TrustedHostKey& k) { return sameGateway(k, host, port); }) ==
      0) {
    return false;
  }
  return _save();
}

bool KnownHosts::_save() const {
  QJsonArray hosts;
  for (const TrustedHostKey& key : _entries) {
    hosts.append(QJsonObject{{QLatin1String("host"), key.host},
                             {QLatin1String("port"), key.port},
                             {QLatin1String("keyType"), key.keyType},
                             {QLatin1String("fingerprint"), key.fingerprint}});
  }
  const QByteArray text =
      QJsonDocument(QJsonObject{{QLatin1String("hosts"), hosts}}).toJson(QJsonDocument::Indented);

  if (!QDir().mkpath(QFileInfo(_filePath).absolutePath())) return false;
  const QString temporary = _filePath + QLatin1String(".tmp");
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(text) == text.size() && file.flush();
  file.close();
  std::error_code error;
  if (written) {
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(_filePath).toStdString(), error);
  }
  if (!written || error) {
    QFile::remove(temporary);
    return false;
  }
  return true;
}

}  // namespace quorl
