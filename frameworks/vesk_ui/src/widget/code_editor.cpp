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

bool CodeEditor::take_dirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
}

void CodeEditor::set_text(std::string_view text) {
    before_local_edit();
    const std::uint64_t before = input_.revision();
    input_.replace_all(text);
    after_local_edit(before);
}

void CodeEditor::replace_range(std::size_t begin, std::size_t end, std::string_view text) {
    before_local_edit();
    const std::uint64_t before = input_.revision();
    input_.set_selection(edit::Selection{begin, end});
    input_.insert_text(text);
    after_local_edit(before);
}

bool CodeEditor::perform_key_action(edit::KeyAction action, Context& cx) {
    before_local_edit();
    const std::uint64_t before = input_.revision();
    const bool done = input_.perform_key_action(action, cx);
    after_local_edit(before);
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
    input_.record_outgoing(true);
    // The document is the truth when a binding starts; the caret keeps its place as far as it can.
    input_.clear_outgoing();
    resync_whole_text({});
}

void CodeEditor::unbind() {
    document_ = nullptr;
    input_.record_outgoing(false);
}

// A local edit lands on the text the document holds: collaborators' patches that came in since the last
// sync are replayed first, so the edit's splice stays valid in the document until the frame commits it.
void CodeEditor::before_local_edit() {
    if (document_ && document_->version() != synced_document_version_) pull();
}

void CodeEditor::after_local_edit(std::uint64_t revision_before) {
    if (input_.revision() != revision_before) dirty_ = true;
}

bool CodeEditor::pull() {
    if (!document_ || document_->version() == synced_document_version_) return false;
    const crdt::TextPatches patches = document_->text_patches_since(text_object_, synced_document_version_);
    // Local edits not committed yet, crossed by outside writes to the text (the frame commits before it
    // takes collaborators' changes, so only a write made between two edits of one frame gets here): the
    // local splices are carried over the outside ones and written, and the whole text is taken again.
    if (!patches.complete || (!patches.patches.empty() && !input_.outgoing().empty()))
        return resync_whole_text(patches.patches);
    synced_document_version_ = document_->version();
    // Each patch is replayed on its own, so the caret, the selection and the undo history follow every
    // edit exactly, even when one change touched several places.
    bool changed = false;
    for (const crdt::TextPatch& patch : patches.patches) {
        const edit::TextChange change = input_.adopt_splice(edit::CodePoints{patch.position},
                                                            edit::CodePoints{patch.removed}, patch.inserted);
        if (!change.empty()) changed = true;
    }
    return changed;
}

namespace {

// Where a position of the text before `patch` lies after it: a position inside what it removed goes to the
// end of what it inserted.
std::size_t carried_over(std::size_t position, const crdt::TextPatch& patch) {
    const std::size_t inserted = vesk::utf8::count(patch.inserted);
    if (position <= patch.position) return position;
    if (position >= patch.position + patch.removed) return position - patch.removed + inserted;
    return patch.position + inserted;
}

}  // namespace

bool CodeEditor::resync_whole_text(const std::vector<crdt::TextPatch>& crossing) {
    // Local edits not written yet go to the document first, carried over the patches they crossed.
    for (const edit::Splice& splice : input_.outgoing()) {
        std::size_t start = splice.position.value;
        std::size_t end = start + splice.removed.value;
        for (const crdt::TextPatch& patch : crossing) {
            start = carried_over(start, patch);
            end = std::max(start, carried_over(end, patch));
        }
        const std::size_t length = document_->length(text_object_);
        start = std::min(start, length);
        end = std::min(end, length);
        if (!document_->splice_text(text_object_, start, end - start, splice.inserted)) break;
    }
    input_.clear_outgoing();
    synced_document_version_ = document_->version();
    std::optional<std::string> current = document_->text(text_object_);
    if (!current || *current == input_.text()) return false;
    return !input_.adopt_external(std::move(*current)).empty();
}

bool CodeEditor::needs_commit() const {
    return document_ != nullptr && !input_.outgoing().empty();
}

bool CodeEditor::push_local() {
    if (!document_ || input_.outgoing().empty()) return false;
    // Outside writes came in since the last local edit: take them first.
    if (document_->version() != synced_document_version_) pull();
    if (!document_ || input_.outgoing().empty()) return false;
    for (const edit::Splice& splice : input_.outgoing()) {
        const crdt::Status status = document_->splice_text(text_object_, splice.position.value,
                                                           splice.removed.value, splice.inserted);
        // The text object is gone (the document was reshaped): keep editing locally until bound again.
        if (!status) {
            unbind();
            return false;
        }
    }
    input_.clear_outgoing();
    synced_document_version_ = document_->version();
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
    before_local_edit();
    const std::uint64_t before = input_.revision();
    input_.handle_event(event, cx);
    after_local_edit(before);
}

std::optional<AccessNode> CodeEditor::accessibility() {
    std::optional<AccessNode> node = input_.accessibility();
    if (node) node->modal = true;  // the node that owns the text caret
    return node;
}

bool CodeEditor::perform_action(AccessAction action, std::optional<std::size_t> item) {
    before_local_edit();
    const std::uint64_t before = input_.revision();
    const bool done = input_.perform_action(action, item);
    after_local_edit(before);
    return done;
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
