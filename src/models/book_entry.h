#pragma once
// A saved connection in the connection book.
#include <string>
#include <vector>

#include "models/automation.h"
#include "models/json.h"
#include "models/session_config.h"
#include "models/view_settings.h"

namespace quorl {

struct BookEntry {
  std::string id{};
  std::string name{};
  std::string note{};
  ConnectionConfig connection{};
  DisplaySettings display{};
  SendSettings send{};
  std::vector<Macro> macros{};
  AnswerSettings answers{};  // "answers", only when there are any

  // A new entry with this name and note; id, connection, settings and macros stay.
  BookEntry copyWith(std::string newName, std::string newNote) const;
  Json toJson() const;
  // "id" absent: microsecondId(); missing "connection", "display", "send" read as {};
  // "macros" elements that are not objects are skipped.
  static BookEntry fromJson(const Json& json);
  bool operator==(const BookEntry&) const = default;
};

}  // namespace quorl
