#pragma once
// What each hit rectangle the workspace paints acts on. Drawing records them in paint order into a
// `WorkspaceHits` list; input resolves a pointer against the last frame's list topmost-first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "vesk_ui/hit_list.h"

namespace db_client {

enum class WorkspaceTab;

/// Which of the two results grids.
enum class GridSlot { Query, Data };

namespace hit {
/// A workspace tab in the header.
struct Tab {
    WorkspaceTab tab;
    friend bool operator==(const Tab&, const Tab&) = default;
};
/// The sidebar toggle button.
struct SidebarToggle {
    friend bool operator==(const SidebarToggle&, const SidebarToggle&) = default;
};
/// The scrim under the overlay sidebar of a narrow window: a press closes the sidebar.
struct Scrim {
    friend bool operator==(const Scrim&, const Scrim&) = default;
};
/// The sidebar's panel behind its rows and buttons: takes the press so nothing beneath sees it.
struct Sidebar {
    friend bool operator==(const Sidebar&, const Sidebar&) = default;
};
/// A connection row of the sidebar.
struct ConnectionRow {
    std::size_t index;
    friend bool operator==(const ConnectionRow&, const ConnectionRow&) = default;
};
/// The remove button of a hovered connection row.
struct RemoveConnection {
    std::size_t index;
    friend bool operator==(const RemoveConnection&, const RemoveConnection&) = default;
};
/// The "+  New connection" button.
struct NewConnection {
    friend bool operator==(const NewConnection&, const NewConnection&) = default;
};
/// The schema tree; `SchemaTree::tree_hit` tells which row.
struct SchemaTreeArea {
    friend bool operator==(const SchemaTreeArea&, const SchemaTreeArea&) = default;
};
/// The toolbar's Run button.
struct RunButton {
    friend bool operator==(const RunButton&, const RunButton&) = default;
};
/// The toolbar's Snippets button.
struct SnippetsButton {
    friend bool operator==(const SnippetsButton&, const SnippetsButton&) = default;
};
/// The toolbar's Export CSV button.
struct ExportButton {
    friend bool operator==(const ExportButton&, const ExportButton&) = default;
};
/// Row `index` of the open Snippets menu.
struct SnippetRow {
    std::size_t index;
    friend bool operator==(const SnippetRow&, const SnippetRow&) = default;
};
/// The SQL editor.
struct Editor {
    friend bool operator==(const Editor&, const Editor&) = default;
};
/// The divider under the editor.
struct Divider {
    friend bool operator==(const Divider&, const Divider&) = default;
};
/// The status strip's Cancel button while a query or an export runs.
struct CancelQuery {
    friend bool operator==(const CancelQuery&, const CancelQuery&) = default;
};
/// A results grid; `GridView::header_hit` and `row_hit` tell where in it.
struct Grid {
    GridSlot slot;
    friend bool operator==(const Grid&, const Grid&) = default;
};
/// The value viewer panel beside a grid (it handles its own events).
struct ValueViewer {
    friend bool operator==(const ValueViewer&, const ValueViewer&) = default;
};
/// The open copy menu of a grid (it handles its own events).
struct GridMenu {
    friend bool operator==(const GridMenu&, const GridMenu&) = default;
};
/// The placeholder shown while no connection exists (it handles its own events).
struct EmptyState {
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
};
/// The editor's resize menu (it handles its own events).
struct ResizeMenu {
    friend bool operator==(const ResizeMenu&, const ResizeMenu&) = default;
};
/// The destructive-statement card with its scrim: a modal layer.
struct ConfirmationCard {
    friend bool operator==(const ConfirmationCard&, const ConfirmationCard&) = default;
};
/// The card's Cancel button.
struct ConfirmCancel {
    friend bool operator==(const ConfirmCancel&, const ConfirmCancel&) = default;
};
/// The card's Run button.
struct ConfirmRun {
    friend bool operator==(const ConfirmRun&, const ConfirmRun&) = default;
};
/// The connection dialog with its scrim: a modal layer (it handles its own events).
struct ConnectionDialog {
    friend bool operator==(const ConnectionDialog&, const ConnectionDialog&) = default;
};
/// The F1 list of shortcuts with its scrim: a modal layer.
struct ShortcutList {
    friend bool operator==(const ShortcutList&, const ShortcutList&) = default;
};
/// The "Commit" and "Roll back" buttons shown while the session is in a transaction.
struct CommitTransaction {
    friend bool operator==(const CommitTransaction&, const CommitTransaction&) = default;
};
struct RollbackTransaction {
    friend bool operator==(const RollbackTransaction&, const RollbackTransaction&) = default;
};
/// The status strip's text while it shows a failure: a press opens the whole message.
struct FailureText {
    friend bool operator==(const FailureText&, const FailureText&) = default;
};
/// The panel showing a whole failure message: a modal layer.
struct ErrorPanel {
    friend bool operator==(const ErrorPanel&, const ErrorPanel&) = default;
};
/// A foreign key's referenced table in the structure view: a press selects that table.
struct ForeignKeyTarget {
    std::string schema;
    std::string table;
    friend bool operator==(const ForeignKeyTarget&, const ForeignKeyTarget&) = default;
};
/// The structure view's scrollbar: a press or drag moves the view to that place.
struct StructureScrollbar {
    friend bool operator==(const StructureScrollbar&, const StructureScrollbar&) = default;
};
/// The structure view's area: the wheel scrolls it.
struct StructureArea {
    friend bool operator==(const StructureArea&, const StructureArea&) = default;
};
/// A part of the sidebar below the connections: the tree filter, a section's header, row, run button or menu
/// button (`section` is the `SidebarSectionKind`, `index` the row), an item of the saved query menu
/// (`index` 0 renames, 1 removes), or the rename field.
struct SidebarPart {
    enum class Kind { Filter, SectionHeader, Row, RunButton, MenuButton, MenuItem, RenameField };
    Kind kind = Kind::Filter;
    std::size_t section = 0;
    std::size_t index = 0;
    friend bool operator==(const SidebarPart&, const SidebarPart&) = default;
};
/// The Data tab's previous (-1) and next (+1) page buttons.
struct DataPage {
    int direction;
    friend bool operator==(const DataPage&, const DataPage&) = default;
};
/// One choice of the Data tab's page size.
struct PageSize {
    std::uint64_t size;
    friend bool operator==(const PageSize&, const PageSize&) = default;
};
/// The Data tab's filter field.
struct DataFilter {
    friend bool operator==(const DataFilter&, const DataFilter&) = default;
};
/// The arrow beside Run that opens the run menu.
struct RunMenuButton {
    friend bool operator==(const RunMenuButton&, const RunMenuButton&) = default;
};
/// The open run menu (it handles its own events).
struct RunMenu {
    friend bool operator==(const RunMenu&, const RunMenu&) = default;
};
/// The status strip's workspace-sync item while the server asks for a password: a press opens the prompt.
struct WorkspaceSync {
    friend bool operator==(const WorkspaceSync&, const WorkspaceSync&) = default;
};
/// The workspace password prompt with its scrim: a modal layer (it handles its own events).
struct PasswordPrompt {
    friend bool operator==(const PasswordPrompt&, const PasswordPrompt&) = default;
};
}  // namespace hit

/// What a workspace hit rectangle acts on.
using WorkspaceHit =
    std::variant<hit::Tab, hit::SidebarToggle, hit::Scrim, hit::Sidebar, hit::ConnectionRow,
                 hit::RemoveConnection, hit::NewConnection, hit::SchemaTreeArea, hit::RunButton,
                 hit::SnippetsButton, hit::ExportButton, hit::SnippetRow, hit::Editor, hit::Divider,
                 hit::CancelQuery, hit::Grid, hit::EmptyState, hit::ResizeMenu, hit::ConfirmationCard,
                 hit::ConfirmCancel, hit::ConfirmRun, hit::ConnectionDialog, hit::ShortcutList,
                 hit::CommitTransaction, hit::RollbackTransaction, hit::FailureText, hit::ErrorPanel,
                 hit::ValueViewer, hit::GridMenu, hit::ForeignKeyTarget, hit::StructureScrollbar,
                 hit::StructureArea, hit::SidebarPart, hit::DataPage, hit::PageSize, hit::DataFilter,
                 hit::RunMenuButton, hit::RunMenu, hit::WorkspaceSync, hit::PasswordPrompt>;

/// The hit rectangles of one workspace frame, in paint order.
using WorkspaceHits = vesk_ui::HitList<WorkspaceHit>;

}  // namespace db_client
