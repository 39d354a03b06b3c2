#pragma once
// The connection panel's full-width connect button. Its look follows the link state: "Подключить"
// with the power icon on the filled primary button while the link is down; "Отключить" on a
// raised surface, in the state's colour and with a pulsing glow while it is open — a small
// spinner while connecting or reconnecting, the broken-link icon while listening or connected.
// The label cross-fades over 140 ms, the icon and colours over 260 ms; the spinner turns only
// while it is shown.
#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include "transport/transport.h"

namespace quorl {

class PulseGlow;

class ConnectButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLabelFadeMs = 140;
  static constexpr int kIconFadeMs = 260;
  static constexpr int kSpinMs = 900;  // one turn of the spinner
  static constexpr qreal kPulseLow = 0.15;
  static constexpr qreal kPulseHigh = 0.6;

  explicit ConnectButton(LinkState state, QWidget* parent = nullptr);

  void setLinkState(LinkState state);
  LinkState linkState() const { return _state; }
  QAbstractButton* button() const;
  PulseGlow* glow() const { return _glow; }
  // The label the button settles on, and its icon ("" for the spinner).
  QString label() const;
  QString iconName() const;
  bool isAnimating() const;
  bool isSpinning() const;

 Q_SIGNALS:
  void clicked();

 private:
  class Face;
  void _follow(bool animate);
  QColor _stateColor() const;

  LinkState _state;
  Face* _face;
  PulseGlow* _glow;
};

}  // namespace quorl
