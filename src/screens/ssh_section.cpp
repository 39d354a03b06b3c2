/*
 * Edits the SSH tunnel record of a session and shows what follows from it. The constructor builds
 * both cards; a field's callback turns its text into a Changes with one member set and hands it to
 * _change, and a reader passed alongside fetches the stored value from the record. refresh() goes
 * the other way: it reads the record and the link status and sets the enabled state, the command
 * line and the key notice. _forgetKey() is a coroutine started from that notice, and it shares
 * _forgetting and _forgottenFor with refresh().
 */
#include "screens/ssh_section.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "dialogs/forget_key_dialog.h"
#include "services/known_hosts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "transport/host_key_refusal.h"
#include "widgets/floating_notice.h"
#include "widgets/labeled.h"
#include "widgets/section_card.h"
#include "widgets/suggest_field.h"
#include "widgets/toggle_row.h"

namespace quorl {

namespace {
constexpr int kFingerprintLineChars = 30;

QString portOrEmpty(int port) { return port == 0 ? QString() : QString::number(port); }

// Cuts the text every 30 characters: one of 50 becomes lines of 30 and 20, and an empty one stays
// empty. The breaks become part of the result, so it is for display and not for comparing.
QString brokenFingerprint(const QString& fingerprint) {
  QStringList pieces;
  for (qsizetype at = 0; at < fingerprint.size(); at += kFingerprintLineChars)
    pieces << fingerprint.mid(at, kFingerprintLineChars);
  return pieces.join(QLatin1Char('\n'));
}
}  // namespace

SshSection::SshSection(SessionController& session, AppState& app, QWidget* parent)
    : ConnectionSection(session, app, parent) {
  // Without an SSH record the fields start from a default one instead of dereferencing null. This
  // copy just seeds the widgets.
  const SshTunnelConfig record = _record<SshTunnelConfig>() ? *_record<SshTunnelConfig>() : SshTunnelConfig{};
  // Looks the record up again at each call, as a copy or pointer taken now could be out of date by
  // then. It gives an empty text when there is no SSH record.
  const auto stored = [this](auto read) {
    return [this, read] { return _record<SshTunnelConfig>() ? read(*_record<SshTunnelConfig>()) : QString(); };
  };
  // A field whose trimmed text becomes the record's value as it is.
  const auto textField = [&](const std::string& value, std::optional<std::string> SshTunnelConfig::Changes::*member,
                             std::string SshTunnelConfig::*field) {
    return _field(
        QString::fromStdString(value), {}, false,
        [this, member](const QString& text) {
          SshTunnelConfig::Changes changes;
          changes.*member = text.trimmed().toStdString();
          _change<SshTunnelConfig>(changes);
          return true;
        },
        stored([field](const SshTunnelConfig& r) { return QString::fromStdString(r.*field); }));
  };
  // A port field: 1…65535, or also 0 (and an empty text for 0) where `zeroAllowed`.
  const auto portField = [&](int value, std::optional<int> SshTunnelConfig::Changes::*member, int SshTunnelConfig::*field,
                             bool shownEmptyAtZero, bool emptyIsZero) {
    return _field(
        shownEmptyAtZero ? portOrEmpty(value) : QString::number(value), {}, true,
        [this, member, emptyIsZero](const QString& text) {
          // With emptyIsZero a blank text becomes 0 without going through readInt, and the range
          // starts at 0; otherwise it starts at 1. A rejected text returns false with the record
          // untouched.
          const auto port = emptyIsZero && text.trimmed().isEmpty() ? std::optional<int>(0)
                                                                      : readInt(text, emptyIsZero ? 0 : 1, 65535);
          if (!port) return false;
          SshTunnelConfig::Changes changes;
          changes.*member = *port;
          _change<SshTunnelConfig>(changes);
          return true;
        },
        stored([field, shownEmptyAtZero](const SshTunnelConfig& r) {
          return shownEmptyAtZero ? portOrEmpty(r.*field) : QString::number(r.*field);
        }));
  };

  // ---- the gateway ----
  auto* gateway = new SectionCard(QStringLiteral("SSH-шлюз"), Icons::kLock);
  _host = textField(record.sshHost, &SshTunnelConfig::Changes::sshHost, &SshTunnelConfig::sshHost);
  _port = portField(record.sshPort, &SshTunnelConfig::Changes::sshPort, &SshTunnelConfig::sshPort, false, false);
  gateway->addWidget(_row(new Labeled(QStringLiteral("Хост"), _host), new Labeled(QStringLiteral("Порт"), _port), 3, 1));
  _user = textField(record.username, &SshTunnelConfig::Changes::username, &SshTunnelConfig::username);
  gateway->addWidget(new Labeled(QStringLiteral("Пользователь"), _user));

  // The password is stored as typed, at every change, and never shown.
  _password = new QLineEdit(QString::fromStdString(record.password));
  _password->setObjectName(QStringLiteral("sshPassword"));
  _password->setEchoMode(QLineEdit::Password);
  _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                 Qt::ImhNoAutoUppercase);
  // textEdited comes from typing and not from setText, so filling the field from code would not
  // write back to the record. The text goes in untrimmed, since spaces can be part of a password.
  connect(_password, &QLineEdit::textEdited, this,
          [this](const QString& text) { _change<SshTunnelConfig>({.password = text.toStdString()}); });
  gateway->addWidget(new Labeled(QStringLiteral("Пароль"), _password,
                                 QStringLiteral("Оставьте пустым, если авторизация по ключу")));

  _key = textField(record.privateKeyPath, &SshTunnelConfig::Changes::privateKeyPath, &SshTunnelConfig::privateKeyPath);
  gateway->addWidget(new Labeled(QStringLiteral("Приватный ключ"), _key,
                                 QStringLiteral("Путь к файлу OpenSSH. Если задан — используется вместо пароля.")));
  _savePassword = new ToggleRow(QStringLiteral("Сохранять пароль"), record.savePassword,
                                [this](bool on) { _change<SshTunnelConfig>({.savePassword = on}); });
  gateway->addWidget(_savePassword);

  _keyNotice = new QFrame;
  _keyNotice->setObjectName(QStringLiteral("gatewayKeyNotice"));
  auto* noticeColumn = new QVBoxLayout(_keyNotice);
  noticeColumn->setContentsMargins(10, 8, 10, 10);
  noticeColumn->setSpacing(6);
  auto* noticeTitle = new QLabel(QStringLiteral("Ключ шлюза изменился"));
  QFont bold = noticeTitle->font();
  bold.setBold(true);
  noticeTitle->setFont(bold);
  noticeColumn->addWidget(noticeTitle);
  _keyText = new QLabel;
  _keyText->setObjectName(QStringLiteral("gatewayKeyFingerprints"));
  _keyText->setFont(AppTheme::monospaceFont(10));
  _keyText->setWordWrap(true);
  // The ignored width hint keeps a long fingerprint line from widening the card.
  _keyText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _keyText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noticeColumn->addWidget(_keyText);
  _forget = new QPushButton(QStringLiteral("Забыть ключ шлюза"));
  _forget->setObjectName(QStringLiteral("forgetGatewayKey"));
  _forget->setProperty("outlined", true);
  _forget->setAccessibleName(_forget->text());
  // The returned task is dropped and QCoro lets the coroutine run on without it, so _forgetKey has
  // to watch the section's lifetime itself.
  connect(_forget, &QPushButton::clicked, this, [this] { _forgetKey(); });
  noticeColumn->addWidget(_forget);
  _keyNotice->hide();
  gateway->addWidget(_keyNotice);
  _column->addWidget(gateway);

  // ---- the target behind it ----
  auto* target = new SectionCard(QStringLiteral("Куда в удалённой сети"), Icons::kRoute);
  _target = textField(record.targetHost, &SshTunnelConfig::Changes::targetHost, &SshTunnelConfig::targetHost);
  _targetPort =
      portField(record.targetPort, &SshTunnelConfig::Changes::targetPort, &SshTunnelConfig::targetPort, true, false);
  target->addWidget(
      _row(new Labeled(QStringLiteral("Адрес"), _target), new Labeled(QStringLiteral("Порт"), _targetPort), 3, 1));
  // An empty text is a valid entry here and is stored as 0. The target port also shows 0 as empty,
  // but the range it accepts starts at 1.
  _localPort =
      portField(record.localPort, &SshTunnelConfig::Changes::localPort, &SshTunnelConfig::localPort, true, true);
  target->addWidget(new Labeled(
      QStringLiteral("Открыть локальный порт"), _localPort,
      QStringLiteral("То же, что -L у plink: пробрасывает 127.0.0.1:порт через этот же туннель, чтобы им "
                     "пользовались и другие программы. Самому терминалу это не нужно. Пусто — выключено.")));
  _command = new QLabel;
  _command->setObjectName(QStringLiteral("commandLine"));
  _command->setFont(AppTheme::monospaceFont(11));
  _command->setWordWrap(true);
  _command->setTextInteractionFlags(Qt::TextSelectableByMouse);
  target->addWidget(_command);
  _column->addWidget(target);

  // The style sheets hold fixed colours, so they are rebuilt at each theme change. The direct call
  // below gives the first look, since the signal reports later changes.
  const auto paint = [this] {
    const AppTheme& theme = ThemeFade::shared().theme();
    const ColorScheme& s = theme.scheme();
    _command->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px; padding: 8px; color: %2; }")
                                .arg(s.outlineVariant.name(), s.onSurfaceVariant.name()));
    QColor tint = theme.palette().warn;
    tint.setAlphaF(0.12f);
    _keyNotice->setStyleSheet(
        QStringLiteral("QFrame#gatewayKeyNotice { border: 1px solid %1; border-radius: 10px; background: %2; }")
            .arg(theme.palette().warn.name(), tint.name(QColor::HexArgb)));
  };
  paint();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, paint);
  // Comes last, because refresh() uses the fields, the command label and the notice through
  // pointers that have no value until they are set above.
  refresh();
}

// Puts a mark in place of an empty value or a zero port, so the line keeps its shape while the
// record is incomplete. Local port 8080, target db with port 5432, user bob and gateway gw end the
// line with 8080:db:5432 bob@gw.
QString SshSection::commandLine(const SshTunnelConfig& r) {
  const auto orMark = [](const std::string& value, const char* mark) {
    return value.empty() ? QString::fromUtf8(mark) : QString::fromStdString(value);
  };
  const auto portOrMark = [](int port) { return port == 0 ? QStringLiteral("<порт>") : QString::number(port); };
  return QStringLiteral("Равносильно команде:\nplink -N -L ") + portOrMark(r.localPort) + QLatin1Char(':') +
         orMark(r.targetHost, "<адрес>") + QLatin1Char(':') + portOrMark(r.targetPort) + QLatin1Char(' ') +
         orMark(r.username, "<user>") + QLatin1Char('@') + orMark(r.sshHost, "<хост>");
}

void SshSection::refresh() {
  const SshTunnelConfig* record = _record<SshTunnelConfig>();
  if (!record) return;
  const bool open = _open();
  for (QWidget* field : std::initializer_list<QWidget*>{_host, _port, _user, _password, _key, _savePassword, _target,
                                                        _targetPort, _localPort}) {
    field->setEnabled(!open);
  }
  _savePassword->setValue(record->savePassword);
  _command->setText(commandLine(*record));

  const LinkStatus& status = _session->linkStatus();
  const QString message = status.message.value_or(QString());
  // The message is parsed as a refusal in the error state alone, so a text left over in another
  // state raises no notice.
  const std::optional<HostKeyRefusal> refusal =
      status.state == LinkState::error ? HostKeyRefusal::fromStatus(message) : std::nullopt;
  // Clearing has to come before the test for shown. While the link still reports the refusal whose
  // key was forgotten, the texts match and the notice stays down. A refresh in a state other than
  // error clears the mark, so the same refusal coming back later is shown again.
  if (!refusal || message != _forgottenFor) _forgottenFor.clear();
  const bool shown = refusal.has_value() && _forgottenFor.isEmpty();
  if (shown) {
    const QString both = QStringLiteral("Доверенный: %1 %2\nПредъявлен: %3 %4")
                             .arg(refusal->trustedType, refusal->trustedFingerprint, refusal->offeredType,
                                  refusal->offeredFingerprint);
    // A fingerprint has no place to break: it is shown in pieces that fit the card, and read
    // whole by a screen reader.
    _keyText->setText(QStringLiteral("Доверенный: %1\n%2\nПредъявлен: %3\n%4")
                          .arg(refusal->trustedType, brokenFingerprint(refusal->trustedFingerprint),
                               refusal->offeredType, brokenFingerprint(refusal->offeredFingerprint)));
    _keyText->setAccessibleName(both);
  }
  // Off while the file is being changed, so a second click cannot start another run.
  _forget->setEnabled(!_forgetting);
  _keyNotice->setVisible(shown);
}

// Asks for confirmation, removes the key off the event loop and reports the result. The section
// can be destroyed during either wait, so what is needed later is copied into locals first, and
// members are touched again only after self has been checked.
QCoro::Task<> SshSection::_forgetKey() {
  const SshTunnelConfig* record = _record<SshTunnelConfig>();
  if (!record || _forgetting) co_return;
  // The text is copied, as the status may move on during the waits; it later marks exactly the
  // refusal the user answered.
  const QString message = _session->linkStatus().message.value_or(QString());
  const std::optional<HostKeyRefusal> refusal = HostKeyRefusal::fromStatus(message);
  if (!refusal) co_return;
  const QString host = QString::fromStdString(record->sshHost).trimmed();
  const int port = record->sshPort;
  QPointer<SshSection> self(this);
  const bool confirmed =
      co_await confirmForgetHostKey(window(), host + QLatin1Char(':') + QString::number(port), *refusal);
  if (!self || !confirmed || !_session) co_return;

  _forgetting = true;
  refresh();
  // The trusted-keys file is changed under its lock with fsync: off the event loop.
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::optional<QString>> job = KnownHosts::forgetOffLoop(KnownHosts::defaultFilePath(), host, port);
  const std::optional<QString> failure = co_await job;
  const std::pair<bool, QString> outcome{!failure, failure.value_or(QString())};
  if (!self) co_return;
  _forgetting = false;
  // Set before refresh(), which then takes the notice down in the same pass. If the status changed
  // meanwhile, refresh() drops the mark and a newer refusal is shown. A failure sets no mark, so
  // the notice stays up as long as the refusal stands and the button can be pressed again.
  if (outcome.first) _forgottenFor = message;
  refresh();
  FloatingNotice::post(window(), outcome.first ? QStringLiteral("Ключ шлюза забыт: следующее подключение примет новый ключ")
                                               : outcome.second);
  Q_EMIT keyForgotten(outcome.first);
}

}  // namespace quorl
