#pragma once
// The desktop's dark or light preference, for the "system" theme: the freedesktop appearance
// setting ("org.freedesktop.appearance" "color-scheme" of the desktop portal's settings), read
// without blocking once at start and followed while it changes. Where no portal answers, or it
// states no preference, the program stays dark.
#include <QObject>
#include <QVariant>

#include <QDBusMessage>

namespace quorl {

class SystemColorScheme : public QObject {
  Q_OBJECT

 public:
  enum class Preference { none, dark, light };

  static SystemColorScheme& shared();

  Preference preference() const { return _preference; }
  // Dark unless the desktop prefers light.
  bool prefersDark() const { return _preference != Preference::light; }
  // Whether the portal has answered (with a value or an error) since start.
  bool answered() const { return _answered; }

  // Asks the portal again (done once at start): `changed` follows its answer.
  void read();

  // The portal's value (0 no preference, 1 dark, 2 light) as a preference.
  static Preference fromPortalValue(const QVariant& value);

 Q_SIGNALS:
  void changed();

 private Q_SLOTS:
  void _onSettingChanged(const QDBusMessage& message);

 private:
  SystemColorScheme();
  void _set(Preference preference);

  Preference _preference = Preference::none;
  bool _answered = false;
};

}  // namespace quorl
