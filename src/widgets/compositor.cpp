/*
 * Answers whether a translucent window will show what lies beneath it. An answer set for tests
 * wins; off X11 or without a connection the answer is true. On X11 the server is asked twice, for
 * an atom and then for its selection owner, and the caller waits for each reply.
 */
#include "widgets/compositor.h"

#include <QByteArray>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorl {

namespace {

std::optional<bool>& testingAnswer() {
  static std::optional<bool> answer;
  return answer;
}

bool x11CompositorRunning(xcb_connection_t* connection) {
  int screen = 0;
  int displayNumber = 0;
  char* host = nullptr;
  const char* display = std::getenv("DISPLAY");
  if (!display || !xcb_parse_display(display, &host, &displayNumber, &screen)) screen = 0;
  std::free(host);
  // The selection is per screen: with DISPLAY ":0.1" the name is _NET_WM_CM_S1, and a missing or
  // unparsable DISPLAY falls back to screen 0.
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
  if (!atom) return true;  // no answer: keep the translucent look
  const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
  // Only a reply that names no owner gives false; a failed query counts as composed, as above.
  return !owner || owner->owner != XCB_NONE;
}

}  // namespace

bool Compositor::running() {
  if (testingAnswer()) return *testingAnswer();
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return true;
  return x11CompositorRunning(x11->connection());
}

void Compositor::setForTesting(std::optional<bool> running) { testingAnswer() = running; }

}  // namespace quorl
