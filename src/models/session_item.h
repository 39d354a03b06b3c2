#pragma once
// The stored form of one session, an item of the workspace's "sessions" list. The session
// controller is built from it and writes it back.
#include <string>
#include <vector>

#include "models/automation.h"
#include "models/json.h"
#include "models/session_config.h"
#include "models/view_settings.h"

namespace quorl {

inline constexpr std::string_view kDefaultSessionTitle = "Сессия";

struct SessionItem {
  std::string id{};
  std::string title{kDefaultSessionTitle};
  ConnectionConfig connection{};
  DisplaySettings display{};
  SendSettings send{};
  std::vector<Macro> macros{};
  bool autoConnect = false;
  AnswerSettings answers{};  // "answers", only when there are any

  Json toJson() const;
  // "id" absent: microsecondId(); "title" absent: "Сессия"; missing "connection", "display",
  // "send" read as {}; "macros" elements that are not objects are skipped.
  static SessionItem fromJson(const Json& json);
  bool operator==(const SessionItem&) const = default;
};

}  // namespace quorl
