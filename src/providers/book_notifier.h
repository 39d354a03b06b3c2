#pragma once
// The connection book: saved connections in the user's order.
#include <QObject>
#include <string>
#include <vector>

#include "models/book_entry.h"

namespace quorl {

class AppState;

class BookNotifier : public QObject {
  Q_OBJECT

 public:
  explicit BookNotifier(AppState& app);

  const std::vector<BookEntry>& entries() const { return _entries; }

  void add(BookEntry entry);
  // Puts `entry` in place of the first entry with its id; nothing happens when there is none.
  void replace(BookEntry entry);
  void remove(const std::string& id);
  // Moves the entry at `from` so that it ends at position `to` (counted after the removal).
  void reorder(int from, int to);
  // Publishes `entries`, the same entries with secrets opened after start-up; nothing to save.
  void publishOpened(std::vector<BookEntry> entries);

 Q_SIGNALS:
  void changed();

 private:
  void _publish(std::vector<BookEntry> entries);

  AppState& _app;
  std::vector<BookEntry> _entries;
};

}  // namespace quorl
