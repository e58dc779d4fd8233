/*
 * Turns DbAction and DbClientOperation values into encoded actions tagged with their kind, and
 * makes payload builders that capture their context (connection id, editor SQL) when created and
 * take the parameter text when called. It also labels a dispatched payload from its JSON, and
 * decodes "db_client.action" payloads back into applicable actions whose apply step runs the
 * workspace reducer. Registering the decoder is what lets the registry route that kind to
 * decode_db_action.
 */
#include "document/actions.h"

#include <nlohmann/json.hpp>

#include "document/doc.h"
#include "vesk_actions/context.h"

namespace db_client {

EncodedAction encode_db_action(const DbAction& action) {
    return EncodedAction{std::string(kDbActionKind), db_action_to_json(action)};
}

EncodedAction encode_operation(const DbClientOperation& operation) {
    return EncodedAction{std::string(kDbOperationKind), operation_to_json(operation)};
}

DbAction add_connection_action(const ConnectionRecord& record) {
    return db_action::AddConnection{
        .id = record.id.to_string(),
        .name = record.name,
        .engine = std::string(engine_name(record.engine)),
        .host = record.host,
        .port = record.port,
        .database = record.database,
        .user = record.user,
        .file_path = record.file_path,
    };
}

DbAction remove_connection_action(const Uuid& id) {
    return db_action::RemoveConnection{id.to_string()};
}

DbAction remove_query_action(const Uuid& id) {
    return db_action::RemoveQuery{id.to_string()};
}

TextPayloadBuilder rename_connection_builder(const Uuid& connection_id) {
    // The id is turned into text once, when the builder is made; each call only wraps the new
    // name.
    return [id = connection_id.to_string()](std::string_view name) {
        return encode_db_action(db_action::RenameConnection{id, std::string(name)});
    };
}

DbAction save_query_action(std::string name, std::string sql) {
    // A new random id on every call, so calling this twice with the same name and SQL saves two
    // separate queries.
    return db_action::SaveQuery{Uuid::random_v4().to_string(), std::move(name), std::move(sql)};
}

TextPayloadBuilder save_query_builder(std::string editor_sql) {
    return [sql = std::move(editor_sql)](std::string_view name) {
        return encode_db_action(save_query_action(std::string(name), sql));
    };
}

TextPayloadBuilder run_sql_builder(std::optional<Uuid> connection_id) {
    // With no connection the id is the empty string, and RunQuery carries it unchanged.
    return [id = connection_id ? connection_id->to_string() : std::string()](std::string_view sql) {
        return vesk_actions::resource::enforce_operation_type(
            encode_operation(db_operation::RunQuery{id, std::string(sql)}), kDbOperationKind);
    };
}

vesk_actions::resource::PayloadBuilder over_action_args(TextPayloadBuilder builder) {
    return vesk_actions::resource::builder_from_text(std::move(builder));
}

std::string action_label(std::string_view payload_json) {
    // Parsing without exceptions turns malformed JSON into a value that is neither an object nor a
    // string, so it falls through to "Update". For example, {"SaveQuery":{...}} is labelled from
    // its only key, "SaveQuery".
    const nlohmann::json value = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
    if (value.is_object() && value.size() == 1)
        return vesk_actions::context::humanize_identifier(value.begin().key());
    if (value.is_string())
        return vesk_actions::context::humanize_identifier(value.get_ref<const std::string&>());
    return "Update";
}

vesk_actions::action::ApplicableAction applicable_db_action(const DbAction& action) {
    return vesk_actions::action::ApplicableAction{
        encode_db_action(action),
        [action](crdt::Document& document) { return doc::apply_db_action(document, action); },
    };
}

vesk_actions::action::ActionResult<vesk_actions::action::ApplicableAction> decode_db_action(
    const EncodedAction& encoded) {
    Result<DbAction> decoded = db_action_from_json(encoded.payload);
    // A payload that does not decode yields a Decode error with the decoder's message, and no
    // action is built.
    if (!decoded) {
        return vesk_actions::action::ActionError{vesk_actions::action::ActionErrorCode::Decode,
                                                 decoded.error().message};
    }
    return applicable_db_action(decoded.value());
}

void register_db_action_decoder(vesk_actions::registry::ActionRegistry& registry) {
    registry.register_decoder(std::string(kDbActionKind), decode_db_action);
}

}  // namespace db_client
