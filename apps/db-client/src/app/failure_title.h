#pragma once
// The title of the failure panel: what failed, read from the session's state when the failure is shown.

#include <string_view>

#include "db/session.h"

namespace db_client {

/// "Export failed" for an export's failure, "Connection failed" when the active connection is not open,
/// else "Query failed".
std::string_view failure_title(const SessionState& session);

}  // namespace db_client
