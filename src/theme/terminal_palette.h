#pragma once
// The ten named colours every screen uses for the output and for state signals, one set per
// theme. A value type: themes hold one, and a theme change blends the old set into the new one.
#include <QColor>

#include "transport/transport.h"

namespace quorl {

struct TerminalPalette {
  QColor background;  // output and preview backgrounds
  QColor panel;       // second background tone
  QColor rx;          // received data, the "RX" counter
  QColor tx;          // sent data, hex bytes, the "TX" counter
  QColor muted;       // timestamps, idle lamps, badges
  QColor notice;      // notice rows, secondary values
  QColor ok;          // connected, success, lit modem lines
  QColor warn;        // connecting, listening, reconnecting, RI
  QColor error;       // errors, destructive buttons
  QColor accent;      // glows, selection, text commands

  static TerminalPalette dark();
  static TerminalPalette light();

  // Each colour moved a fraction t (0…1) of the way to `other`, channel by channel.
  TerminalPalette lerp(const TerminalPalette& other, double t) const;

  // The lamp colour of a link state: connected → ok; connecting, listening, reconnecting → warn;
  // error → error; idle → muted.
  QColor stateColor(LinkState state) const;

  bool operator==(const TerminalPalette&) const = default;
};

// The colour a fraction t (0…1) of the way from a to b, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);

}  // namespace quorl
