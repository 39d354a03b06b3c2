/*
 * Keeps the book's entries, read from the start-up document, and replaces the whole vector on each
 * change. Edits work on a copy and go through _publish(), which stores it, signals observers and
 * then saves; opened secrets take the same path without the save.
 */
#include "providers/book_notifier.h"

#include <algorithm>

#include "providers/app_state.h"

namespace quorl {

BookNotifier::BookNotifier(AppState& app) : _app(app) {
  const Json book = _app.bootSnapshot().value("book", Json::array());
  if (!book.is_array()) {
    // A missing or null "book" is simply an empty book; other non-list values count as damage.
    if (!book.is_null()) _app.reportDamage(AppState::Damage::bookList, QStringLiteral("\"book\" is not a list"));
    return;
  }
  for (const Json& item : book) {
    if (!item.is_object()) continue;
    // Caught per item, so one refused entry does not cost the rest.
    try {
      _entries.push_back(BookEntry::fromJson(item));
    } catch (const FormatError& e) {
      _app.reportDamage(AppState::Damage::bookEntry, QStringLiteral("a book entry was skipped: ") + QString::fromUtf8(e.what()));
    }
  }
}

void BookNotifier::_publish(std::vector<BookEntry> entries) {
  publishOpened(std::move(entries));
  // Must come last: the document is built from entries().
  _app.persist();
}

void BookNotifier::publishOpened(std::vector<BookEntry> entries) {
  _entries = std::move(entries);
  Q_EMIT changed();
}

void BookNotifier::add(BookEntry entry) {
  auto next = _entries;
  next.push_back(std::move(entry));
  _publish(std::move(next));
}

void BookNotifier::replace(BookEntry entry) {
  auto it = std::find_if(_entries.begin(), _entries.end(), [&](const BookEntry& e) { return e.id == entry.id; });
  if (it == _entries.end()) return;
  auto next = _entries;
  next[it - _entries.begin()] = std::move(entry);
  _publish(std::move(next));
}

void BookNotifier::remove(const std::string& id) {
  std::vector<BookEntry> next;
  for (const BookEntry& e : _entries) {
    if (e.id != id) next.push_back(e);
  }
  _publish(std::move(next));
}

void BookNotifier::reorder(int from, int to) {
  const int count = static_cast<int>(_entries.size());
  if (from < 0 || from >= count) return;
  auto next = _entries;
  BookEntry moved = std::move(next[from]);
  next.erase(next.begin() + from);
  // After the removal count - 1 entries remain, so count - 1 means the end. Moving 0 to 2 in A B C
  // D gives B C D, then B C A D.
  to = std::clamp(to, 0, count - 1);
  next.insert(next.begin() + to, std::move(moved));
  _publish(std::move(next));
}

}  // namespace quorl
