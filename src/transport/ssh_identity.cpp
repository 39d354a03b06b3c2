#include "transport/ssh_identity.h"

#include <QFile>
#include <QFileInfo>

namespace quorl {

namespace {

// Called by libssh only when the key is encrypted and no passphrase was given: marks the key
// as encrypted and declines, so that nothing is decrypted on this pass.
int noteEncrypted(const char*, char*, size_t, int, int, void* encrypted) {
  *static_cast<bool*>(encrypted) = true;
  return -1;
}

SshIdentity failed(const QString& text) {
  SshIdentity identity;
  identity.failure = SshFailure{SshFailure::Kind::keyFile, text};
  return identity;
}

}  // namespace

SshIdentity SshIdentity::load(const QString& path, const std::string& passphrase) {
  if (path.isEmpty()) return {};
  if (!QFileInfo::exists(path)) return failed(missingFileText());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return failed(unreadableText() + ": " + file.errorString());
  const QByteArray text = file.readAll();

  bool encrypted = false;
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.constData(), nullptr, &noteEncrypted, &encrypted, &key) ==
      SSH_OK) {
    SshIdentity identity;
    identity.keys.emplace_back(key);
    return identity;
  }
  if (!encrypted) return failed(unreadableText());
  if (passphrase.empty()) return failed(needsPassphraseText());
  key = nullptr;
  if (ssh_pki_import_privkey_base64(text.constData(), passphrase.c_str(), nullptr, nullptr, &key) !=
      SSH_OK) {
    return failed(wrongPassphraseText());
  }
  SshIdentity identity;
  identity.keys.emplace_back(key);
  return identity;
}

}  // namespace quorl
