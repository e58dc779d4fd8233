#pragma once
// Building encoded actions from DbAction and DbClientOperation values, the payload builders bound into
// action specs, the human label of an action, and the "db_client.action" decoder of the action registry.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/uuid.h"
#include "db/connection_record.h"
#include "document/client_operation.h"
#include "document/db_action.h"
#include "vesk_actions/action.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"

namespace db_client {

using vesk_actions::action::EncodedAction;

/// A payload builder over the text of an action's parameter.
using TextPayloadBuilder = std::function<EncodedAction(std::string_view)>;

/// The kind "db_client.action" with the action's JSON.
EncodedAction encode_db_action(const DbAction& action);
/// The kind "db_client.operation" with the operation's JSON.
EncodedAction encode_operation(const DbClientOperation& operation);

/// AddConnection from an in-memory record: id as UUID text, engine name, port widened; never the password.
DbAction add_connection_action(const ConnectionRecord& record);
/// RemoveConnection of a saved connection.
DbAction remove_connection_action(const Uuid& id);
/// RemoveQuery of a saved query.
DbAction remove_query_action(const Uuid& id);
/// SaveQuery of a new saved query: a fresh random id on every call, `name` and `sql`.
DbAction save_query_action(std::string name, std::string sql);

/// Rename: RenameConnection of the connection captured now, with the parameter text as the new name.
TextPayloadBuilder rename_connection_builder(const Uuid& connection_id);
/// Save query: SaveQuery with a fresh random id on every call, the text as its name, and `editor_sql`
/// (captured now) as its SQL.
TextPayloadBuilder save_query_builder(std::string editor_sql);
/// Run SQL: RunQuery on the connection captured now (empty id when none was selected) with the text as SQL,
/// bound to the kind "db_client.operation".
TextPayloadBuilder run_sql_builder(std::optional<Uuid> connection_id);
/// The builder as the action framework takes it: over arguments, reading "value" (empty when missing).
vesk_actions::resource::PayloadBuilder over_action_args(TextPayloadBuilder builder);

/// The label of a dispatched action from its JSON: the humanised variant name of a one-key object, the
/// humanised text of a bare string, else "Update".
std::string action_label(std::string_view payload_json);

/// The action with the workspace reducer as its apply step.
vesk_actions::action::ApplicableAction applicable_db_action(const DbAction& action);
/// Decodes a "db_client.action" payload into an applicable action; Decode errors carry the decoder's text.
vesk_actions::action::ActionResult<vesk_actions::action::ApplicableAction> decode_db_action(
    const EncodedAction& encoded);
/// Registers decode_db_action for the kind "db_client.action".
void register_db_action_decoder(vesk_actions::registry::ActionRegistry& registry);

}  // namespace db_client
