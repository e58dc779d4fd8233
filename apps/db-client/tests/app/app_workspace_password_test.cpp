// The workspace password prompt: it opens by itself when the shared workspace's server asks for a password,
// takes typed text masked, hands it over on Enter or Connect, closes on Escape or Cancel, opens again from
// the status strip's sync item and after a refusal, and never lets the password into the scene or the
// accessibility tree.

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "vesk_ui/access.h"

namespace db_client {
namespace {

using testing::Window;
using vesk_ui::NamedKey;

constexpr std::string_view kLocation = "postgresql://ann@db.example/team?workspace=main";

// A workspace document on a server that asks for a password until one is provided.
class AskingWorkspace final : public vesk_ui::WorkspaceDocument {
  public:
    bool needs = true;
    std::string failure = "the server asks for a password";
    std::vector<std::string> provided;

    std::optional<std::string> sync_status() const override {
        return needs ? "Sync failed: " + failure : std::string("Connecting…");
    }
    bool sync_needs_password() const override { return needs; }
    void provide_sync_password(std::string password) override {
        provided.push_back(std::move(password));
        needs = false;
    }
    std::string location() const override { return std::string(kLocation); }
};

struct AskingWindow {
    AskingWorkspace* workspace;
    std::unique_ptr<Window> window;

    explicit AskingWindow(bool asking = true) {
        auto document = std::make_unique<AskingWorkspace>();
        document->needs = asking;
        workspace = document.get();
        window = std::make_unique<Window>(testing::sample_root(), std::move(document));
    }
    DbClientApp& app() { return window->app(); }
    std::string tree_json() {
        auto tree = window->tree();
        return tree ? vesk_ui::access_node_to_json(*tree).dump() : std::string();
    }
    bool scene_shows(std::string_view text) {
        for (const auto* run : testing::texts_of(window->scene())) {
            if (run->text.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST(WorkspacePassword, OpensByItselfTakesTheTypedPasswordMaskedAndHandsItOverOnEnter) {
    AskingWindow w;
    DbClientApp& app = w.app();
    ASSERT_EQ(app.top_modal(), ModalLayer::WorkspacePassword);
    auto tree = w.window->tree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->id, "db.workspace-password") << "the prompt stands in for the workspace";
    EXPECT_EQ(tree->label, "Workspace password");
    const vesk_ui::AccessNode* field = tree->find("db.workspace-password.field");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->focused);
    for (const char* id : {"db.workspace-password.cancel", "db.workspace-password.connect"})
        EXPECT_NE(tree->find(id), nullptr) << id;
    EXPECT_EQ(w.window->text_input_kind(), vesk_ui::TextInputKind::Password);
    EXPECT_TRUE(w.scene_shows("Workspace password"));
    EXPECT_TRUE(w.scene_shows(kLocation)) << "the server is named as the status item names it";

    const std::string password = "s3cret-Pa55";
    w.window->type(password);
    w.window->deliver(vesk_ui::ImeCompositionEvent{"pre-edit", 3});
    w.window->frame();
    EXPECT_EQ(w.tree_json().find("s3cret"), std::string::npos) << "no node carries the password";
    EXPECT_FALSE(w.scene_shows("s3cret")) << "the field shows bullets only";
    EXPECT_FALSE(w.scene_shows("pre-edit")) << "composition is never shown";
    EXPECT_EQ(app.get_state().value_or(nlohmann::json()).dump().find("s3cret"), std::string::npos);

    w.window->key(NamedKey::Enter);
    ASSERT_EQ(w.workspace->provided.size(), 1u);
    EXPECT_EQ(w.workspace->provided.front(), password);
    EXPECT_NE(app.top_modal(), ModalLayer::WorkspacePassword);
    EXPECT_TRUE(app.password_prompt.field().text().empty()) << "the prompt keeps no copy";

    // The server refuses it: the prompt comes back with the server's text under the field.
    w.workspace->needs = true;
    w.workspace->failure = "password authentication failed for user \"ann\"";
    w.window->frame();
    ASSERT_EQ(app.top_modal(), ModalLayer::WorkspacePassword);
    EXPECT_TRUE(w.scene_shows("password authentication failed for user \"ann\""));
    tree = w.window->tree();
    ASSERT_TRUE(tree);
    field = tree->find("db.workspace-password.field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->description, "password authentication failed for user \"ann\"");
    EXPECT_FALSE(field->value);
    EXPECT_TRUE(app.password_prompt.field().text().empty()) << "a reopened prompt starts empty";

    // The Connect button hands over what was typed, like Enter.
    w.window->type("second");
    w.window->click(app.password_prompt.geometry().connect);
    ASSERT_EQ(w.workspace->provided.size(), 2u);
    EXPECT_EQ(w.workspace->provided.back(), "second");
    EXPECT_NE(app.top_modal(), ModalLayer::WorkspacePassword);
}

TEST(WorkspacePassword, EscapeClosesItAndTheStatusItemOpensItAgain) {
    AskingWindow w;
    DbClientApp& app = w.app();
    ASSERT_EQ(app.top_modal(), ModalLayer::WorkspacePassword);
    w.window->type("typed");
    w.window->key(NamedKey::Escape);
    EXPECT_EQ(app.top_modal(), ModalLayer::None);
    EXPECT_TRUE(w.workspace->provided.empty());
    for (int i = 0; i < 3; ++i) w.window->frame();
    EXPECT_EQ(app.top_modal(), ModalLayer::None) << "after Cancel it does not come back by itself";

    // The status item keeps saying why, and offers the prompt again.
    auto tree = w.window->tree();
    ASSERT_TRUE(tree);
    const vesk_ui::AccessNode* item = tree->find("db.workspace-sync");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, "Sync failed: the server asks for a password");
    EXPECT_EQ(item->action_id, "db.workspace-sync");
    EXPECT_TRUE(w.window->act("db.workspace-sync"));
    ASSERT_EQ(app.top_modal(), ModalLayer::WorkspacePassword);
    EXPECT_TRUE(app.password_prompt.field().text().empty()) << "the cancelled text is gone";

    // Cancel by keyboard: Tab from the field reaches Cancel, then Connect, then the field again.
    w.window->key(NamedKey::Tab);
    EXPECT_EQ(app.password_prompt.focused(), PasswordPromptStop::Cancel);
    EXPECT_EQ(w.window->text_input_kind(), std::nullopt) << "typing goes nowhere while a button has focus";
    w.window->key(NamedKey::Tab);
    EXPECT_EQ(app.password_prompt.focused(), PasswordPromptStop::Connect);
    w.window->key(NamedKey::Tab);
    EXPECT_EQ(app.password_prompt.focused(), PasswordPromptStop::Field);
    w.window->key(NamedKey::Tab, vesk_ui::Modifiers{.shift = true});
    EXPECT_EQ(app.password_prompt.focused(), PasswordPromptStop::Connect);
    w.window->key(NamedKey::Tab, vesk_ui::Modifiers{.shift = true});
    w.window->key(NamedKey::Enter);
    EXPECT_EQ(app.top_modal(), ModalLayer::None) << "Enter on Cancel cancels";
    EXPECT_TRUE(w.workspace->provided.empty());

    // A click on the item opens it too; its Cancel button closes it.
    const vesk_ui::Rect item_rect = testing::shown_bounds(app, "db.workspace-sync");
    ASSERT_GT(item_rect.width(), 0);
    w.window->click(item_rect);
    ASSERT_EQ(app.top_modal(), ModalLayer::WorkspacePassword);
    w.window->click(app.password_prompt.geometry().cancel);
    EXPECT_EQ(app.top_modal(), ModalLayer::None);

    // Once the server no longer asks, the item offers nothing.
    w.workspace->needs = false;
    w.window->frame();
    tree = w.window->tree();
    ASSERT_TRUE(tree);
    item = tree->find("db.workspace-sync");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->action_id);
    EXPECT_FALSE(w.window->act("db.workspace-sync"));
    EXPECT_EQ(app.top_modal(), ModalLayer::None);
}

TEST(WorkspacePassword, WaitsForAnotherOpenLayerAndClosesWhenNoLongerAsked) {
    AskingWindow w(false);
    DbClientApp& app = w.app();
    EXPECT_EQ(app.top_modal(), ModalLayer::None) << "nothing asks while the server lets us in";

    // The connection dialog is open when the server starts asking: keys meant for it stay there.
    app.open_connection_dialog();
    w.window->frame();
    w.workspace->needs = true;
    w.window->frame();
    EXPECT_EQ(app.top_modal(), ModalLayer::Dialog);
    w.window->key(NamedKey::Escape);
    w.window->frame();
    EXPECT_EQ(app.top_modal(), ModalLayer::WorkspacePassword) << "it opens once the dialog is gone";

    // The server stops asking (a password file appeared): the prompt goes away by itself.
    w.workspace->needs = false;
    w.window->frame();
    EXPECT_EQ(app.top_modal(), ModalLayer::None);
    EXPECT_TRUE(w.workspace->provided.empty());
}

}  // namespace
}  // namespace db_client
