/*
 * Checks the JSON codecs for the client's document actions and operations. Each variant encodes as
 * an object with one key naming the variant, whose value is an object of its fields, and decodes
 * from that form or from a positional array. Unknown keys are ignored, and error texts are fixed
 * word for word. Round trips compare decoded values with the originals, and a seeded pass feeds
 * mangled payloads to both decoders. The payload builders, the action labels and the registry that
 * decodes a db_client.action and applies it to a crdt::Document are checked too.
 */
#include "document/actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "document/doc.h"

namespace db_client {
namespace {

using ::testing::HasSubstr;

// A fixed id lets the expected JSON be spelled out exactly.
constexpr const char* kId = "0d4f8e2a-5b6c-4d7e-8f90-a1b2c3d4e5f6";

TEST(DbActionCodecTest, EncodesTheExactExternallyTaggedForm) {
    // The AddConnection fields in order are id, name, engine, host, port, database, user and
    // file_path, the order the encoded JSON keeps.
    const std::pair<DbAction, std::string> cases[] = {
        {db_action::AddConnection{kId, "prod", "postgres", "db.example", 5432, "app", "me", ""},
         std::string(R"({"AddConnection":{"id":")") + kId +
             R"(","name":"prod","engine":"postgres","host":"db.example","port":5432,"database":"app","user":"me","file_path":""}})"},
        {db_action::RemoveConnection{kId}, std::string(R"({"RemoveConnection":{"id":")") + kId + R"("}})"},
        {db_action::RenameConnection{kId, "new \"name\""},
         std::string(R"({"RenameConnection":{"id":")") + kId + R"(","name":"new \"name\""}})"},
        {db_action::SaveQuery{kId, "q", "SELECT 'é'"},
         std::string(R"({"SaveQuery":{"id":")") + kId + R"(","name":"q","sql":"SELECT 'é'"}})"},
        {db_action::RemoveQuery{kId}, std::string(R"({"RemoveQuery":{"id":")") + kId + R"("}})"},
    };
    // Each case is checked three ways: exact encoding, decoding back to an equal value, and the
    // kind tag on the encoded action.
    for (const auto& [action, json] : cases) {
        EXPECT_EQ(db_action_to_json(action), json);
        const Result<DbAction> back = db_action_from_json(json);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back.value(), action);
        EXPECT_EQ(encode_db_action(action).kind, "db_client.action");
    }
}

TEST(OperationCodecTest, EncodesTheExactFormAndRoundTrips) {
    // ShowResult uses the largest 64-bit unsigned value, so the generation must survive the full
    // u64 range in both directions.
    const std::pair<DbClientOperation, std::string> cases[] = {
        {db_operation::FocusCatalog{kId, std::nullopt},
         std::string(R"({"FocusCatalog":{"connection_id":")") + kId + R"(","schema":null}})"},
        {db_operation::FocusCatalog{kId, "public"},
         std::string(R"({"FocusCatalog":{"connection_id":")") + kId + R"(","schema":"public"}})"},
        {db_operation::ShowResult{kId, 18446744073709551615ull},
         std::string(R"({"ShowResult":{"connection_id":")") + kId +
             R"(","result_generation":18446744073709551615}})"},
        {db_operation::RunHistory{kId, 3},
         std::string(R"({"RunHistory":{"connection_id":")") + kId + R"(","generation":3}})"},
        {db_operation::RunQuery{kId, "SELECT 1"},
         std::string(R"({"RunQuery":{"connection_id":")") + kId + R"(","sql":"SELECT 1"}})"},
        {db_operation::Connect{kId}, std::string(R"({"Connect":{"connection_id":")") + kId + R"("}})"},
        {db_operation::BrowseTable{kId, "main", "albums"},
         std::string(R"({"BrowseTable":{"connection_id":")") + kId +
             R"(","schema":"main","table":"albums"}})"},
        {db_operation::ExportCsv{kId, 7},
         std::string(R"({"ExportCsv":{"connection_id":")") + kId + R"(","result_generation":7}})"},
    };
    for (const auto& [operation, json] : cases) {
        EXPECT_EQ(operation_to_json(operation), json);
        const Result<DbClientOperation> back = operation_from_json(json);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back.value(), operation);
        EXPECT_EQ(encode_operation(operation).kind, "db_client.operation");
    }
}

TEST(OperationCodecTest, AcceptsPositionalFormExtraKeysAndNullSchema) {
    const std::string id = kId;
    // An unknown key is skipped even when its value is nested, and a positional array stands for
    // the fields in order. A missing or null schema both decode to nullopt, whitespace and key
    // order don't matter, and an empty connection id is accepted as text.
    const std::pair<std::string, DbClientOperation> cases[] = {
        {R"({"Connect":{"connection_id":")" + id + R"(","extra":[1,2,{"x":null}]}})",
         db_operation::Connect{id}},
        {R"({"Connect":[")" + id + R"("]})", db_operation::Connect{id}},
        {R"({"FocusCatalog":{"connection_id":")" + id + R"(","schema":null}})",
         db_operation::FocusCatalog{id, std::nullopt}},
        {R"({"FocusCatalog":{"connection_id":")" + id + R"("}})",
         db_operation::FocusCatalog{id, std::nullopt}},
        {R"({"FocusCatalog":[")" + id + R"(","sales"]})", db_operation::FocusCatalog{id, "sales"}},
        {R"({"BrowseTable":[")" + id + R"(","s","t"]})", db_operation::BrowseTable{id, "s", "t"}},
        {R"( { "RunQuery" : { "sql" : "x", "connection_id" : "" } } )", db_operation::RunQuery{"", "x"}},
    };
    for (const auto& [json, expected] : cases) {
        const Result<DbClientOperation> decoded = operation_from_json(json);
        ASSERT_TRUE(decoded.ok()) << json << ": " << decoded.error().message;
        EXPECT_EQ(decoded.value(), expected) << json;
    }
}

TEST(DbActionCodecTest, AcceptsPositionalFormAndIgnoresUnknownKeys) {
    const std::string id = kId;
    // The array and object forms must decode to the same action.
    const Result<DbAction> array = db_action_from_json(R"({"RemoveQuery":[")" + id + R"("]})");
    const Result<DbAction> object = db_action_from_json(R"({"RemoveQuery":{"id":")" + id + R"("}})");
    ASSERT_TRUE(array.ok() && object.ok());
    EXPECT_EQ(array.value(), object.value());

    // An unknown key may even repeat: only the fields of the variant are checked for duplicates.
    const Result<DbAction> extra =
        db_action_from_json(R"({"RenameConnection":{"note":1,"id":"a","note":2,"name":"b"}})");
    ASSERT_TRUE(extra.ok()) << extra.error().message;
    EXPECT_EQ(extra.value(), DbAction(db_action::RenameConnection{"a", "b"}));

    // The positional form of AddConnection needs all eight elements, with port given as the number
    // 0.
    const Result<DbAction> add =
        db_action_from_json(R"({"AddConnection":["i","n","sqlite","",0,"","","/tmp/x.db"]})");
    ASSERT_TRUE(add.ok()) << add.error().message;
    EXPECT_EQ(std::get<db_action::AddConnection>(add.value()).file_path, "/tmp/x.db");
}

TEST(DbActionCodecTest, ReportsDecodeErrorsWithTheirTexts) {
    // Port must be a JSON integer within u32: "5432" as a string fails on its type, while
    // 4294967296, one past the largest u32, and -1 fail on their value.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"AddConnection":["a","b"]})",
         "invalid length 2, expected struct variant DbAction::AddConnection with 8 elements"},
        {R"({"RenameConnection":{"id":"a","id":"b","name":"n"}})", "duplicate field `id`"},
        {R"({"RenameConnection":{"id":"a"}})", "missing field `name`"},
        {R"({"RenameConnection":"a"})",
         "invalid type: string \"a\", expected struct variant DbAction::RenameConnection with 2 elements"},
        {R"({"RemoveQuery":{"id":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"AddConnection":{"id":"","name":"","engine":"","host":"","port":"5432","database":"","user":"","file_path":""}})",
         "invalid type: string \"5432\", expected u32"},
        {R"({"AddConnection":{"id":"","name":"","engine":"","host":"","port":4294967296,"database":"","user":"","file_path":""}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"AddConnection":{"id":"","name":"","engine":"","host":"","port":-1,"database":"","user":"","file_path":""}})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"DropDatabase":{}})",
         "unknown variant `DropDatabase`, expected one of `AddConnection`, `RemoveConnection`, "
         "`RenameConnection`, "
         "`SaveQuery`, `RemoveQuery`"},
        {R"("RemoveQuery")",
         "invalid type: unit variant, expected struct variant DbAction::RemoveQuery with 1 element"},
        {R"([1,2])", "invalid type: sequence, expected enum DbAction"},
        {R"({"RemoveQuery":{"id":"a"},"SaveQuery":{}})",
         "invalid length 2, expected enum DbAction as a map with exactly one variant key"},
    };
    for (const auto& [json, message] : cases) {
        const Result<DbAction> decoded = db_action_from_json(json);
        ASSERT_FALSE(decoded.ok()) << json;
        EXPECT_EQ(decoded.error().message, message) << json;
    }
    // JSON cut short fails in the parser; only the phrase "invalid JSON" in its message is fixed.
    const Result<DbAction> broken = db_action_from_json(R"({"RemoveQuery":{"id":"a")");
    ASSERT_FALSE(broken.ok());
    EXPECT_THAT(broken.error().message, HasSubstr("invalid JSON"));
}

TEST(OperationCodecTest, WrongArityNamesEveryVariantsExpectation) {
    const std::pair<const char*, const char*> cases[] = {
        {"FocusCatalog", "struct variant DbClientOperation::FocusCatalog with 2 elements"},
        {"ShowResult", "struct variant DbClientOperation::ShowResult with 2 elements"},
        {"RunHistory", "struct variant DbClientOperation::RunHistory with 2 elements"},
        {"RunQuery", "struct variant DbClientOperation::RunQuery with 2 elements"},
        {"Connect", "struct variant DbClientOperation::Connect with 1 element"},
        {"BrowseTable", "struct variant DbClientOperation::BrowseTable with 3 elements"},
        {"ExportCsv", "struct variant DbClientOperation::ExportCsv with 2 elements"},
        {"AddConnection", "struct variant DbAction::AddConnection with 8 elements"},
        {"RemoveConnection", "struct variant DbAction::RemoveConnection with 1 element"},
        {"RenameConnection", "struct variant DbAction::RenameConnection with 2 elements"},
        {"SaveQuery", "struct variant DbAction::SaveQuery with 3 elements"},
        {"RemoveQuery", "struct variant DbAction::RemoveQuery with 1 element"},
    };
    for (const auto& [variant, expectation] : cases) {
        // Four positional elements fit no variant, so each reports its own expected length, for
        // example "invalid length 4, expected struct variant DbAction::RemoveQuery with 1
        // element".
        const std::string json = std::string(R"({")") + variant + R"(":["a","b","c","d"]})";
        // The expectation's type name picks which decoder is given the payload.
        const bool is_action = std::string_view(expectation).find("DbAction::") != std::string_view::npos;
        const std::string error =
            is_action ? db_action_from_json(json).error().message : operation_from_json(json).error().message;
        EXPECT_EQ(error, std::string("invalid length 4, expected ") + expectation);
    }
    EXPECT_EQ(operation_from_json(R"({"Disconnect":{}})").error().message,
              "unknown variant `Disconnect`, expected one of `FocusCatalog`, `ShowResult`, `RunHistory`, "
              "`RunQuery`, `Connect`, `BrowseTable`, `ExportCsv`");
    EXPECT_EQ(operation_from_json(R"({"ShowResult":{"connection_id":"a","result_generation":1.5}})")
                  .error()
                  .message,
              "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(operation_from_json(R"({"FocusCatalog":{"connection_id":"a","schema":3}})").error().message,
              "invalid type: integer `3`, expected a string or null");
}

TEST(DecoderFuzzTest, MangledPayloadsNeverCrashTheDecoders) {
    // Valid encodings are the starting points, so the mangled texts stay close to accepted input.
    const std::string seeds[] = {
        db_action_to_json(db_action::AddConnection{kId, "n", "mysql", "h", 3306, "d", "u", ""}),
        operation_to_json(db_operation::FocusCatalog{kId, "s"}),
        operation_to_json(db_operation::ExportCsv{kId, 2}),
    };
    // Characters that often appear in JSON, so edits tend to produce text the parser gets far
    // into.
    const char alphabet[] = "{}[]\",:0123456789-.eE nultrfasx\\u";
    // A fixed seed makes the same 3,000 mangled payloads on every run.
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[rng() % std::size(seeds)];
        // Each round makes 1 to 4 edits: replace one character, erase 1 to 3 characters, or insert
        // one; sizeof minus 1 leaves out the array's terminating zero.
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0 && !text.empty(); --edits) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0:
                    text[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
                    break;
                case 1:
                    text.erase(at, 1 + rng() % 3);
                    break;
                default:
                    text.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
                    break;
            }
        }
        (void)db_action_from_json(text);
        (void)operation_from_json(text);
    }
    // Ten thousand nested brackets must come back as an error.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_FALSE(db_action_from_json(deep).ok());
    // A lone 0xff byte is not valid UTF-8, so a string holding it is rejected.
    EXPECT_FALSE(db_action_from_json(std::string("{\"RemoveQuery\":{\"id\":\"\xff\"}}")).ok());
}

TEST(ActionBuildersTest, AddConnectionCopiesTheRecordButNeverThePassword) {
    // A password is set on the record so the test can show the built action leaves it out.
    ConnectionRecord record = new_record(Engine::Mysql, "Staging");
    record.host = "10.0.0.5";
    record.port = 3307;
    record.database = "shop";
    record.user = "admin";
    record.password = "hunter2-secret";
    const DbAction action = add_connection_action(record);
    const auto& add = std::get<db_action::AddConnection>(action);
    EXPECT_EQ(add.id, record.id.to_string());
    EXPECT_EQ(add.engine, "mysql");
    EXPECT_EQ(add.port, 3307u);
    EXPECT_EQ(add.user, "admin");
    const EncodedAction encoded = encode_db_action(action);
    // Neither the password's value nor a password key appears anywhere in the encoded payload.
    EXPECT_EQ(encoded.payload.find("hunter2"), std::string::npos);
    EXPECT_EQ(encoded.payload.find("password"), std::string::npos);

    EXPECT_EQ(remove_connection_action(record.id),
              DbAction(db_action::RemoveConnection{record.id.to_string()}));
    EXPECT_EQ(remove_query_action(record.id), DbAction(db_action::RemoveQuery{record.id.to_string()}));
}

TEST(ActionBuildersTest, SpecBuildersCaptureTheirInputs) {
    const Uuid connection = Uuid::random_v4();

    // The rename builder reads its new name from the "value" text argument.
    const auto rename = over_action_args(rename_connection_builder(connection));
    auto renamed = (*rename)(vesk_actions::params::ActionArgs().set_text("value", "Production"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(db_action_from_json(renamed->payload).value(),
              DbAction(db_action::RenameConnection{connection.to_string(), "Production"}));
    // Without a "value" argument the rename still builds, with an empty name.
    auto unnamed = (*rename)(vesk_actions::params::ActionArgs());
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(std::get<db_action::RenameConnection>(db_action_from_json(unnamed->payload).value()).name, "");

    // Each call mints a fresh id; the text argument becomes the query's name and the captured SQL
    // its sql.
    const TextPayloadBuilder save = save_query_builder("SELECT * FROM albums");
    const auto first = std::get<db_action::SaveQuery>(db_action_from_json(save("Albums").payload).value());
    const auto second = std::get<db_action::SaveQuery>(db_action_from_json(save("Albums").payload).value());
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(Uuid::parse(first.id).has_value());
    EXPECT_EQ(first.name, "Albums");
    EXPECT_EQ(first.sql, "SELECT * FROM albums");

    // Without a connection, RunQuery carries an empty id, which does not parse as a Uuid.
    const EncodedAction run = run_sql_builder(std::nullopt)("SELECT 1");
    EXPECT_EQ(run.kind, "db_client.operation");
    const auto query = std::get<db_operation::RunQuery>(operation_from_json(run.payload).value());
    EXPECT_EQ(query.connection_id, "");
    EXPECT_FALSE(Uuid::parse(query.connection_id).has_value());
    EXPECT_EQ(std::get<db_operation::RunQuery>(
                  operation_from_json(run_sql_builder(connection)("x").payload).value())
                  .connection_id,
              connection.to_string());
}

TEST(ActionLabelTest, HumanisesTheVariantOrFallsBackToUpdate) {
    // The variant key, whether an object's single key or a bare string such as "save_query", is
    // turned into words. Objects with several keys, arrays, numbers and text that is not JSON all
    // fall back to "Update".
    const std::pair<std::string, std::string> cases[] = {
        {db_action_to_json(db_action::RenameConnection{kId, "x"}), "Rename connection"},
        {db_action_to_json(db_action::AddConnection{}), "Add connection"},
        {R"("save_query")", "Save query"},
        {R"({"a":1,"b":2})", "Update"},
        {R"([1])", "Update"},
        {R"(42)", "Update"},
        {R"(not json)", "Update"},
    };
    for (const auto& [json, label] : cases) EXPECT_EQ(action_label(json), label) << json;
}

TEST(ActionRegistryTest, DecoderAppliesTheReducerAndReportsDecodeErrors) {
    // Only the action decoder is registered, so the operation kind stays unknown to the registry.
    vesk_actions::registry::ActionRegistry registry;
    register_db_action_decoder(registry);
    ASSERT_TRUE(registry.contains("db_client.action"));
    EXPECT_FALSE(registry.contains("db_client.operation"));

    // Decoding yields an action whose apply writes the saved query into the document.
    auto decoded = registry.decode(encode_db_action(db_action::SaveQuery{kId, "Top albums", "SELECT 1"}));
    ASSERT_TRUE(decoded) << decoded.error().text();
    crdt::Document document;
    ASSERT_TRUE(decoded->apply(document));
    const auto queries = doc::read_saved_queries(document);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].name, "Top albums");

    // A decode failure carries the Decode code and the codec's own text about the expected element
    // count.
    auto broken = registry.decode(EncodedAction{"db_client.action", R"({"SaveQuery":["only one"]})"});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, vesk_actions::action::ActionErrorCode::Decode);
    EXPECT_THAT(broken.error().text(), HasSubstr("struct variant DbAction::SaveQuery with 3 elements"));
}

}  // namespace
}  // namespace db_client
