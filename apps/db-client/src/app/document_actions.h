#pragma once
// Shared actions: DbAction values go through the action host into the workspace document, so collaborators
// receive them too.

#include "document/db_action.h"
#include "vesk_ui/widget.h"

namespace db_client {

class DbClientApp;

/// Dispatches `action` to the document through the app's action host. A failure is logged as "action
/// dispatch failed" and dropped; whatever the reducer wrote before failing stays.
void dispatch_db_action(DbClientApp& app, vesk_ui::Context& cx, const DbAction& action);

}  // namespace db_client
