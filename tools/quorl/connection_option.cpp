#include "connection_option.h"

#include <QFile>

#include <optional>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "core/json_reader.h"
#include "core/off_thread.h"
#include "models/json.h"
#include "models/strict_records.h"
#include "transport/ssh_identity.h"
#include "transport/ssh_tunnel_transport.h"
#include "transport/ssh_user_files.h"
#include "workspace_profile.h"

namespace quorl::cli {

namespace {

constexpr std::size_t kLongestSecret = 4096;  // bytes read from the terminal at most

// A secret typed on the terminal after `prompt`, with echo off unless `echo`; none when there
// is no terminal.
std::optional<std::string> askOnTerminal(const QString& prompt, bool echo = false) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios saved{};
  const bool quiet = !echo && ::tcgetattr(tty, &saved) == 0;
  if (quiet) {
    termios noEcho = saved;
    noEcho.c_lflag &= ~tcflag_t(ECHO);
    noEcho.c_lflag |= ECHONL;  // the Enter still moves to a new line
    ::tcsetattr(tty, TCSAFLUSH, &noEcho);
  }
  const QByteArray shown = prompt.toUtf8();
  [[maybe_unused]] const auto written = ::write(tty, shown.constData(), std::size_t(shown.size()));
  std::string secret;
  char c = 0;
  bool ended = false;  // the line ended (Enter), rather than the terminal
  while (secret.size() < kLongestSecret) {
    if (::read(tty, &c, 1) != 1) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (c != '\r') secret.push_back(c);
  }
  if (quiet) ::tcsetattr(tty, TCSANOW, &saved);  // lines typed ahead stay for the input
  ::close(tty);
  if (!ended && secret.empty()) return std::nullopt;
  return secret;
}

// The gateway's log-in questions, asked on the terminal one by one by a thread of their own, so
// that the event loop goes on while the user types. Kept to the end of the process: a question
// still waiting for its answer then is simply left.
WorkerThread& terminalAsker() {
  static WorkerThread* const worker = new WorkerThread;
  return *worker;
}

QCoro::Task<std::optional<std::string>> askGatewayQuestion(SshPrompt prompt) {
  QString shown;
  if (!prompt.name.isEmpty()) shown += prompt.name + QLatin1Char('\n');
  if (!prompt.instruction.isEmpty()) shown += prompt.instruction + QLatin1Char('\n');
  // Without a question of its own the password is asked as before the log-in.
  shown += prompt.name.isEmpty() && prompt.instruction.isEmpty() && prompt.text == QStringLiteral("Пароль:")
               ? QStringLiteral("Пароль %1: ").arg(prompt.gateway)
               : prompt.text;
  const bool echo = prompt.echo;
  QCoro::Task<std::optional<std::string>> asking =
      runOffThread(terminalAsker(), [shown, echo] { return askOnTerminal(shown, echo); });
  std::optional<std::string> answer = co_await asking;
  co_return answer;
}

// Whether the key file at `path` is encrypted, so that it needs a passphrase.
bool keyIsEncrypted(const std::string& path) {
  // Loads the key without a passphrase and recognises the one failure that asks for a passphrase
  // by its text. Any other failure gives false, so no prompt follows.
  const SshIdentity identity = SshIdentity::load(QString::fromStdString(path), {});
  return identity.failure && identity.failure->message == SshIdentity::needsPassphraseText();
}

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// The refusal of a secret given inside --connection, or nothing. The value is never quoted.
std::optional<QString> secretInJson(const Json& json) {
  // A missing key, null and "" count as not given; any other value counts as given, even 0 or
  // false. The contains test must come first, since the const operator[] needs an existing key.
  const auto given = [&json](const char* key) {
    if (!json.contains(key)) return false;
    const Json& value = json[key];
    return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
  };
  if (given("password")) {
    return QStringLiteral(
        "пароль в --connection не принимается: аргументы команды видны другим пользователям. "
        "Передайте его через переменную окружения (--password-env ИМЯ) или введите по запросу");
  }
  if (given("passphrase")) {
    return QStringLiteral(
        "парольная фраза в --connection не принимается: аргументы команды видны другим "
        "пользователям. Передайте её через переменную окружения (--passphrase-env ИМЯ) или "
        "введите по запросу");
  }
  return std::nullopt;
}

}  // namespace

ConnectionOption::ConnectionOption(CommandLine& cli)
    : _connection(QStringLiteral("connection"),
                  QStringLiteral("запись подключения, например "
                                 "{\"kind\":\"tcpClient\",\"host\":\"127.0.0.1\",\"port\":5000}; "
                                 "без пароля и парольной фразы"),
                  QStringLiteral("JSON")),
      _book(QStringLiteral("book"),
            QStringLiteral("подключение из записи книжки с этим названием (или id) в рабочем "
                           "пространстве окна, вместе с её настройками отображения и отправки"),
            QStringLiteral("НАЗВАНИЕ")),
      _session(QStringLiteral("session"),
               QStringLiteral("подключение вкладки с этим заголовком (или id) из рабочего "
                              "пространства окна, вместе с её настройками отображения и отправки"),
               QStringLiteral("ЗАГОЛОВОК")),
      _passwordEnv(QStringLiteral("password-env"),
                   QStringLiteral("пароль SSH берётся из переменной окружения ИМЯ"),
                   QStringLiteral("ИМЯ")),
      _passphraseEnv(QStringLiteral("passphrase-env"),
                     QStringLiteral("парольная фраза ключа SSH берётся из переменной окружения ИМЯ"),
                     QStringLiteral("ИМЯ")) {
  for (const auto* option : {&_connection, &_book, &_session, &_passwordEnv, &_passphraseEnv}) {
    cli.addOption(*option);
  }
}

std::optional<ChosenConnection> ConnectionOption::choose(const CommandLine& cli) const {
  const auto refuse = [&cli](const QString& message) -> std::optional<ChosenConnection> {
    cli.usageError(message);
    return std::nullopt;
  };
  const int given = int(cli.isSet(_connection)) + int(cli.isSet(_book)) + int(cli.isSet(_session));
  if (given == 0) return refuse(QStringLiteral("нужен один из параметров --connection, --book или --session"));
  if (given > 1) return refuse(QStringLiteral("--connection, --book и --session взаимоисключающие: укажите один"));

  if (cli.isSet(_book) || cli.isSet(_session)) {
    const bool book = cli.isSet(_book);
    QString error;
    std::optional<Profile> profile =
        findProfile(book ? ProfileSource::book : ProfileSource::session, cli.value(book ? _book : _session), &error);
    if (!profile) return refuse((book ? QStringLiteral("--book: ") : QStringLiteral("--session: ")) + error);
    return ChosenConnection{std::move(profile->connection), profile->id, profile->display, profile->send,
                            std::move(profile->macros), std::move(profile->answers)};
  }

  std::string error;
  const std::optional<Json> read = JsonReader::parse(cli.value(_connection).toStdString(), &error);
  if (!read) return refuse(QStringLiteral("--connection: ") + QString::fromStdString(error));
  if (!read->is_object()) return refuse(QStringLiteral("--connection: не объект JSON"));
  const Json& json = *read;
  if (const auto refusal = secretInJson(json)) return refuse(*refusal);
  try {
    return ChosenConnection{strictConnection(json), {}, std::nullopt, std::nullopt, {}, {}};
  } catch (const FormatError& e) {
    return refuse(QStringLiteral("--connection: ") + QString::fromStdString(e.what()));
  }
}

bool ConnectionOption::addSecrets(const CommandLine& cli, ConnectionConfig& connection,
                                  const std::string& recordId) const {
  const auto refuse = [&cli](const QString& message) {
    cli.usageError(message);
    return false;
  };
  // Secrets named on the command line come from the environment.
  std::optional<std::string> password;
  std::optional<std::string> passphrase;
  for (const auto& [option, secret] : {std::pair{&_passwordEnv, &password},
                                       std::pair{&_passphraseEnv, &passphrase}}) {
    if (!cli.isSet(*option)) continue;
    const QString name = cli.value(*option);
    if (name.isEmpty() || !qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
      return refuse(QStringLiteral("переменная окружения «%1» не задана").arg(name));
    }
    *secret = qgetenv(name.toLocal8Bit().constData()).toStdString();
  }

  if (!recordId.empty() && !(password && passphrase)) connection = openSealedSecrets(connection, recordId);
  const SshTunnelConfig* ssh = connection.as<SshTunnelConfig>();
  if (!ssh) return true;
  SshTunnelConfig::Changes changes;
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  // The gateway's own questions (one-time codes), and a password that neither the agent nor a
  // key made needless, are asked on the terminal while logging in.
  if (terminal) SshTunnelTransport::setPrompter(&askGatewayQuestion);
  // With the user's ssh-agent the password is asked only if the agent does not log in.
  // The gateway as ~/.ssh/config completes it (its user, its IdentityFile).
  std::optional<QString> aliasRefusal;
  const SshTunnelConfig effective = SshTunnelTransport::withUserConfig(*ssh, &aliasRefusal);
  if (!password && ssh->password.empty() && !effective.usesKey() && terminal && !SshUserFiles::agentAvailable()) {
    password = askOnTerminal(QStringLiteral("Пароль %1@%2: ")
                                 .arg(trimmed(effective.username), trimmed(effective.sshHost)))
                   .value_or(std::string());
  }
  if (!passphrase && ssh->passphrase.empty() && effective.usesKey() && terminal &&
      keyIsEncrypted(trimmed(effective.privateKeyPath).toStdString())) {
    passphrase = askOnTerminal(QStringLiteral("Парольная фраза ключа %1: ")
                                   .arg(trimmed(effective.privateKeyPath)))
                     .value_or(std::string());
  }
  changes.password = password;
  changes.passphrase = passphrase;
  connection = ssh->copyWith(changes);
  return true;
}

bool ConnectionOption::read(const CommandLine& cli, ConnectionConfig& connection) const {
  std::optional<ChosenConnection> chosen = choose(cli);
  if (!chosen) return false;
  connection = std::move(chosen->connection);
  return addSecrets(cli, connection, chosen->recordId);
}

}  // namespace quorl::cli
