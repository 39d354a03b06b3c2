#include "transport/ssh_user_files.h"

#include <QDir>
#include <QFileInfo>

#include <libssh/libssh.h>

namespace quorl {

namespace {

struct SessionFree {
  void operator()(ssh_session session) const { ssh_free(session); }
};
using Session = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree>;

// A session that reads no configuration on its own.
Session bareSession(const QByteArray& host) {
  Session session(ssh_new());
  if (!session) return session;
  const int no = 0;
  ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session.get(), SSH_OPTIONS_SSH_DIR, QFile::encodeName(SshUserFiles::sshDir()).constData());
  ssh_options_set(session.get(), SSH_OPTIONS_HOST, host.constData());
  return session;
}

std::optional<QString> textOption(ssh_session session, ssh_options_e option) {
  char* value = nullptr;
  if (ssh_options_get(session, option, &value) != SSH_OK || value == nullptr) return std::nullopt;
  QString text = QString::fromUtf8(value);
  ssh_string_free_char(value);
  return text;
}

QString expandPath(QString path) {
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
    path = QDir::homePath() + path.mid(1);
  }
  path.replace(QLatin1String("%d"), SshUserFiles::sshDir());
  path.replace(QLatin1String("%%"), QLatin1String("%"));
  return path;
}

}  // namespace

QString SshUserFiles::sshDir() { return QDir(QDir::homePath()).filePath(QStringLiteral(".ssh")); }

SshHostAlias SshUserFiles::resolve(const QString& host) {
  SshHostAlias alias{host, {}, {}, {}, {}};
  const QString configPath = QDir(sshDir()).filePath(QStringLiteral("config"));
  if (host.isEmpty() || !QFileInfo(configPath).isFile()) return alias;
  const QByteArray hostUtf8 = host.toUtf8();
  Session session = bareSession(hostUtf8);
  Session untouched = bareSession(hostUtf8);
  if (!session || !untouched) return alias;
  if (ssh_options_parse_config(session.get(), QFile::encodeName(configPath).constData()) != SSH_OK) {
    return alias;
  }
  if (const auto name = textOption(session.get(), SSH_OPTIONS_HOST); name && !name->isEmpty()) alias.host = *name;
  unsigned int port = 0;
  if (ssh_options_get_port(session.get(), &port) == SSH_OK && port != 22 && port > 0) alias.port = int(port);
  // libssh fills no user in before it connects: one read here came from the config.
  if (const auto user = textOption(session.get(), SSH_OPTIONS_USER); user && !user->isEmpty()) alias.user = *user;
  // The first identity is libssh's default unless the config put its own in front.
  const auto identity = textOption(session.get(), SSH_OPTIONS_IDENTITY);
  if (identity && identity != textOption(untouched.get(), SSH_OPTIONS_IDENTITY)) {
    alias.identityFile = expandPath(*identity);
  }
  // libssh 0.10 turns ProxyJump into a ProxyCommand of the ssh program; this program opens the
  // gateway's connection itself and cannot hop through another gateway.
  if (textOption(session.get(), SSH_OPTIONS_PROXYCOMMAND)) {
    alias.refusal = QStringLiteral(
                        "шлюз «%1» в ~/.ssh/config задан через ProxyJump или ProxyCommand; переход "
                        "через промежуточный шлюз не поддерживается — укажите шлюз, доступный напрямую")
                        .arg(host);
  }
  return alias;
}

bool SshUserFiles::agentAvailable() { return !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK"); }

}  // namespace quorl
