/*
 * Tests the helpers that read and write the workspace document: connection and saved-query entries
 * kept in root lists, and the editor's SQL text. Actions go through doc::apply_db_action and a
 * commit. The tests check that repeated actions write nothing and that a removed entry stays in
 * the list, so a later add or save revives it. Entries written by other clients are defaulted or
 * skipped, with stable derived ids. Lists and editor objects of the wrong kind are replaced. A
 * text replacement merges with a concurrent edit, and no password reaches the store's files.
 */
#include "document/doc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "crdt/store.h"
#include "db/test_support.h"
#include "document/actions.h"
#include "vesk_actions/executor.h"

namespace db_client {
namespace {

using crdt::kRoot;

// Builds a postgres AddConnection with database app and the given port, which defaults to 5432.
db_action::AddConnection add(const std::string& id, const std::string& name, std::uint32_t port = 5432) {
    return db_action::AddConnection{id, name, "postgres", "db.local", port, "app", "me", ""};
}

// Applies an action and commits it, returning whether anything was written.
bool apply_and_commit(crdt::Document& document, const DbAction& action) {
    // apply_db_action succeeds even when it changes nothing, so whether anything was written is
    // read from the commit. Its inner optional is empty when the commit recorded no change.
    EXPECT_TRUE(doc::apply_db_action(document, action));
    auto committed = document.commit();
    EXPECT_TRUE(committed);
    return committed && committed->has_value();
}

// Appends a raw map entry to a root list, for documents written by other (or older, or broken) clients.
crdt::ObjId raw_entry(crdt::Document& document, std::string_view list_key) {
    // Creates the list at the root key when it is absent, then appends an empty map at its end,
    // without going through the doc helpers.
    auto list = doc::root_list(document, list_key);
    if (!list) list = *document.put_object(kRoot, list_key, crdt::ObjType::List);
    return *document.insert_object(*list, document.length(*list), crdt::ObjType::Map);
}

TEST(WorkspaceDocTest, FirstAddConnectionCreatesTheListAndReadsBack) {
    crdt::Document document;
    EXPECT_TRUE(doc::read_connections(document).empty());
    // Before the first write there is no list at all.
    EXPECT_FALSE(doc::root_list(document, doc::kConnectionsKey));

    const Uuid id = Uuid::random_v4();
    ASSERT_TRUE(apply_and_commit(document, add(id.to_string(), "prod", 6543)));
    const auto records = doc::read_connections(document);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, id);
    EXPECT_EQ(records[0].name, "prod");
    EXPECT_EQ(records[0].engine, Engine::Postgres);
    EXPECT_EQ(records[0].port, 6543);
    EXPECT_EQ(records[0].database, "app");
    EXPECT_TRUE(records[0].password.empty());
    EXPECT_FALSE(records[0].live);
    EXPECT_FALSE(records[0].is_sample);

    // The entry holds exactly the schema's keys, with the port as an unsigned integer.
    const auto list = *doc::root_list(document, doc::kConnectionsKey);
    const auto entry = std::get<crdt::ObjectRef>(*document.get(list, 0)).id;
    // No password key is stored, and live and is_sample read as false because the entry has no
    // such keys.
    EXPECT_EQ(document.keys(entry), (std::vector<std::string>{"database", "engine", "file_path", "host", "id",
                                                              "name", "port", "removed", "user"}));
    // The port is stored as an unsigned 64-bit scalar, so 6543 reads back exactly.
    EXPECT_EQ(document.get(entry, "port"), crdt::Value(crdt::Scalar(std::uint64_t{6543})));

    // Applying the same action again adds nothing to the document's history.
    EXPECT_FALSE(apply_and_commit(document, add(id.to_string(), "prod", 6543)));
}

TEST(WorkspaceDocTest, RemoveThenReAddKeepsOneEntryWithItsOldValues) {
    crdt::Document document;
    const std::string id = Uuid::random_v4().to_string();
    apply_and_commit(document, add(id, "original", 1111));
    apply_and_commit(document, db_action::RemoveConnection{id});
    EXPECT_TRUE(doc::read_connections(document).empty());

    // Re-adding a removed id revives the single existing entry instead of appending. The stored
    // values win: the name stays original and the port 1111, not changed and 2222.
    apply_and_commit(document, add(id, "changed", 2222));
    EXPECT_EQ(document.length(*doc::root_list(document, doc::kConnectionsKey)), 1u);
    const auto records = doc::read_connections(document);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "original");
    EXPECT_EQ(records[0].port, 1111);

    // Unknown ids change nothing.
    EXPECT_FALSE(apply_and_commit(document, db_action::RemoveConnection{Uuid::random_v4().to_string()}));
    EXPECT_FALSE(apply_and_commit(document, db_action::RenameConnection{Uuid::random_v4().to_string(), "x"}));
}

TEST(WorkspaceDocTest, RenamingTwiceWritesOnceAndIgnoresTheTombstone) {
    crdt::Document document;
    const std::string id = Uuid::random_v4().to_string();
    apply_and_commit(document, add(id, "a"));
    // Renaming to the current name commits nothing.
    EXPECT_TRUE(apply_and_commit(document, db_action::RenameConnection{id, "b"}));
    EXPECT_FALSE(apply_and_commit(document, db_action::RenameConnection{id, "b"}));
    apply_and_commit(document, db_action::RemoveConnection{id});
    // A rename still applies to a removed entry. The later add only revives it and does not
    // overwrite, so the name read back is c.
    EXPECT_TRUE(apply_and_commit(document, db_action::RenameConnection{id, "c"}));
    apply_and_commit(document, add(id, "ignored"));
    EXPECT_EQ(doc::read_connections(document).at(0).name, "c");
}

TEST(WorkspaceDocTest, MalformedEntriesAreDefaultedOrSkipped) {
    crdt::Document document;
    // The id is not a UUID, the port is a string and the engine is unknown. The entry is still
    // read, with port 0 and the engine falling back to Postgres.
    const crdt::ObjId bad_id = raw_entry(document, doc::kConnectionsKey);
    document.put(bad_id, "id", std::string("not-a-uuid"));
    document.put(bad_id, "name", std::string("legacy"));
    document.put(bad_id, "port", std::string("5432"));
    document.put(bad_id, "engine", std::string("oracle"));
    // A signed port above 65535 keeps only its low 16 bits: 70000 & 0xFFFF = 4464.
    const crdt::ObjId wide_port = raw_entry(document, doc::kConnectionsKey);
    document.put(wide_port, "id", Uuid::random_v4().to_string());
    document.put(wide_port, "port", std::int64_t{70000});
    document.put(wide_port, "engine", std::string("sqlite"));
    document.put(wide_port, "is_sample", true);
    // An entry with no fields at all still reads, with an empty name.
    const crdt::ObjId no_fields = raw_entry(document, doc::kConnectionsKey);
    (void)no_fields;
    auto list = *doc::root_list(document, doc::kConnectionsKey);
    // A list item that is not a map is skipped, so three of the four items are read.
    document.insert(list, document.length(list), std::string("not a map"));
    document.commit();

    const auto first = doc::read_connections(document);
    const auto second = doc::read_connections(document);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].name, "legacy");
    EXPECT_EQ(first[0].port, 0);
    EXPECT_EQ(first[0].engine, Engine::Postgres);
    EXPECT_EQ(first[0].id, second[0].id) << "a non-UUID id reads as one stable id";
    EXPECT_NE(first[0].id, first[2].id) << "each entry its own";
    // The derived id survives a save and load, so it depends only on the document's content.
    auto copy = crdt::Document::load(document.save());
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(doc::read_connections(copy.value())[0].id, first[0].id)
        << "another replica derives the same id";
    EXPECT_EQ(first[1].port, 70000 & 0xFFFF);
    EXPECT_EQ(first[1].engine, Engine::Sqlite);
    EXPECT_TRUE(first[1].is_sample);
    EXPECT_EQ(first[2].name, "");

    // Rename and remove find the entry by that id.
    EXPECT_TRUE(apply_and_commit(document, db_action::RenameConnection{first[0].id.to_string(), "renamed"}));
    EXPECT_EQ(doc::read_connections(document)[0].name, "renamed");
    EXPECT_EQ(doc::read_connections(document)[0].id, first[0].id);
    // After the removal, the other two entries are still read.
    EXPECT_TRUE(apply_and_commit(document, db_action::RemoveConnection{first[0].id.to_string()}));
    EXPECT_EQ(doc::read_connections(document).size(), 2u);

    // Saved queries are stricter: one whose id is not a UUID is dropped rather than given a
    // derived id.
    const crdt::ObjId bad_query = raw_entry(document, doc::kSavedQueriesKey);
    document.put(bad_query, "id", std::string("nope"));
    document.put(bad_query, "name", std::string("hidden"));
    document.commit();
    EXPECT_TRUE(doc::read_saved_queries(document).empty());
}

TEST(WorkspaceDocTest, SavedQueriesAreSavedUpdatedRevivedAndRemoved) {
    crdt::Document document;
    const Uuid id = Uuid::random_v4();
    apply_and_commit(document, db_action::SaveQuery{id.to_string(), "Top", "SELECT 1"});
    apply_and_commit(document, db_action::RemoveQuery{id.to_string()});
    EXPECT_TRUE(doc::read_saved_queries(document).empty());
    // Unlike AddConnection, saving under a removed id revives the same entry and overwrites its
    // name and SQL, so the list still holds one item.
    apply_and_commit(document, db_action::SaveQuery{id.to_string(), "Top 10", "SELECT 10"});
    const auto queries = doc::read_saved_queries(document);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].id, id);
    EXPECT_EQ(queries[0].name, "Top 10");
    EXPECT_EQ(queries[0].sql, "SELECT 10");
    EXPECT_EQ(document.length(*doc::root_list(document, doc::kSavedQueriesKey)), 1u);
}

TEST(WorkspaceDocTest, ListsOfTheWrongKindAreReplacedOnFirstWrite) {
    crdt::Document document;
    // A string at the connections key reads as no connections, and the first add replaces it with
    // a real list.
    document.put(kRoot, doc::kConnectionsKey, std::string("garbage"));
    EXPECT_TRUE(doc::read_connections(document).empty());
    apply_and_commit(document, add(Uuid::random_v4().to_string(), "fresh"));
    EXPECT_EQ(doc::read_connections(document).size(), 1u);
}

TEST(WorkspaceDocTest, EditorThatIsAListIsReplacedByAnEmptyText) {
    crdt::Document document;
    // A list under the editor key is not text, so editor_text reads empty and the list's content
    // is not carried over.
    auto list = document.put_object(kRoot, doc::kEditorKey, crdt::ObjType::List);
    document.insert(*list, 0, std::string("SELECT 1"));
    EXPECT_EQ(doc::editor_text(document), "");

    // ensure_editor_text puts a Text object in place and returns its id; later calls reuse that
    // object.
    const crdt::ObjId text = doc::ensure_editor_text(document);
    EXPECT_EQ(document.object_type(text), crdt::ObjType::Text);
    EXPECT_EQ(doc::editor_text(document), "");
    EXPECT_EQ(doc::ensure_editor_text(document), text) << "an existing text is reused";

    // An editor map whose "sql" is a plain string gets a text object too.
    crdt::Document other;
    auto editor = other.put_object(kRoot, doc::kEditorKey, crdt::ObjType::Map);
    other.put(*editor, doc::kEditorSqlKey, std::string("plain"));
    const crdt::ObjId replaced = doc::ensure_editor_text(other);
    EXPECT_EQ(other.object_type(replaced), crdt::ObjType::Text);
    // For a map editor, the same map stays under the editor key and only its sql value becomes a
    // Text object.
    EXPECT_EQ(std::get<crdt::ObjectRef>(*other.get(kRoot, doc::kEditorKey)).id, *editor);
}

TEST(WorkspaceDocTest, ReplacingTheEditorTextKeepsAConcurrentEditElsewhere) {
    crdt::Document base;
    ASSERT_TRUE(doc::replace_editor_text(base, "SELECT 1 FROM t"));
    base.commit();
    auto mine = crdt::Document::load(base.save()).value();
    auto theirs = crdt::Document::load(base.save()).value();

    // replace_editor_text writes a minimal diff: changing 1 to 2 costs one removal and one
    // insertion, so text appended elsewhere still merges in.
    ASSERT_TRUE(doc::replace_editor_text(mine, "SELECT 2 FROM t"));
    mine.commit();
    EXPECT_EQ(mine.changes().back().ops.size(), 2u) << "one removal and one insertion, not a rewrite";
    const crdt::ObjId text = doc::ensure_editor_text(theirs);
    theirs.splice_text(text, theirs.length(text), 0, " WHERE x > 0");
    theirs.commit();

    // Each side applies the changes the other made since the shared heads, and both end with the
    // combined text.
    mine.apply_changes(theirs.changes_since(base.heads()));
    theirs.apply_changes(mine.changes_since(base.heads()));
    EXPECT_EQ(doc::editor_text(mine), "SELECT 2 FROM t WHERE x > 0");
    EXPECT_EQ(doc::editor_text(theirs), doc::editor_text(mine));
}

TEST(WorkspaceDocTest, NoPasswordEverReachesTheWorkspaceFile) {
    testing::TempDir dir;
    const std::string secret = "Pa55-very-secret-word";
    {
        auto store = crdt::Store::open(dir.path() / "workspace.sqlite");
        ASSERT_TRUE(store) << store.error().message;
        vesk_actions::registry::ActionRegistry registry;
        register_db_action_decoder(registry);

        ConnectionRecord record = new_record(Engine::Postgres, "staging");
        record.password = secret;
        record.user = "admin";
        // The action is encoded, decoded through the registry and dispatched the way a real action
        // is, so the password would have to survive that whole path to reach a file.
        auto decoded = registry.decode(encode_db_action(add_connection_action(record)));
        ASSERT_TRUE(decoded);
        vesk_actions::executor::LocalTransport transport;
        ASSERT_TRUE(vesk_actions::executor::dispatch_by((*store)->document(), *decoded, transport));
        ASSERT_TRUE(doc::replace_editor_text((*store)->document(), "SELECT 1"));
        ASSERT_TRUE((*store)->document().commit());
        EXPECT_EQ(doc::read_connections((*store)->document()).at(0).user, "admin");
    }
    std::size_t scanned = 0;
    // Every file in the directory is scanned, including any side files the store writes, and
    // neither the password nor the word password may appear in any of them.
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        scanned += bytes.size();
        EXPECT_EQ(bytes.find(secret), std::string::npos) << file.path();
        EXPECT_EQ(bytes.find("password"), std::string::npos) << file.path();
    }
    // This guards against a pass where the files were empty.
    EXPECT_GT(scanned, 0u);
    // The action did reach the file.
    auto reopened = crdt::Store::open(dir.path() / "workspace.sqlite");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(doc::read_connections((*reopened)->document()).size(), 1u);
}

}  // namespace
}  // namespace db_client
