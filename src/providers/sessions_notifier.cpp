/*
 * Holds the open sessions as one SessionsState value and replaces that value on every change. The
 * constructor fills it from the boot snapshot; afterwards each operation copies the list, edits
 * the copy and hands it to _publish, which swaps it in and signals, and the workspace is then
 * persisted. _append is the common last step for new, duplicated, booked and recorded sessions.
 * Sessions enter the list through _adopt, whose deleter leaves the deletion to the event loop. The
 * coroutines hold their own reference to a session, or a QPointer to the notifier, because either
 * may go away while they wait.
 */
#include "providers/sessions_notifier.h"

#include <QPointer>
#include <QUuid>
#include <algorithm>

#include "models/session_config.h"
#include "providers/app_state.h"
#include "providers/book_notifier.h"
#include "session/recording_session.h"
#include "session/session_controller.h"

namespace quorl {

namespace {

std::string newSessionId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The connection for a record with a new id: the secrets in memory go along, but not the sealed
// texts, which open only under the id they were sealed for, nor the clear texts of an older
// file, which belong to the record that file held.
ConnectionConfig forNewRecord(ConnectionConfig connection) {
  // Only an SSH connection has these fields; the other kinds come back unchanged. The edit is made
  // on a copy because as() gives a const view of the connection.
  if (const auto* ssh = connection.as<SshTunnelConfig>()) {
    SshTunnelConfig copy = *ssh;
    copy.storedPassword.clear();
    copy.storedPassphrase.clear();
    copy.clearPassword.clear();
    copy.clearPassphrase.clear();
    connection = copy;
  }
  return connection;
}

ConnectionConfig defaultConnection(SessionKind kind) {
  switch (kind) {
    case SessionKind::serial: return SerialConfig{};
    case SessionKind::tcpClient: return TcpClientConfig{};
    case SessionKind::tcpServer: return TcpServerConfig{};
    case SessionKind::sshTunnel: return SshTunnelConfig{};
  }
  // Reached only if `kind` holds a value outside the enumerators; the switch has no default, so a
  // compiler can warn when a new kind is not handled.
  return SerialConfig{};
}

// All or nothing: one missing or non-numeric field gives no bounds at all, never a partly filled
// rectangle. Integers pass as well and are read as doubles.
std::optional<QRectF> readBounds(const Json& window) {
  if (!window.is_object()) return std::nullopt;
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!window.contains(key) || !window[key].is_number()) return std::nullopt;
  }
  return QRectF(window["x"].get<double>(), window["y"].get<double>(), window["width"].get<double>(),
                window["height"].get<double>());
}

}  // namespace

SessionController* SessionsState::active() const {
  if (activeIndex < 0 || activeIndex >= static_cast<int>(sessions.size())) return nullptr;
  return sessions[activeIndex].get();
}

// Compares addresses, not ids, so a copy of a session is not found in place of its source.
int SessionsState::indexOf(const SessionController* session) const {
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].get() == session) return static_cast<int>(i);
  }
  return -1;
}

SessionsNotifier::SessionsNotifier(AppState& app) : _app(app) {
  const Json& doc = _app.bootSnapshot();
  windowBounds = readBounds(doc.value("window", Json()));

  SessionsState state;
  const Json sessions = doc.value("sessions", Json::array());
  // A missing or null "sessions" simply means an empty list; a value of another type is reported
  // as damage.
  if (!sessions.is_array() && !sessions.is_null()) {
    _app.reportDamage(AppState::Damage::sessionList, QStringLiteral("\"sessions\" is not a list"));
  } else if (sessions.is_array()) {
    for (const Json& item : sessions) {
      if (!item.is_object()) continue;
      // One unreadable session costs only itself: the FormatError is reported and the loop goes on
      // with the next item.
      try {
        state.sessions.push_back(_adopt(SessionController::fromJson(item)));
      } catch (const FormatError& e) {
        _app.reportDamage(AppState::Damage::session, QStringLiteral("a session was skipped: ") + QString::fromUtf8(e.what()));
      }
    }
  }

  int active = 0;
  const Json index = doc.value("activeIndex", Json());
  if (index.is_number_integer()) {
    // Clamped while still 64 bits wide, so the cast to int cannot change the value: 5000000000
    // becomes 1073741824, which the clamp to the list then brings down to the last tab.
    active = static_cast<int>(std::clamp<std::int64_t>(index.get<std::int64_t>(), -1, 1 << 30));
  } else if (!index.is_null()) {
    _app.reportDamage(AppState::Damage::activeIndex, QStringLiteral("\"activeIndex\" is not an integer"));
  }
  const int count = static_cast<int>(state.sessions.size());
  // With three sessions a stored 5 gives 2, and -1 or a missing index gives 0. Only an empty list
  // gives -1. The count is taken after the unreadable sessions were dropped.
  state.activeIndex = count == 0 ? -1 : std::clamp(active, 0, count - 1);
  _state = std::move(state);
}

SessionsNotifier::~SessionsNotifier() {
  // Runs while _state still holds the sessions; releasing the list afterwards merely queues their
  // deletion.
  for (const auto& session : _state.sessions) session->dispose();
}

std::shared_ptr<SessionController> SessionsNotifier::_adopt(std::unique_ptr<SessionController> session) {
  // A closed session may still be inside one of its own coroutines: delete it from the loop.
  return std::shared_ptr<SessionController>(session.release(), [](SessionController* s) { s->deleteLater(); });
}

// The new value is in place before the signal, so a slot that calls state() sees the new list. The
// assignment also drops the old list's references, which can be the last ones to a removed
// session.
void SessionsNotifier::_publish(SessionsState state) {
  _state = std::move(state);
  Q_EMIT changed();
}

void SessionsNotifier::_append(std::shared_ptr<SessionController> session) {
  // The 0 is a placeholder; the index is set once the session is in the list. With two sessions
  // open, the new one gets index 2.
  SessionsState next{_state.sessions, 0};
  next.sessions.push_back(std::move(session));
  next.activeIndex = static_cast<int>(next.sessions.size()) - 1;
  _publish(std::move(next));
  persist();
}

SessionController* SessionsNotifier::addSession(SessionKind kind) {
  auto session = _adopt(std::make_unique<SessionController>(defaultConnection(kind), newSessionId(),
                                                            std::string(enumLabel(kind))));
  // Taken before the move, which leaves `session` empty. The caller gets a plain pointer; the list
  // keeps the ownership.
  SessionController* raw = session.get();
  _append(std::move(session));
  return raw;
}

SessionController* SessionsNotifier::duplicate(const SessionController& source) {
  if (source.readOnly()) return nullptr;
  Json json = source.toJson();
  // The copy is made through the stored form, so the source's id comes along and must be replaced
  // before the session is built.
  json["id"] = newSessionId();
  json["title"] = source.title() + " (копия)";
  auto session = _adopt(SessionController::fromJson(json));
  // The stored form holds no secrets in the clear: a copy that saves them takes them over here.
  const auto* ssh = source.connection().as<SshTunnelConfig>();
  // Done before _append, so the copy already has its final connection when it is published and
  // persisted.
  if (ssh != nullptr && ssh->savePassword) session->updateConnection(forNewRecord(*ssh));
  SessionController* raw = session.get();
  _append(std::move(session));
  return raw;
}

QCoro::Task<> SessionsNotifier::closeSession(SessionController* session) {
  const int index = _state.indexOf(session);
  // Also covers a second call for the same session, which has already left the list.
  if (index < 0) co_return;
  // Publishing the shorter list drops its reference, so this one keeps the session alive until the
  // link is closed and dispose() has run.
  std::shared_ptr<SessionController> closing = _state.sessions[index];
  SessionsState next{_state.sessions, _state.activeIndex};
  next.sessions.erase(next.sessions.begin() + index);
  const int count = static_cast<int>(next.sessions.size());
  next.activeIndex = count == 0 ? -1 : std::min(_state.activeIndex, count - 1);
  _publish(std::move(next));

  // The notifier may be destroyed while the link closes. After the wait only the local `closing`
  // is used, and persist() is called only if the notifier still exists.
  QPointer<SessionsNotifier> self(this);
  co_await closing->closeLink();
  closing->dispose();
  if (self) persist();
}

void SessionsNotifier::setActive(int index) {
  // Selecting the tab that is already active neither signals nor saves.
  if (index < 0 || index >= static_cast<int>(_state.sessions.size()) || index == _state.activeIndex) return;
  _publish(SessionsState{_state.sessions, index});
  persist();
}

void SessionsNotifier::move(int from, int to) {
  const int count = static_cast<int>(_state.sessions.size());
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  SessionController* active = _state.active();
  SessionsState next{_state.sessions, _state.activeIndex};
  auto moved = next.sessions[std::size_t(from)];
  next.sessions.erase(next.sessions.begin() + from);
  // `to` is the position after the removal. Moving 0 to 2 in A B C D leaves B C D, then gives B C
  // A D. For the last position the insertion point is the end of the shortened list.
  next.sessions.insert(next.sessions.begin() + to, std::move(moved));
  // Looked up by pointer, as the active session may have shifted even when another one was moved.
  next.activeIndex = next.indexOf(active);
  _publish(std::move(next));
  persist();
}

QCoro::Task<> SessionsNotifier::openFromBook(const BookEntry& entry) {
  // A copy, so that removing the sealed texts leaves the caller's entry as it was.
  BookEntry source = entry;
  source.connection = forNewRecord(std::move(source.connection));
  auto session = _adopt(SessionController::fromBookEntry(source, newSessionId()));
  // Keeps the session alive while it connects, even if its tab is closed meanwhile.
  std::shared_ptr<SessionController> keep = session;
  _append(std::move(session));
  co_await keep->openLink();
}

BookEntry SessionsNotifier::bookmark(const SessionController& session) {
  // The entry gets an id of its own, so the sealed texts of the session's record are removed from
  // it as well.
  BookEntry entry = session.toBookEntry(newSessionId());
  entry.connection = forNewRecord(std::move(entry.connection));
  _app.book().add(entry);
  return entry;
}

// `path` is taken by value because the coroutine still needs it after the wait, when a caller's
// string could be gone.
QCoro::Task<std::optional<QString>> SessionsNotifier::openRecording(QString path) {
  QPointer<SessionsNotifier> self(this);
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::optional<QString>> checking = RecordingSession::check(path);
  const std::optional<QString> failure = co_await checking;
  // If the notifier was destroyed during the check, no tab is added and the result is whatever the
  // check gave, empty if the file was readable.
  if (failure || !self) co_return failure;
  auto made = std::make_unique<RecordingSession>(newSessionId(), path);
  RecordingSession* session = made.get();
  // The tab is added before read() starts, so it is already in the list while the rows are being
  // read.
  _append(_adopt(std::move(made)));
  session->read();  // runs on by itself; the tab shows its progress meanwhile
  co_return std::nullopt;
}

void SessionsNotifier::persist() { _app.persist(); }

QCoro::Task<bool> SessionsNotifier::flush() { return _app.flush(); }

}  // namespace quorl
