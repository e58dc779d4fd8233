// The layer stack on its own: entries stack by rank whatever the order they open in, one of each kind,
// and each kind is modal or transient.

#include "app/layer_stack.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// Maps each entry to its Layer's alternative index, bottom to top, so that order can be compared
// without comparing payloads.
std::vector<std::size_t> kinds_of(const LayerStack& stack) {
    std::vector<std::size_t> indices;
    for (const Layer& entry : stack.entries()) indices.push_back(entry.index());
    return indices;
}

// The four kinds are opened in an order unlike their ranks, so the order checked below can come
// from rank alone.
TEST(LayerStack, EntriesStackByRankOneOfEachKind) {
    LayerStack stack;
    EXPECT_TRUE(stack.empty());
    stack.open(layer::Card{choice::Statement{"DELETE FROM t", 0}, ConfirmationFocus::Cancel});
    stack.open(layer::SnippetsMenu{2});
    stack.open(layer::SaveDialog{});
    stack.open(layer::ShortcutList{});
    // Bottom to top: snippets (lowest rank), the card, the shortcut list, the save dialog (highest).
    EXPECT_EQ(
        kinds_of(stack),
        (std::vector<std::size_t>{Layer(layer::SnippetsMenu{}).index(), Layer(layer::Card{}).index(),
                                  Layer(layer::ShortcutList{}).index(), Layer(layer::SaveDialog{}).index()}));
    // find gives a pointer to the entry of that kind, or null; the highlight passed at open must
    // survive re-sorting.
    ASSERT_NE(stack.find<layer::SnippetsMenu>(), nullptr);
    EXPECT_EQ(stack.find<layer::SnippetsMenu>()->highlight, 2u);

    // Opening a kind again replaces its entry.
    stack.open(layer::Card{choice::EndTransaction{false}, ConfirmationFocus::Run});
    EXPECT_EQ(stack.entries().size(), 4u);
    EXPECT_EQ(stack.find<layer::Card>()->choice, PendingChoice{choice::EndTransaction{false}});
    EXPECT_EQ(choice_statement(stack.find<layer::Card>()->choice), "ROLLBACK");

    // close reports whether an entry of that kind was removed, so the second call returns false.
    // Other kinds are left in place.
    EXPECT_TRUE(stack.close<layer::SaveDialog>());
    EXPECT_FALSE(stack.close<layer::SaveDialog>()) << "closed once";
    EXPECT_FALSE(stack.contains<layer::SaveDialog>());
    EXPECT_TRUE(stack.contains<layer::ShortcutList>());
}

TEST(LayerStack, ModalEntriesTakeEveryEventTransientOnesLetShortcutsThrough) {
    const std::vector<std::pair<Layer, LayerKind>> cases = {
        {layer::SaveDialog{}, LayerKind::Modal},
        {layer::WorkspacePassword{}, LayerKind::Modal},
        {layer::ConnectionDialog{}, LayerKind::Modal},
        {layer::ErrorPanel{}, LayerKind::Modal},
        {layer::Card{}, LayerKind::Modal},
        {layer::ShortcutList{}, LayerKind::Transient},
        {layer::Palette{}, LayerKind::Transient},
        {layer::SnippetsMenu{}, LayerKind::Transient},
    };
    // Streaming the index names the failing kind in the message.
    for (const auto& [entry, kind] : cases) EXPECT_EQ(layer_kind(entry), kind) << entry.index();
}

TEST(PendingChoice, TheCardShowsTheStatementOfWhatWaits) {
    // SQL-carrying choices show their SQL, and EndTransaction{true} shows COMMIT. Leave and Close
    // show nothing. DataPage shows the whole query, not its filter part, and PaletteAction shows
    // its third field.
    const std::vector<std::pair<PendingChoice, std::string>> cases = {
        {choice::Statement{"DELETE FROM t", 4}, "DELETE FROM t"},
        {choice::Script{"DROP TABLE a; SELECT 1", {}}, "DROP TABLE a; SELECT 1"},
        {choice::EndTransaction{true}, "COMMIT"},
        {choice::Leave{LeaveRequest{LeaveRequest::Kind::Remove, 2}}, ""},
        {choice::Close{{CloseStake::OpenTransaction, CloseStake::RunningStatement}}, ""},
        {choice::DataPage{"SELECT * FROM t WHERE 1=1; DELETE FROM t", "1=1; DELETE FROM t", 0},
         "SELECT * FROM t WHERE 1=1; DELETE FROM t"},
        {choice::PaletteAction{{"db_client.operation", "{}"}, "Run query", "albums"}, "albums"},
    };
    for (const auto& [waiting, shown] : cases) EXPECT_EQ(choice_statement(waiting), shown);
}

}  // namespace
}  // namespace db_client
