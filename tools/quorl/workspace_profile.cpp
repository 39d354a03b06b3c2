/*
 * Looks up a saved connection in the workspace JSON on disk and returns it as a Profile.
 * findProfile loads the document with readWorkspace, turns the list for the requested source into
 * typed items with itemsOf, and lets pick choose exactly one or set the error text.
 * openSealedSecrets is a separate step that opens the stored SSH secrets of a connection.
 */
#include "workspace_profile.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QCoroTask>

#include <string>
#include <vector>

#include "core/json_reader.h"
#include "models/book_entry.h"
#include "models/session_item.h"
#include "services/durable_file.h"
#include "services/secret_store.h"

namespace quorl::cli {

namespace {

// The document of the workspace's main file, else of its backup; empty after `error` was set.
std::optional<Json> readWorkspace(QString* error) {
  // Qt builds this path from the application and organization names, so they must match those
  // under which the workspace was saved.
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString main = QDir(dir).filePath(QStringLiteral("workspace.json"));
  // Only chooses the error text: a file that exists but cannot be used is reported as unreadable,
  // not as missing.
  bool anyFile = false;
  for (const QString& path : {main, QDir(dir).filePath(QStringLiteral("workspace.bak.json"))}) {
    QByteArray bytes;
    const DurableFile::ReadStatus status = DurableFile::read(path, &bytes);
    if (status == DurableFile::ReadStatus::missing) continue;
    anyFile = true;
    if (status != DurableFile::ReadStatus::ok) continue;
    std::optional<Json> document =
        JsonReader::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // Valid JSON that is not an object is passed over like a broken file, and the loop moves on to
    // the backup.
    if (document && document->is_object()) return document;
  }
  *error = anyFile ? QStringLiteral("рабочее пространство %1 не читается").arg(main)
                   : QStringLiteral("рабочее пространство %1 не найдено").arg(main);
  return std::nullopt;
}

// A missing key or a value that is not an array gives an empty list, not an error. One bad entry
// is dropped without losing the others, and the order is kept.
template <class Item>
std::vector<Item> itemsOf(const Json& document, const char* key) {
  std::vector<Item> items;
  const auto list = document.find(key);
  if (list == document.end() || !list->is_array()) return items;
  for (const Json& json : *list) {
    if (!json.is_object()) continue;
    try {
      items.push_back(Item::fromJson(json));
    } catch (const FormatError&) {
      // Left out, as the window leaves it out.
    }
  }
  return items;
}

// Names take precedence: ids are compared only when no name matches. Two items with the same name
// are refused with their ids listed, and passing one of those ids then selects the item, provided
// no item has that id as its name.
template <class Item, class NameOf>
std::optional<Profile> pick(const std::vector<Item>& items, const QString& wanted, NameOf nameOf,
                            const QString& none, const QString& several, QString* error) {
  const std::string name = wanted.toStdString();
  std::vector<const Item*> found;
  for (const Item& item : items) {
    if (nameOf(item) == name) found.push_back(&item);
  }
  if (found.empty()) {
    for (const Item& item : items) {
      if (item.id == name) found.push_back(&item);
    }
  }
  if (found.empty()) {
    *error = none.arg(wanted);
    return std::nullopt;
  }
  if (found.size() > 1) {
    QStringList ids;
    for (const Item* item : found) ids << QString::fromStdString(item->id);
    *error = several.arg(wanted, ids.join(QStringLiteral(", ")));
    return std::nullopt;
  }
  const Item& item = *found.front();
  return Profile{item.id, item.connection, item.display, item.send, item.macros, item.answers};
}

}  // namespace

// Whenever the result is empty, `error` has been set, either by readWorkspace or by pick. Book
// entries are matched by name, sessions by title.
std::optional<Profile> findProfile(ProfileSource source, const QString& name, QString* error) {
  const std::optional<Json> document = readWorkspace(error);
  if (!document) return std::nullopt;
  if (source == ProfileSource::book) {
    return pick(itemsOf<BookEntry>(*document, "book"), name, [](const BookEntry& e) { return e.name; },
                QStringLiteral("записи «%1» нет в книжке рабочего пространства"),
                QStringLiteral("в книжке несколько записей «%1»; выберите одну по id: %2"), error);
  }
  return pick(itemsOf<SessionItem>(*document, "sessions"), name, [](const SessionItem& s) { return s.title; },
              QStringLiteral("вкладки «%1» нет в рабочем пространстве"),
              QStringLiteral("несколько вкладок «%1»; выберите одну по id: %2"), error);
}

// Returns the connection unchanged when it is not an SSH tunnel, has no stored secret, or no key
// can be fetched. The key is never created here, since a new one could not open what an earlier
// one sealed. waitFor blocks the caller until the fetch ends.
ConnectionConfig openSealedSecrets(const ConnectionConfig& connection, const std::string& recordId) {
  const auto* ssh = connection.as<SshTunnelConfig>();
  if (!ssh || (ssh->storedPassword.empty() && ssh->storedPassphrase.empty())) return connection;
  const std::shared_ptr<SecretStore> secrets = SecretStore::forUser();
  if (!QCoro::waitFor(secrets->fetchKey(/*create=*/false))) return connection;
  return secrets->opened(*ssh, recordId);
}

}  // namespace quorl::cli
