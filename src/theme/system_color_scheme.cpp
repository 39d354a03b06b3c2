/*
 * Asks the desktop portal over the session bus for its colour preference and keeps the latest
 * result in `_preference`. Construction subscribes to change notices and then sends one
 * asynchronous read; the reply and later notices both pass through `fromPortalValue` and `_set`.
 * `_set` itself is silent: the reply emits `changed` in each case, a notice only when the
 * preference differs.
 */
#include "theme/system_color_scheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quorl {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant value) {
  // Two layers around a 1 take two turns, and the third finds a plain value and stops. The bound
  // ends the loop on deeper nesting.
  for (int depth = 0; depth < 3; ++depth) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
      value = qvariant_cast<QDBusVariant>(value).variant();
    } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
      QDBusVariant inner;
      qvariant_cast<QDBusArgument>(value) >> inner;
      value = inner.variant();
    } else {
      break;
    }
  }
  return value;
}
}  // namespace

SystemColorScheme& SystemColorScheme::shared() {
  static SystemColorScheme* scheme = new SystemColorScheme;  // lives as long as the process
  return *scheme;
}

SystemColorScheme::SystemColorScheme() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // Without a session bus no reply can come, so the question counts as answered with `none`,
    // which means dark.
    _answered = true;
    return;
  }
  // Subscribed before the read, so that a change made while the reply is under way is not missed.
  bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
              SLOT(_onSettingChanged(QDBusMessage)));
  read();
}

void SystemColorScheme::read() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << kGroup << kKey;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    _answered = true;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      _set(fromPortalValue(reply.arguments().constFirst()));
    }
    // Emitted after an error or an unchanged value too: it is how a listener learns that
    // `answered()` turned true.
    Q_EMIT changed();
  });
}

SystemColorScheme::Preference SystemColorScheme::fromPortalValue(const QVariant& value) {
  bool ok = false;
  const uint number = unwrap(value).toUInt(&ok);
  if (!ok) return Preference::none;
  if (number == 1) return Preference::dark;
  if (number == 2) return Preference::light;
  return Preference::none;
}

void SystemColorScheme::_onSettingChanged(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  // The notice carries group, key and value of whichever setting changed; other settings and short
  // messages are dropped.
  if (arguments.size() < 3 || arguments[0].toString() != kGroup || arguments[1].toString() != kKey) return;
  const Preference before = _preference;
  _set(fromPortalValue(arguments[2]));
  if (_preference != before) Q_EMIT changed();
}

void SystemColorScheme::_set(Preference preference) { _preference = preference; }

}  // namespace quorl
