/*
 * Stores and reads one session by handing each nested part to its own writer or reader, with
 * readNested supplying {} for a part that is missing and putting the part's key into a format
 * error.
 */
#include "models/session_item.h"

#include "models/json_fields.h"
#include "models/record_parts.h"

namespace quorl {

Json SessionItem::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["title"] = title;
  json["connection"] = connection.toJson();
  json["display"] = display.toJson();
  json["send"] = send.toJson();
  json["macros"] = macrosToJson(macros);
  json["autoConnect"] = autoConnect;
  answersToJson(json, answers);
  return json;
}

SessionItem SessionItem::fromJson(const Json& json) {
  requireObject(json, "сессия");
  SessionItem s;
  // Only a missing or null id gets a new one; a stored "" stays "".
  s.id = presentValue(json, "id") ? textOr(json, "id", "") : microsecondId();
  s.title = textOr(json, "title", std::string(kDefaultSessionTitle));
  s.connection = readNested<ConnectionConfig>(json, "connection");
  s.display = readNested<DisplaySettings>(json, "display");
  s.send = readNested<SendSettings>(json, "send");
  s.macros = macrosFromJson(json);
  s.autoConnect = boolOr(json, "autoConnect", false);
  s.answers = answersFromJson(json);
  return s;
}

}  // namespace quorl
