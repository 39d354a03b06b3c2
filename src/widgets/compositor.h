#pragma once
// Whether the desktop composes windows, so that a translucent top-level window (a dialog's
// rounded frame and glow, a rounded popup) shows what lies beneath it. On X11 without a
// compositor (openbox, many VNC and remote-desktop sessions) such a window is drawn over black;
// there the window paints what lies beneath itself instead. Wayland always composes.
#include <optional>

namespace quorl {

class Compositor {
 public:
  // Asked of the X server each time (the owner of the _NET_WM_CM_S<screen> selection): a
  // compositor may start or stop while the program runs. True off X11.
  static bool running();
  // Tests on the offscreen platform take either path; nullopt asks the desktop again.
  static void setForTesting(std::optional<bool> running);
};

}  // namespace quorl
