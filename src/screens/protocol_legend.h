#pragma once
// The drop-down panel that explains the colours of a decoded DAV frame: the frame layout line
// and one chip per field role, a small glowing square in the role's colour and the role's name.
// It is a popup: a click anywhere else closes it.
#include <QWidget>

namespace quorl {

class WindowBackdrop;

class ProtocolLegend : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kLayoutLine =
      QStringLiteral("7E | вер | флаг | ID(4) | длина(2) | команда | данные | CRC(2)");

  explicit ProtocolLegend(QWidget* parent = nullptr);

  // Shows the panel with its top left corner at `globalPos`.
  void openAt(const QPoint& globalPos);

 Q_SIGNALS:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  WindowBackdrop* _backdrop = nullptr;  // without a compositor
};

}  // namespace quorl
