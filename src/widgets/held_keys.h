#pragma once
// Frees a window that has closed a moment later instead of at once. With a screen reader on, Qt
// holds every key until the reader's bus has seen it (at most 100 ms) and only then hands it to
// its widget; a held key whose widget was deleted meanwhile is never freed, and the release of
// the Return or Escape that closed a dialog is such a key.
class QObject;

namespace quorl {

inline constexpr int kHeldKeyMs = 1000;

void deleteAfterHeldKeys(QObject* object);

}  // namespace quorl
