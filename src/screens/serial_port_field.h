#pragma once
// The port field of the COM-port card: a drop-down of the ports present that also takes a typed
// name (a by-id symlink, a pseudo-terminal, any terminal device). The field shows the name the
// record keeps; the list shows each port with its by-id name, description, manufacturer and USB
// ids. A typed name is committed on Enter and when the field loses the focus, a chosen item at
// once.
#include <QString>
#include <functional>

#include "widgets/choice.h"

namespace quorl {

class SerialPortField : public Choice {
  Q_OBJECT

 public:
  static constexpr int kWidestListPx = 760;  // the port list grows past the field up to this

  explicit SerialPortField(std::function<void(const QString&)> commit, QWidget* parent = nullptr);

  // Replaces the items and shows `name` in the field, unless the user is typing there.
  void show(const QVector<Item>& items, const QString& name);
  // The name in the field now (what a commit would store).
  QString name() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void _commitTyped();

  std::function<void(const QString&)> _commit;
  QString _shown;  // the name last shown, so that an unchanged field commits nothing
};

}  // namespace quorl
