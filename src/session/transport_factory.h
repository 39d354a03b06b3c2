#pragma once
// Which transport serves which connection record. The session asks here for a new transport at
// every connect and hands replaced records on through here, so that it needs to know none of
// the concrete link classes.
#include <QString>

#include <memory>

#include "models/session_config.h"
#include "transport/transport.h"

namespace quorl {

// A new, unopened transport for `config`, or nullptr when this build has no transport of the
// record's kind yet.
std::unique_ptr<BaseTransport> createTransport(const ConnectionConfig& config);

// Hands a replaced record to a live transport. Returns false, and changes nothing, when the
// transport is not of the record's kind.
bool updateTransportConfig(BaseTransport& transport, const ConnectionConfig& config);

// "Тип подключения «COM-порт» пока недоступен": what a session shows when `createTransport` has
// no transport for the kind.
QString unavailableKindText(SessionKind kind);

}  // namespace quorl
