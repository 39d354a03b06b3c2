/*
 * Stores one entry of the connection book as JSON and reads it back, leaving each nested record to
 * its own conversion. An absent key yields a default, and the answers key appears only when there
 * is something to keep.
 */
#include "models/book_entry.h"

#include "models/json_fields.h"
#include "models/record_parts.h"

namespace quorl {

BookEntry BookEntry::copyWith(std::string newName, std::string newNote) const {
  // Copies the whole record first, so the id stays and the result still stands for the same entry,
  // as a rename needs.
  BookEntry next = *this;
  next.name = std::move(newName);
  next.note = std::move(newNote);
  return next;
}

Json BookEntry::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = name;
  json["note"] = note;
  json["connection"] = connection.toJson();
  json["display"] = display.toJson();
  json["send"] = send.toJson();
  json["macros"] = macrosToJson(macros);
  answersToJson(json, answers);
  return json;
}

BookEntry BookEntry::fromJson(const Json& json) {
  requireObject(json, "запись книжки");
  BookEntry e;
  e.id = presentValue(json, "id") ? textOr(json, "id", "") : microsecondId();
  e.name = textOr(json, "name", "");
  e.note = textOr(json, "note", "");
  e.connection = readNested<ConnectionConfig>(json, "connection");
  e.display = readNested<DisplaySettings>(json, "display");
  e.send = readNested<SendSettings>(json, "send");
  e.macros = macrosFromJson(json);
  e.answers = answersFromJson(json);
  return e;
}

}  // namespace quorl
