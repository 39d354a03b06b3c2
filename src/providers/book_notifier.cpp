#include "providers/book_notifier.h"

#include <algorithm>

#include "providers/app_state.h"
#include "providers/sessions_notifier.h"

namespace quorl {

BookNotifier::BookNotifier(AppState& app) : app_(app) {
  const Json book = app_.bootSnapshot().value("book", Json::array());
  if (!book.is_array()) {
    if (!book.is_null()) app_.reportDamage(QStringLiteral("\"book\" is not a list"));
    return;
  }
  for (const Json& item : book) {
    if (!item.is_object()) continue;
    try {
      entries_.push_back(BookEntry::fromJson(item));
    } catch (const FormatError& e) {
      app_.reportDamage(QStringLiteral("a book entry was skipped: ") + QString::fromUtf8(e.what()));
    }
  }
}

void BookNotifier::_publish(std::vector<BookEntry> entries) {
  entries_ = std::move(entries);
  emit changed();
  app_.sessions().persist();
}

void BookNotifier::add(BookEntry entry) {
  auto next = entries_;
  next.push_back(std::move(entry));
  _publish(std::move(next));
}

void BookNotifier::replace(BookEntry entry) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const BookEntry& e) { return e.id == entry.id; });
  if (it == entries_.end()) return;
  auto next = entries_;
  next[it - entries_.begin()] = std::move(entry);
  _publish(std::move(next));
}

void BookNotifier::remove(const std::string& id) {
  std::vector<BookEntry> next;
  for (const BookEntry& e : entries_) {
    if (e.id != id) next.push_back(e);
  }
  _publish(std::move(next));
}

void BookNotifier::reorder(int from, int to) {
  const int count = static_cast<int>(entries_.size());
  if (from < 0 || from >= count) return;
  auto next = entries_;
  BookEntry moved = std::move(next[from]);
  next.erase(next.begin() + from);
  to = std::clamp(to, 0, count - 1);
  next.insert(next.begin() + to, std::move(moved));
  _publish(std::move(next));
}

}  // namespace quorl
