// One keystroke in the workspace's SQL editor, handled and recorded as a frame, with the completion popup
// open (each key refilters it) and closed: the popup must not change what typing costs.

#include <benchmark/benchmark.h>

#include <string>

#include "../fixtures/big_schema.h"
#include "../fixtures/laid_out_workspace.h"

namespace db_client {
namespace {

// 5,000 lines of queries over the sample's albums and artists, ending in a WHERE the caret completes in.
std::string sql_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        switch (i % 4) {
            case 0:
                text += "SELECT al.title AS album, ar.name AS artist -- row " + std::to_string(i) + "\n";
                break;
            case 1:
                text += "FROM albums al JOIN artists ar ON ar.artist_id = al.artist_id\n";
                break;
            case 2:
                text += "WHERE al.title <> 'Untitled " + std::to_string(i) + "' AND al.ti\n";
                break;
            default:
                text += "ORDER BY ar.name DESC LIMIT " + std::to_string(i) + ";\n";
        }
    }
    return text;
}

struct EditorWorkspace : bench_fixtures::LaidOutWorkspace {
    EditorWorkspace() {
        // The big database's relations beside the sample's own.
        SchemaInfo& main = app.sessions.catalog.front();
        for (int t = 0; t < bench_fixtures::kBigTables; ++t) {
            TableInfo table;
            table.name = bench_fixtures::big_table_name(t);
            for (int c = 0; c < bench_fixtures::kBigColumnsPerTable; ++c) {
                ColumnInfo column;
                column.name = bench_fixtures::big_column_name(t, c);
                column.data_type = bench_fixtures::big_column_type(t, c);
                table.columns.push_back(std::move(column));
            }
            main.tables.push_back(std::move(table));
        }
        const std::string text = sql_text(5000);
        app.query_editor.editor.set_text(text);
        app.query_editor.set_focus(true);
        // The caret after "al.ti" in the middle of the text.
        const std::size_t caret = text.find("al.ti\n", text.size() / 2) + 5;
        app.query_editor.editor.input().set_selection(vesk_ui::edit::Selection::at(caret));
        record();
    }
    void deliver(const vesk_ui::Event& event) {
        vesk_ui::EventContext cx;
        static_cast<vesk_ui::Context&>(cx) = context();
        app.handle_event(event, cx);
    }
};

// Types "t" and deletes it in turn (the text keeps its size); state.range(0) is 1 with the popup open.
void BM_EditorKeystroke(benchmark::State& state) {
    EditorWorkspace workspace;
    const bool popup = state.range(0) == 1;
    if (popup) workspace.app.show_completion(true);
    if (workspace.app.completion.is_open() != popup) {
        state.SkipWithError("the popup is not in the state measured");
        return;
    }
    bool insert = true;
    for (auto _ : state) {
        if (insert) {
            workspace.deliver(vesk_ui::TextInputEvent{"t"});
        } else {
            workspace.deliver(vesk_ui::KeyEvent{vesk_ui::Key::named_key(vesk_ui::NamedKey::Backspace),
                                                vesk_ui::KeyState::Pressed,
                                                {},
                                                false});
        }
        insert = !insert;
        workspace.record();
    }
    if (workspace.app.completion.is_open() != popup)
        state.SkipWithError("the popup changed state while typing");
    state.SetLabel(popup ? "popup open" : "popup closed");
}
BENCHMARK(BM_EditorKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace db_client
