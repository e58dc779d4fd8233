// The code editor: a multi-line TextInput with syntax highlighting, soft wrap at its width, vertical
// scrolling, and a binding to a text object of the shared document. Edits cross that binding exactly as they
// were made, never recovered by comparing texts: when the framework commits (`needs_commit`), each local
// edit goes to the document as the splice it was (position, code points removed, text inserted); `pull`
// replays the document's patches of the text one by one, so the caret and the selection stay on the
// characters they were on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/code_tokenizer.h"
#include "vesk_ui/widget/text_input.h"

namespace vesk_ui::widget::code_editor {

/// The languages the editor highlights. The numbers are stable.
enum class Language : std::uint8_t { Plain = 0, Json = 1, Markdown = 2, Sql = 3 };

/// How long lines are shown. The numbers are stable.
enum class WrapMode : std::uint8_t { None = 0, Soft = 1 };

/// A multi-line editor for code. UI thread only.
class CodeEditor final : public Widget {
  public:
    /// An empty plain-text editor at monospace size 13 with soft wrap.
    static CodeEditor local();
    /// Sets the language (its highlighting), the font size, the wrap mode and the indent width Tab advances.
    CodeEditor with_language(Language language, double font_size, WrapMode wrap = WrapMode::Soft,
                             int indent_width = 2) &&;
    /// Colours the text by the tokens of `tokenizer` (none: plain text).
    CodeEditor with_tokenizer(std::shared_ptr<const Tokenizer> tokenizer) &&;
    /// Sets the widget and accessibility id.
    CodeEditor with_id(std::string id) &&;
    /// Sets the accessibility label.
    CodeEditor with_label(std::string label) &&;

    CodeEditor(CodeEditor&&) noexcept;
    CodeEditor& operator=(CodeEditor&&) noexcept;
    ~CodeEditor() override;

    /// Changes the tokenizer (none: plain text); the text is tokenized again as it is drawn. Setting the one
    /// already in use does nothing, so owners may call it every frame.
    void set_tokenizer(std::shared_ptr<const Tokenizer> tokenizer);
    const std::shared_ptr<const Tokenizer>& tokenizer() const { return tokenizer_; }

    /// Places the editor (logical pixels) when the owner lays it out itself.
    void set_rect(const Rect& rect);
    const Rect& rect() const { return input_.rect(); }
    /// Draws the editor into its rectangle (the owner's draw calls it).
    void draw_embedded(DrawContext& dc);

    /// Binds to a text object of `document`; the editor then shows that text. Binding again to the same
    /// object does nothing, so owners may call it every frame. The document must outlive the binding.
    void bind_text(crdt::Document& document, const crdt::ObjId& text);
    /// Forgets the document (local editing goes on).
    void unbind();
    /// True while bound.
    bool is_bound() const { return document_ != nullptr; }
    /// Applies changes made to the bound text by others, patch by patch. True when the shown text changed.
    bool pull();
    /// True once after every local edit of the text.
    bool take_dirty();

    /// The text shown.
    const std::string& text() const { return input_.text(); }
    /// Replaces the text as a local, undoable edit.
    void set_text(std::string_view text);
    /// Replaces bytes [begin, end) of the text by `text` as a local, undoable edit; the caret ends after it.
    void replace_range(std::size_t begin, std::size_t end, std::string_view text);
    /// The editing core: caret, selection, undo, layout, content height.
    TextInput& input() { return input_; }
    const TextInput& input() const { return input_; }
    /// Height of the text content without padding.
    double content_height() { return input_.content_height(); }
    /// The explicit line height, when one was set (none: the font's).
    std::optional<double> line_height() const { return std::nullopt; }
    /// The font size.
    std::optional<double> font_size() const { return input_.style().size; }
    Language language() const { return language_; }
    const std::string& id() const { return id_; }

    /// Performs an editing command (keys and "vesk.key-action:" semantic actions end here).
    bool perform_key_action(edit::KeyAction action, Context& cx);
    /// Drops the selection anchor (the selection collapses onto the caret) and ends a mouse drag.
    void clear_selection_anchor();
    /// Ends a mouse drag selection.
    void cancel_drag() { input_.cancel_drag(); }

    // Widget
    NodeId build_layout(LayoutTree& tree) override;
    Size measure(SizeConstraint known, SizeConstraint available) override;
    void apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) override;
    void draw(DrawContext& dc) override { draw_embedded(dc); }
    void handle_event(const Event& event, EventContext& cx) override;
    std::string_view type_name() const override { return "CodeEditor"; }
    std::optional<CursorShape> cursor_shape(Point position) override { return input_.cursor_shape(position); }
    std::optional<bool> focus() const override { return input_.focus(); }
    void set_focus(bool focused) override { input_.set_focus(focused); }
    std::optional<Rect> ime_cursor_rect() const override { return input_.ime_cursor_rect(); }
    std::optional<AccessNode> accessibility() override;
    bool perform_action(AccessAction action, std::optional<std::size_t> item) override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) override;
    std::optional<TextInputKind> text_input_kind() const override;
    bool needs_commit() const override;
    void commit(Context& cx) override;
    std::optional<nlohmann::json> get_state() const override { return input_.get_state(); }
    void set_state(const nlohmann::json& state) override { input_.set_state(state); }
    std::optional<TextReview> text_review() const override { return input_.text_review(); }
    bool captures_pointer() const override { return input_.dragging(); }

  private:
    CodeEditor();
    void before_local_edit();
    void after_local_edit(std::uint64_t revision_before);
    bool push_local();
    /// Brings the editor to the document's whole text: when a binding starts, and for when the document kept
    /// too few patches to replay or local edits not yet written crossed `crossing`.
    bool resync_whole_text(const std::vector<crdt::TextPatch>& crossing);

    TextInput input_;
    Language language_ = Language::Plain;
    std::shared_ptr<const Tokenizer> tokenizer_;
    std::string id_;
    std::string label_;
    bool dirty_ = false;

    crdt::Document* document_ = nullptr;
    crdt::ObjId text_object_{};
    /// The document version whose text the editor shows (its outgoing edits aside).
    std::uint64_t synced_document_version_ = 0;
};

}  // namespace vesk_ui::widget::code_editor

namespace vesk_ui {
using widget::code_editor::CodeEditor;
}
