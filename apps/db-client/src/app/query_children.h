#pragma once
// The query tab's three child widgets: the SQL editor wrapper, the divider under it and the resize menu,
// plus the snippets of the toolbar's Snippets menu.

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "vesk_ui/widget.h"
#include "vesk_ui/widget/code_editor.h"
#include "vesk_ui/widget/context_menu.h"

namespace db_client {

/// One entry of the Snippets menu.
struct Snippet {
    std::string_view title;
    std::string_view sql;
};

/// The five snippets, in menu order.
extern const std::array<Snippet, 5> kSnippets;

/// The SQL editor: the framework's code editor, laid out at the width the workspace gives it.
class QueryEditorChild final : public vesk_ui::Widget {
  public:
    QueryEditorChild();

    /// The width the layout last gave; the editor's node gets exactly this width so that text wraps there.
    float wrap_width = 1.0f;
    vesk_ui::CodeEditor editor;

    /// Line height of the editor's font (font size 13.5 × 1.25).
    double line_height() const;
    /// Height of the editor's wrapped text.
    double content_height();
    /// Places the editor.
    void set_rect(const vesk_ui::Rect& rect) { editor.set_rect(rect); }

    vesk_ui::NodeId build_layout(vesk_ui::LayoutTree& tree) override;
    void handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) override;
    std::string_view type_name() const override { return "QueryEditorChild"; }
    std::optional<vesk_ui::CursorShape> cursor_shape(vesk_ui::Point position) override;
    std::optional<bool> focus() const override { return editor.focus(); }
    void set_focus(bool focused) override;
    std::optional<vesk_ui::Rect> ime_cursor_rect() const override { return editor.ime_cursor_rect(); }
    std::optional<vesk_ui::AccessNode> accessibility() override { return editor.accessibility(); }
    bool perform_action(vesk_ui::AccessAction action, std::optional<std::size_t> item) override {
        return editor.perform_action(action, item);
    }
    bool perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                 vesk_ui::Context& cx) override;
    std::optional<vesk_ui::TextInputKind> text_input_kind() const override {
        return editor.text_input_kind();
    }
    bool needs_commit() const override { return editor.needs_commit(); }
    void commit(vesk_ui::Context& cx) override { editor.commit(cx); }
    std::optional<nlohmann::json> get_state() const override { return editor.get_state(); }
    void set_state(const nlohmann::json& state) override { editor.set_state(state); }
    std::optional<vesk_ui::TextReview> text_review() const override { return editor.text_review(); }
    bool captures_pointer() const override { return editor.captures_pointer(); }
};

/// What the divider asks of the workspace.
struct AdjustHeight {
    double delta = 0;
};
struct ResetHeight {};
struct OpenResizeMenu {};
using DividerCommand = std::variant<AdjustHeight, ResetHeight, OpenResizeMenu>;

/// The bar between the editor and the results; drags and keys resize the editor.
class QueryDivider final : public vesk_ui::Widget {
  public:
    std::optional<DividerCommand> pending;
    vesk_ui::Rect rect;
    double height = 0;
    bool focused = false;
    bool automatic = true;

    /// Takes the last command.
    std::optional<DividerCommand> take_pending() { return std::exchange(pending, std::nullopt); }

    vesk_ui::NodeId build_layout(vesk_ui::LayoutTree& tree) override { return tree.new_node(); }
    void handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) override;
    std::string_view type_name() const override { return "QueryDivider"; }
    std::optional<vesk_ui::CursorShape> cursor_shape(vesk_ui::Point position) override;
    void draw(vesk_ui::DrawContext& dc) override;
    std::optional<vesk_ui::AccessNode> accessibility() override;
    bool perform_action(vesk_ui::AccessAction action, std::optional<std::size_t> item) override;
    std::optional<bool> focus() const override { return focused; }
    void set_focus(bool value) override { focused = value; }
};

/// The editor height menu: increase, decrease, reset.
class QueryResizeMenu final : public vesk_ui::Widget {
  public:
    QueryResizeMenu();
    vesk_ui::ContextMenu menu;

    vesk_ui::NodeId build_layout(vesk_ui::LayoutTree& tree) override { return tree.new_node(); }
    void handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) override {
        menu.handle_event(event, cx);
    }
    void draw(vesk_ui::DrawContext& dc) override { menu.draw(dc); }
    std::string_view type_name() const override { return "QueryResizeMenu"; }
    std::optional<vesk_ui::CursorShape> cursor_shape(vesk_ui::Point position) override {
        return menu.cursor_shape(position);
    }
    std::optional<bool> focus() const override { return menu.focus(); }
    std::optional<vesk_ui::AccessNode> accessibility() override { return menu.accessibility(); }
    bool perform_action(vesk_ui::AccessAction action, std::optional<std::size_t> item) override;
    bool perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                 vesk_ui::Context& cx) override;
    std::vector<vesk_ui::widget::SemanticActionBinding> control_action_bindings() override;
};

}  // namespace db_client
