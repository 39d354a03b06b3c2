/*
 * Builds the workspace's holders on first use, turns their current values into one JSON document
 * and hands it to the storage for a delayed save. On the way out, SSH secrets are sealed under
 * their record's id; once a key is held they are opened again into the sessions and the book. A
 * secret that cannot be sealed marks the document unsealed, which starts a key fetch that ends in
 * another save. The coroutines guard against this object being destroyed while they wait. Damage
 * reported by the holders is collected for a single start-up notice.
 */
#include "providers/app_state.h"

#include <QPointer>
#include <algorithm>
#include <stdexcept>

#include "providers/book_notifier.h"
#include "providers/layout_notifier.h"
#include "providers/serial_ports_notifier.h"
#include "providers/sessions_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "services/secret_store.h"
#include "services/storage_service.h"
#include "session/session_controller.h"

namespace quorl {

namespace {

// The connection's JSON form with its secrets sealed for the record `id`.
Json connectionJson(const ConnectionConfig& connection, const std::string& id, const SecretStore& secrets,
                    bool& sealedAll) {
  Json json = connection.toJson();
  if (const auto* ssh = connection.as<SshTunnelConfig>()) {
    // The flag is only ever lowered here, so callers start it at true and one failure among many
    // records survives to the end.
    if (!secrets.sealInto(json, *ssh, id)) sealedAll = false;
  }
  return json;
}

}  // namespace

AppState::AppState(std::shared_ptr<StorageService> storage, std::optional<Json> bootDocument,
                   std::shared_ptr<SecretStore> secrets, QObject* parent)
    : QObject(parent),
      _storage(storage ? std::move(storage) : std::make_shared<StorageService>()),
      _boot(std::move(bootDocument)),
      _secrets(secrets ? std::move(secrets) : SecretStore::forUser()) {}

// Members are destroyed in reverse order of declaration, which would take _sessions after the
// other holders, hence the reset by hand.
AppState::~AppState() {
  // Sessions first: they may still reference the other holders through persist().
  _sessions.reset();
}

// The book and layout holders read this in their constructors, so without a document the first
// book() or layout() call throws as well.
const Json& AppState::bootSnapshot() const {
  if (!_boot) throw std::logic_error("bootSnapshotProvider must be overridden");
  return *_boot;
}

SessionsNotifier& AppState::sessions() {
  // The pointer is set only after the constructor returns, so a holder must not ask for itself
  // through this accessor while it is being built. The same goes for the holders below.
  if (!_sessions) _sessions = std::make_unique<SessionsNotifier>(*this);
  return *_sessions;
}

BookNotifier& AppState::book() {
  if (!_book) _book = std::make_unique<BookNotifier>(*this);
  return *_book;
}

LayoutNotifier& AppState::layout() {
  if (!_layout) _layout = std::make_unique<LayoutNotifier>(*this);
  return *_layout;
}

ThemeModeNotifier& AppState::themeMode() {
  if (!_theme) _theme = std::make_unique<ThemeModeNotifier>(*this);
  return *_theme;
}

SerialPortsNotifier& AppState::serialPorts() {
  // This holder gets no AppState: the port list is not part of the saved document.
  if (!_serialPorts) _serialPorts = std::make_unique<SerialPortsNotifier>();
  return *_serialPorts;
}

SessionController* AppState::activeSession() { return sessions().state().active(); }

// For callers who want the document alone: the sealing result is dropped, and neither _unsealed
// nor the storage is touched.
Json AppState::buildDocument() {
  bool sealedAll = true;
  return _buildDocument(sealedAll);
}

Json AppState::_buildDocument(bool& sealedAll) {
  SessionsNotifier& held = sessions();
  Json doc = Json::object();
  doc["version"] = 1;
  doc["themeMode"] = std::string(themeModeName(themeMode().value()));
  doc["activeIndex"] = held.state().activeIndex;
  doc["ui"] = layout().value().toJson();
  Json book = Json::array();
  for (const BookEntry& entry : this->book().entries()) {
    Json json = entry.toJson();
    // The id sealed with here must be the one _openKeptSecrets() passes to opened(), or the text
    // will not open again.
    json["connection"] = connectionJson(entry.connection, entry.id, *_secrets, sealedAll);
    book.push_back(std::move(json));
  }
  doc["book"] = std::move(book);
  if (const auto& bounds = held.windowBounds) {
    doc["window"] = Json{{"x", bounds->x()}, {"y", bounds->y()}, {"width", bounds->width()}, {"height", bounds->height()}};
  }
  // Read-only tabs (recordings) are views of a file, not sessions: they are not stored, and the
  // active index counts the stored sessions only (a recording's place goes to the stored session
  // before it, or the first).
  Json sessions = Json::array();
  // Stays -1 when no session is stored. With tabs A, recording, B and activeIndex 1, A sets it to
  // 0, the recording is skipped and B (2 > 1) leaves it, so A becomes active. With recording, A
  // and activeIndex 0, the negative value lets A take it at 0.
  int storedActive = -1;
  const auto& all = held.state().sessions;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& session = all[i];
    if (session->readOnly()) continue;
    if (int(i) <= held.state().activeIndex || storedActive < 0) storedActive = int(sessions.size());
    Json json = session->toJson();
    json["connection"] = connectionJson(session->connection(), session->id(), *_secrets, sealedAll);
    sessions.push_back(std::move(json));
  }
  doc["activeIndex"] = storedActive;
  doc["sessions"] = std::move(sessions);
  return doc;
}

void AppState::persist() {
  bool sealedAll = true;
  _storage->saveDebounced(_buildDocument(sealedAll));
  // Recomputed on each save, so removing the unsealed secret clears it. While a fetch is running
  // no second one starts; the save that follows it is built from the values current by then.
  _unsealed = !sealedAll;
  if (!sealedAll && !_awaitingKey) _sealWhenKeyArrives();  // runs on by itself
}

QCoro::Task<bool> AppState::flush() {
  QPointer<AppState> self(this);
  const std::shared_ptr<StorageService> storage = _storage;
  // Waits for a key only while the unsealed document is still pending. If no key comes, that
  // document is written as it stands.
  if (_unsealed && _storage->hasPendingSave()) {
    const std::shared_ptr<SecretStore> secrets = _secrets;
    const bool held = co_await secrets->fetchKey(/*create=*/true);
    // The owner may have been destroyed during the wait, so members are off limits until this
    // check. The local shared pointers keep the two services alive meanwhile.
    if (!self) co_return false;
    if (held) {
      _openKeptSecrets();
      persist();
    }
  }
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<bool> writing = storage->flush();
  co_return co_await writing;
}

QCoro::Task<bool> AppState::unlockSecrets() {
  QPointer<AppState> self(this);
  const std::shared_ptr<SecretStore> secrets = _secrets;
  // No key is created here, since a new one could not open texts sealed earlier.
  const bool held = co_await secrets->fetchKey(/*create=*/false);
  if (!self) co_return false;
  if (held) _openKeptSecrets();
  co_return held;
}

QCoro::Task<> AppState::_sealWhenKeyArrives() {
  QPointer<AppState> self(this);
  const std::shared_ptr<SecretStore> secrets = _secrets;
  // Set before the first suspension, so a persist() called during the wait already sees it.
  _awaitingKey = true;
  const bool held = co_await secrets->fetchKey(/*create=*/true);
  if (!self) co_return;
  // Cleared before the persist() below, which could not start another fetch otherwise.
  _awaitingKey = false;
  // _unsealed is read after the wait because a persist() in the meantime may have built a document
  // with nothing left unsealed, and then there is nothing to report.
  if (!held) {
    // Not saved; a later change asks the store again (it opens no window for it a second time).
    if (_unsealed && !_toldNotSaved) {
      _toldNotSaved = true;
      Q_EMIT secretNotSaved();
    }
    co_return;
  }
  _openKeptSecrets();
  persist();
}

// Does not save by itself; flush() and _sealWhenKeyArrives() call persist() afterwards. Records
// whose configuration comes back equal are left alone, so they cause no update.
void AppState::_openKeptSecrets() {
  for (const auto& session : sessions().state().sessions) {
    if (const auto* ssh = session->connection().as<SshTunnelConfig>()) {
      SshTunnelConfig opened = _secrets->opened(*ssh, session->id());
      if (!(opened == *ssh)) session->updateConnection(std::move(opened));
    }
  }
  // Works on a copy and publishes it once, however many entries were opened.
  std::vector<BookEntry> entries = book().entries();
  bool changed = false;
  for (BookEntry& entry : entries) {
    if (const auto* ssh = entry.connection.as<SshTunnelConfig>()) {
      SshTunnelConfig opened = _secrets->opened(*ssh, entry.id);
      if (!(opened == *ssh)) {
        entry.connection = std::move(opened);
        changed = true;
      }
    }
  }
  if (changed) book().publishOpened(std::move(entries));
}

void AppState::reportDamage(Damage kind, const QString& what) {
  // An empty _damage marks the first report, so this test has to come before the append.
  if (_damage.isEmpty() && _boot) _storage->keepCopy();
  _damage.append(what);
  _damageKinds.push_back(kind);
}

QString AppState::startupNotice() {
  // Holders report damage from their constructors, so they must exist before the kinds are counted
  // below.
  sessions();
  book();
  layout();
  themeMode();

  // Which file the document came from, and what was wrong with the others.
  const LoadReport& found = _storage->loadReport();
  QString loading;
  if (found.noDirectory) {
    loading = QStringLiteral("Не удаётся открыть папку рабочего пространства: открыто пустое");
  } else if (found.source == LoadReport::Source::backup) {
    loading = found.mainDamaged ? QStringLiteral("Рабочее пространство было повреждено: восстановлено из резервной копии")
                                : QStringLiteral("Файл рабочего пространства не найден: восстановлено из резервной копии");
  } else if (found.source == LoadReport::Source::none && found.mainDamaged) {
    loading = found.backupDamaged
                  ? QStringLiteral("Рабочее пространство и его резервная копия повреждены: открыто пустое")
                  : QStringLiteral("Рабочее пространство было повреждено, резервной копии нет: открыто пустое");
  } else if (found.source == LoadReport::Source::none && found.backupDamaged) {
    loading = QStringLiteral("Файл рабочего пространства не найден, резервная копия повреждена: открыто пустое");
  }

  // What the holders had to leave out of the document they were given.
  auto count = [&](Damage kind) { return std::count(_damageKinds.begin(), _damageKinds.end(), kind); };
  // A lost list outranks its single items. Two refused tabs and a wrong "ui" give "вкладок — 2,
  // вид боковых панелей", appended to the loading text after "; пропущено: " when there is one.
  QStringList dropped;
  if (count(Damage::sessionList) > 0) {
    dropped << QStringLiteral("все вкладки");
  } else if (const auto n = count(Damage::session)) {
    dropped << QStringLiteral("вкладок — %1").arg(n);
  }
  if (count(Damage::bookList) > 0) {
    dropped << QStringLiteral("вся книжка");
  } else if (const auto n = count(Damage::bookEntry)) {
    dropped << QStringLiteral("записей книжки — %1").arg(n);
  }
  if (count(Damage::layout) > 0) dropped << QStringLiteral("вид боковых панелей");
  if (count(Damage::activeIndex) > 0) dropped << QStringLiteral("номер открытой вкладки");
  if (dropped.isEmpty()) return loading;
  const QString list = dropped.join(QStringLiteral(", "));
  return loading.isEmpty() ? QStringLiteral("Рабочее пространство повреждено, пропущено: ") + list
                           : loading + QStringLiteral("; пропущено: ") + list;
}

}  // namespace quorl
