#pragma once
// The window's keys: what each does and how the about window lists it. The home screen binds
// them; one list serves both, so the list shown is the list that works.
#include <QKeySequence>
#include <QList>
#include <QString>

namespace quorl {

enum class WindowKey {
  newSession,
  closeTab,
  nextTab,
  previousTab,
  moveTabRight,
  moveTabLeft,
  clearOutput,
  zoomIn,
  zoomOut,
  zoomReset,
  findNext,
  findPrevious,
  pauseOutput,
  fullScreen,
  quit,
};

struct WindowKeyInfo {
  WindowKey key;
  QList<QKeySequence> sequences;  // the first one is the one listed
  QString shown;                  // the keys as the about window lists them
  QString action;                 // what they do, in the user's words
};

// Every window key, in the order the about window lists them.
const QList<WindowKeyInfo>& windowKeys();

}  // namespace quorl
