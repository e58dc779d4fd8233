// The document-backed workspace: connections come from the document, added ones are selected once it lists
// them, removed ones disappear with their live connection.

#include "app/app_test_support.h"
#include "db/test_support.h"
#include "document/doc.h"

namespace db_client {
namespace {

using testing::TempDir;
using testing::Window;

// Each step goes through semantic actions on the loop, the same dispatch a scripted driver would
// use, and the app's state is checked against the document after each settle.
TEST(DocumentBackedApp, SelectsAnAddedConnectionOnlyOnceTheDocumentListsItAndDropsItOnRemoval) {
    TempDir dir;
    Window window(std::make_unique<DbClientApp>(SessionState(), false));
    DbClientApp& app = window.app();
    ASSERT_TRUE(app.sessions.connections.empty());

    using vesk_ui::SemanticAction;
    auto& loop = window.loop();
    ASSERT_TRUE(loop.perform_semantic_action("db.new-connection", SemanticAction::activate()));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.engine:sqlite", SemanticAction::activate()));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.field:name", SemanticAction::set_value("Notes")));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.field:file-path",
                                             SemanticAction::set_value(dir.file("notes.db"))));
    // This asks the modal to create the SQLite file at the chosen path; the second test leaves
    // this step out, and its connect ends in an Error status.
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.create-file", SemanticAction::activate()));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.save", SemanticAction::activate()));

    // Dispatched to the document, selected on the next frame that reads it back.
    EXPECT_TRUE(app.sessions.connections.empty());
    // Saving only records the new id as pending, and the session's connection list stays empty
    // until a frame reads the record back from the document.
    ASSERT_TRUE(app.pending_active_connection.has_value());
    const Uuid id = *app.pending_active_connection;
    ASSERT_EQ(doc::read_connections(window.document()).size(), 1u);
    // The password goes only into the in-memory map before settling, so the check after settle
    // shows it being joined onto the record that was read back from the document.
    app.sessions.passwords[id] = "kept-in-memory";

    // Settling lets a frame read the document, find the pending id among its connections, select
    // it and connect.
    window.settle();
    ASSERT_EQ(app.sessions.connections.size(), 1u);
    EXPECT_EQ(app.sessions.connections[0].id, id);
    EXPECT_EQ(app.sessions.connections[0].password, "kept-in-memory") << "joined from the in-memory map";
    // Once the document lists the id, the pending selection is used up, so a later frame cannot
    // select it again.
    EXPECT_FALSE(app.pending_active_connection.has_value());
    EXPECT_TRUE(app.sessions.connected);
    EXPECT_EQ(app.sessions.status, SessionStatus::info("Connected to Notes"));

    // The remove target is encoded in the semantic id as "db.connection.remove:" followed by the
    // connection's Uuid string.
    ASSERT_TRUE(
        loop.perform_semantic_action("db.connection.remove:" + id.to_string(), SemanticAction::activate()));
    window.settle();
    EXPECT_TRUE(app.sessions.connections.empty());
    EXPECT_FALSE(app.sessions.connected) << "the removed record's live connection is dropped";
    // The catalog goes with the live connection, so nothing from the removed database stays
    // browsable.
    EXPECT_TRUE(app.sessions.catalog.empty());
}

// This test leaves out create-file and uses a path whose folder does not exist, so the connect on
// settle fails; removing that active record must take the error off the status.
TEST(DocumentBackedApp, RemovingTheActiveConnectionTakesItsFailureOffTheStatus) {
    TempDir dir;
    Window window(std::make_unique<DbClientApp>(SessionState(), false));
    DbClientApp& app = window.app();
    using vesk_ui::SemanticAction;
    auto& loop = window.loop();
    ASSERT_TRUE(loop.perform_semantic_action("db.new-connection", SemanticAction::activate()));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.engine:sqlite", SemanticAction::activate()));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.field:name", SemanticAction::set_value("Gone")));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.field:file-path",
                                             SemanticAction::set_value(dir.file("missing/gone.db"))));
    ASSERT_TRUE(loop.perform_semantic_action("db.modal.save", SemanticAction::activate()));
    window.settle();
    ASSERT_EQ(app.sessions.connections.size(), 1u);
    ASSERT_EQ(app.sessions.status.kind, SessionStatus::Kind::Error) << "the file's folder does not exist";

    const std::string id = app.sessions.connections[0].id.to_string();
    ASSERT_TRUE(loop.perform_semantic_action("db.connection.remove:" + id, SemanticAction::activate()));
    window.settle();
    EXPECT_TRUE(app.sessions.connections.empty());
    // The status text is streamed on failure, so a broken run shows which message is still shown.
    EXPECT_NE(app.sessions.status.kind, SessionStatus::Kind::Error) << app.sessions.status.text;
}

}  // namespace
}  // namespace db_client
