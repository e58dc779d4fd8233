// Index:
//   1. Construction and highlighting
//   2. Document binding (bind, pull with merge, commit)
//   3. Widget operations
#include "vesk_ui/widget/code_editor.h"

#include <algorithm>

#include "vesk_base/utf8.h"

namespace vesk_ui::widget::code_editor {

// ---------------------------------------------------------------------------------------------------------------
// 1. Construction and highlighting
// ---------------------------------------------------------------------------------------------------------------

namespace {

Color token_palette(std::uint8_t style, const Theme& theme) {
    const Colors& c = theme.colors;
    switch (static_cast<TokenKind>(style)) {
        case TokenKind::Keyword:
            return c.primary;
        case TokenKind::String:
            return c.accent_2;
        case TokenKind::QuotedIdentifier:
            return c.accent;
        case TokenKind::Number:
            return c.accent_3;
        case TokenKind::Comment:
            return c.text_muted;
        case TokenKind::Plain:
            break;
    }
    return c.text;
}

}  // namespace

CodeEditor::CodeEditor()
    : input_(TextInput::local().with_mode(InputMode::MultiLine).with_style(TextStyle::mono(13))) {}
CodeEditor::CodeEditor(CodeEditor&&) noexcept = default;
CodeEditor& CodeEditor::operator=(CodeEditor&&) noexcept = default;
CodeEditor::~CodeEditor() = default;

CodeEditor CodeEditor::local() {
    return CodeEditor();
}

CodeEditor CodeEditor::with_language(Language language, double font_size, WrapMode wrap,
                                     int indent_width) && {
    language_ = language;
    input_ = std::move(input_)
                 .with_style(TextStyle::mono(font_size))
                 .with_wrap(wrap == WrapMode::Soft ? text_input::LineWrap::Soft : text_input::LineWrap::None)
                 .with_tab_width(indent_width);
    return std::move(*this);
}

CodeEditor CodeEditor::with_tokenizer(std::shared_ptr<const Tokenizer> tokenizer) && {
    set_tokenizer(std::move(tokenizer));
    return std::move(*this);
}

void CodeEditor::set_tokenizer(std::shared_ptr<const Tokenizer> tokenizer) {
    if (tokenizer == tokenizer_) return;
    tokenizer_ = std::move(tokenizer);
    if (!tokenizer_) {
        input_.set_highlighter({}, nullptr);
        return;
    }
    input_.set_highlighter(
        [tokenizer = tokenizer_.get(), tokens = std::vector<CodeToken>()](
            std::string_view block, std::uint32_t state, bool ends_line,
            std::vector<edit::StyledSpan>& out) mutable {
            tokens.clear();
            const std::uint32_t next = tokenizer->tokenize(block, state, ends_line, tokens);
            for (const CodeToken& token : tokens) {
                if (token.kind == TokenKind::Plain || token.end <= token.begin) continue;
                out.push_back(
                    {token.begin, std::min(token.end, block.size()), static_cast<std::uint8_t>(token.kind)});
            }
            return next;
        },
        token_palette);
}

CodeEditor CodeEditor::with_id(std::string id) && {
    id_ = id;
    input_ = std::move(input_).with_id(std::move(id));
    return std::move(*this);
}

CodeEditor CodeEditor::with_label(std::string label) && {
    label_ = label;
    input_ = std::move(input_).with_label(std::move(label));
    return std::move(*this);
}

void CodeEditor::set_rect(const Rect& rect) {
    input_.apply_layout_external(rect);
}

void CodeEditor::draw_embedded(DrawContext& dc) {
    input_.draw(dc, PresenceCtx::empty());
}

void CodeEditor::note_local_edit(std::uint64_t revision_before) {
    if (input_.revision() != revision_before) dirty_ = true;
}

bool CodeEditor::take_dirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
}

void CodeEditor::set_text(std::string_view text) {
    const std::uint64_t before = input_.revision();
    input_.replace_all(text);
    note_local_edit(before);
}

void CodeEditor::replace_range(std::size_t begin, std::size_t end, std::string_view text) {
    const std::uint64_t before = input_.revision();
    input_.set_selection(edit::Selection{begin, end});
    input_.insert_text(text);
    note_local_edit(before);
}

bool CodeEditor::perform_key_action(edit::KeyAction action, Context& cx) {
    const std::uint64_t before = input_.revision();
    const bool done = input_.perform_key_action(action, cx);
    note_local_edit(before);
    return done;
}

void CodeEditor::clear_selection_anchor() {
    input_.collapse_selection();
    input_.cancel_drag();
}

// ---------------------------------------------------------------------------------------------------------------
// 2. Document binding
// ---------------------------------------------------------------------------------------------------------------

void CodeEditor::bind_text(crdt::Document& document, const crdt::ObjId& text) {
    if (document_ == &document && text_object_ == text) return;
    document_ = &document;
    text_object_ = text;
    document.track_text(text);
    synced_text_ = document.text(text).value_or(std::string());
    synced_document_version_ = document.version();
    // The document is the truth when a binding starts; the caret keeps its place as far as it can.
    if (input_.text() != synced_text_) input_.adopt_external(synced_text_);
    synced_revision_ = input_.revision();
}

void CodeEditor::unbind() {
    document_ = nullptr;
}

namespace {

// The byte offset of code point `index` in UTF-8 `text` (its size past the end).
std::size_t byte_offset(std::string_view text, std::size_t index) {
    std::size_t offset = 0;
    for (; offset < text.size() && index > 0; --index) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
    return offset;
}

}  // namespace

bool CodeEditor::pull() {
    if (!document_ || document_->version() == synced_document_version_) return false;
    const bool local_pending = input_.revision() != synced_revision_ && input_.text() != synced_text_;
    crdt::TextPatches patches = document_->text_patches_since(text_object_, synced_document_version_);
    if (!patches.complete || (local_pending && !patches.patches.empty())) return merge_whole_text();
    synced_document_version_ = document_->version();
    // Each patch is replayed on its own, so the caret, the selection and the undo history follow every
    // edit exactly, even when one change touched several places.
    bool changed = false;
    for (const crdt::TextPatch& patch : patches.patches) {
        const std::size_t start = byte_offset(synced_text_, patch.position);
        const std::size_t end =
            start + byte_offset(std::string_view(synced_text_).substr(start), patch.removed);
        synced_text_.replace(start, end - start, patch.inserted);
        if (!input_.adopt_external(synced_text_).empty()) changed = true;
    }
    if (!local_pending) synced_revision_ = input_.revision();
    return changed;
}

bool CodeEditor::merge_whole_text() {
    std::optional<std::string> current = document_->text(text_object_);
    synced_document_version_ = document_->version();
    if (!current || *current == synced_text_) return false;

    std::string merged = std::move(*current);
    const bool local_pending = input_.revision() != synced_revision_ && input_.text() != synced_text_;
    if (local_pending) {
        // Both sides changed since the last sync: carry the local change over the remote one and write it,
        // so the document and every collaborator end with both.
        const edit::TextChange local = edit::diff_texts(synced_text_, input_.text());
        const edit::TextChange remote = edit::diff_texts(synced_text_, merged);
        const std::size_t start = edit::map_position(remote, local.start);
        const std::size_t end = std::max(start, edit::map_position(remote, local.old_end));
        const std::string_view view(merged);
        const std::string_view inserted =
            std::string_view(input_.text()).substr(local.start, local.new_end - local.start);
        const crdt::Status status =
            document_->splice_text(text_object_, edit::code_point_count(view.substr(0, start)),
                                   edit::code_point_count(view.substr(start, end - start)), inserted);
        if (status) merged = document_->text(text_object_).value_or(merged);
    }
    const edit::TextChange change = input_.adopt_external(merged);
    synced_text_ = std::move(merged);
    synced_document_version_ = document_->version();
    synced_revision_ = input_.revision();
    return !change.empty();
}

bool CodeEditor::needs_commit() const {
    return document_ != nullptr && input_.revision() != synced_revision_;
}

bool CodeEditor::push_local() {
    if (!document_) return false;
    // The text changed in the document since the last sync (the frame pushes before it pulls, so only a
    // write outside the editor gets here): merge both and write the local change too.
    if (document_->version() != synced_document_version_) {
        const crdt::TextPatches patches =
            document_->text_patches_since(text_object_, synced_document_version_);
        if (!patches.complete || !patches.patches.empty()) return merge_whole_text();
        synced_document_version_ = document_->version();
    }
    if (input_.revision() == synced_revision_) return false;
    if (input_.text() != synced_text_) {
        // The document holds exactly the synced text here, so the span to write is the local diff.
        const edit::TextChange change = edit::diff_texts(synced_text_, input_.text());
        const std::string_view synced(synced_text_);
        const crdt::Status status = document_->splice_text(
            text_object_, edit::code_point_count(synced.substr(0, change.start)),
            edit::code_point_count(synced.substr(change.start, change.old_end - change.start)),
            std::string_view(input_.text()).substr(change.start, change.new_end - change.start));
        // The text object is gone (the document was reshaped): keep editing locally until bound again.
        if (!status) {
            document_ = nullptr;
            return false;
        }
    }
    synced_text_ = input_.text();
    synced_document_version_ = document_->version();
    synced_revision_ = input_.revision();
    return true;
}

void CodeEditor::commit(Context& cx) {
    (void)cx;
    push_local();
}

// ---------------------------------------------------------------------------------------------------------------
// 3. Widget operations
// ---------------------------------------------------------------------------------------------------------------

NodeId CodeEditor::build_layout(LayoutTree& tree) {
    return tree.new_node();
}

Size CodeEditor::measure(SizeConstraint known, SizeConstraint available) {
    const double width = known.width.value_or(available.width.value_or(480));
    const double height = known.height.value_or(input_.content_height() + 2 * input_.line_height());
    return {width, height};
}

void CodeEditor::apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) {
    set_rect(tree.layout(node).translate(parent_offset.x, parent_offset.y));
}

void CodeEditor::handle_event(const Event& event, EventContext& cx) {
    const std::uint64_t before = input_.revision();
    input_.handle_event(event, cx);
    note_local_edit(before);
}

std::optional<AccessNode> CodeEditor::accessibility() {
    std::optional<AccessNode> node = input_.accessibility();
    if (node) node->modal = true;  // the node that owns the text caret
    return node;
}

bool CodeEditor::perform_action(AccessAction action, std::optional<std::size_t> item) {
    return input_.perform_action(action, item);
}

bool CodeEditor::perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
    if (const auto key = edit::parse_key_action_id(id)) return perform_key_action(*key, cx);
    if (id_.empty() || id != id_) return false;
    switch (action.kind) {
        case SemanticActionKind::Activate:
        case SemanticActionKind::Focus:
            input_.set_focus(true);
            return true;
        case SemanticActionKind::SetValue:
            input_.set_renderer(cx.text);
            set_text(action.value);
            return true;
        case SemanticActionKind::Toggle:
            return false;
    }
    return false;
}

std::optional<TextInputKind> CodeEditor::text_input_kind() const {
    if (!input_.focus().value_or(false)) return std::nullopt;
    return TextInputKind::Code;
}

}  // namespace vesk_ui::widget::code_editor
