#pragma once
// The window that renames a book entry and edits its note.
#include <QCoroTask>
#include <optional>

#include "models/book_entry.h"

class QWidget;

namespace quorl {

// Completes with a copy of `entry` carrying the trimmed name and note on "Сохранить" (refused,
// with the window kept open, while the trimmed name is empty); with none on "Отмена", Escape or
// closing the window. The id, the connection, the settings and the quick commands stay.
QCoro::Task<std::optional<BookEntry>> showBookEntryEditor(QWidget* parent, BookEntry entry);

}  // namespace quorl
