/*
 * Sends a database action into the open workspace document through the app's action host. It
 * labels the action as a Database resource, and warns on stderr when no document is open.
 */
#include "app/document_actions.h"

#include <cstdio>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "document/actions.h"

namespace db_client {

void dispatch_db_action(DbClientApp& app, vesk_ui::Context& cx, const DbAction& action) {
    crdt::Document* document = workspace_crdt(cx);
    if (document == nullptr) {
        std::fputs("warning: action dispatch failed: no workspace document is open\n", stderr);
        return;
    }
    vesk_actions::context::ActionContext context;
    context.resource_id = "org.vesk.Database";
    context.resource_label = "Database";
    // The label is derived from the action's JSON form. The same action is passed again through
    // applicable_db_action as the payload the host applies.
    context.action_label = action_label(db_action_to_json(action));
    // The host logs a failure as "action dispatch failed"; the client drops it.
    (void)app.action_host.dispatch_with_context(*document, kDbActionKind, context,
                                                applicable_db_action(action));
}

}  // namespace db_client
