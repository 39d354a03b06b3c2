#pragma once
// The open sessions in tab order and the active index; owns the sessions. Saving goes through
// AppState, which builds the workspace document.
#include <QObject>
#include <QRectF>
#include <QString>
#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "models/book_entry.h"
#include "models/enums.h"
#include "models/json.h"

namespace quorl {

class AppState;
class SessionController;

// One published value: a new list replaces the old one on every change.
struct SessionsState {
  std::vector<std::shared_ptr<SessionController>> sessions;
  int activeIndex = -1;  // -1 when there are no sessions

  SessionController* active() const;
  int indexOf(const SessionController* session) const;
};

class SessionsNotifier : public QObject {
  Q_OBJECT

 public:
  // Builds the sessions from the start-up document.
  explicit SessionsNotifier(AppState& app);
  // Shuts every held session down: ticker stopped, transport dropped, disposed.
  ~SessionsNotifier() override;

  const SessionsState& state() const { return _state; }

  // Appends a session with the defaults of `kind`, makes it active; does not connect.
  SessionController* addSession(SessionKind kind);
  // Appends a copy titled "<title> (копия)" with a fresh id, makes it active; does not connect.
  // Null for a read-only session (a recording), which has nothing to copy.
  SessionController* duplicate(const SessionController& source);
  // Publishes the list without the session, then disconnects and disposes it, then persists.
  QCoro::Task<> closeSession(SessionController* session);
  void setActive(int index);
  // Moves the session at `from` to position `to` (the others keep their order); the active
  // session stays the active one. Persists.
  void move(int from, int to);
  // Appends a session made from the entry, makes it active, persists, then connects it.
  QCoro::Task<> openFromBook(const BookEntry& entry);
  // Adds the session's settings to the book as a new entry and returns it.
  BookEntry bookmark(const SessionController& session);
  // Opens the capture file at `path` as a read-only tab and makes it active; its rows are read
  // on a worker thread and appear when the read ends (see RecordingSession). Completes with the
  // Russian text of why the file cannot be read, and then adds no tab.
  QCoro::Task<std::optional<QString>> openRecording(QString path);

  // AppState::persist() and AppState::flush(), for callers that hold the sessions.
  void persist();
  QCoro::Task<bool> flush();

  // The window's last normal bounds, kept for the document.
  std::optional<QRectF> windowBounds;

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<SessionController> _adopt(std::unique_ptr<SessionController> session);
  void _publish(SessionsState state);
  void _append(std::shared_ptr<SessionController> session);

  AppState& _app;
  SessionsState _state;
};

}  // namespace quorl
