/*
 * Runs a window's frames: the loop owns the root widget, an optional workspace document and an
 * optional automation session, and turns platform events into widget events and state flags. Each
 * frame applies any posted theme, commits widget edits around the document's own frame step, lays
 * out, draws into a scene, and presents that scene only when its hash differs from the last one
 * presented or a present is forced. run blocks in the platform's wait_events until the earliest
 * deadline among a wanted frame, the document and automation, then handles events, pumps
 * automation and runs a frame once one is wanted and the refresh period has passed. post_theme
 * hands a theme over under a mutex and wakes the platform, so the next frame picks it up.
 */
#include "vesk_ui/frame_loop.h"

#include <cmath>
#include <functional>
#include <unordered_set>

#include "automation/automation_session.h"
#include "wake_registry.h"

namespace vesk_ui {

namespace {
// A rate at or below 1 Hz, or NaN, falls back to 60 Hz; 120 Hz gives a period of about 8.33 ms,
// and 0 gives about 16.67 ms.
Clock::duration period_for(double hz) {
    if (!(hz > 1)) hz = 60;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

// The id wins over the action id; the result is empty when neither is set.
std::optional<std::string> node_target(const AccessNode& node) {
    if (node.id) return node.id;
    return node.action_id;
}

// Pre-order depth-first walk: each child is added before its own descendants, null children are
// skipped, and the widget passed in is not added itself.
void collect_children(Widget& widget, std::vector<Widget*>& out) {
    for (Widget* child : widget.children()) {
        if (!child) continue;
        out.push_back(child);
        collect_children(*child, out);
    }
}

// Activate and Toggle both map to the default action; the return after the switch covers a kind
// value outside the listed cases.
AccessAction access_action_for(const SemanticAction& action) {
    switch (action.kind) {
        case SemanticActionKind::Focus:
            return AccessAction::Focus;
        case SemanticActionKind::SetValue:
            return AccessAction::SetValue;
        case SemanticActionKind::Activate:
        case SemanticActionKind::Toggle:
            return AccessAction::Default;
    }
    return AccessAction::Default;
}
}  // namespace

FrameLoop::FrameLoop(Platform& platform, std::unique_ptr<Widget> root, App& app, Theme theme,
                     std::unique_ptr<WorkspaceDocument> document)
    : platform_(platform),
      root_(std::move(root)),
      app_(app),
      theme_(std::move(theme)),
      document_(std::move(document)),
      period_(period_for(platform.refresh_rate())) {
    // Document changes made elsewhere wake the platform, so a blocked wait_events returns and a
    // frame can pull them.
    if (document_) document_->watch([this] { this->wake(); });
}

FrameLoop::~FrameLoop() {
    // Clears the wake target that run registers, so nothing reaches this loop through it while its
    // members are torn down.
    detail::set_wake_target(nullptr);
    // The root may own threads that call wake(); drop it before the platform it wakes goes away.
    root_.reset();
    document_.reset();
}

void FrameLoop::request_quit() {
    // run checks quit_ once the wake makes wait_events return.
    quit_ = true;
    platform_.wake();
}

void FrameLoop::wake() {
    platform_.wake();
}

// The context holds raw pointers to this loop's members, so it must not outlive the loop.
Context FrameLoop::make_context(Clock::time_point now) {
    Context cx;
    cx.document = document_.get();
    cx.clipboard = &platform_.clipboard();
    cx.text = &text_;
    cx.theme = &theme_;
    cx.now = now;
    return cx;
}

void FrameLoop::run_control_invocations(Context& cx) {
    // Bounded so a widget that keeps producing invocations cannot stall the frame.
    for (int taken = 0; taken < 16; ++taken) {
        auto invocation = root_->take_control_invocation();
        if (!invocation) break;
        if (control_invocation_handler_) control_invocation_handler_(*invocation, *root_, cx);
    }
}

void FrameLoop::run_frame() {
    {
        // The mutex pairs with post_theme; swapping at frame start means the whole frame is drawn
        // with one theme.
        std::lock_guard lock(theme_mutex_);
        if (posted_theme_) {
            theme_ = std::move(*posted_theme_);
            posted_theme_.reset();
            relayout_ = true;  // the theme's metrics may differ too
        }
    }
    const auto now = Clock::now();
    Context cx = make_context(now);
    // Local edits reach the document before other processes' changes are pulled, so an editor never has to
    // merge its typing with a collaborator's change by position: it pushes, then replays their patches.
    if (root_->needs_commit()) root_->commit(cx);
    if (document_) document_->on_frame(now);
    root_->on_frame(cx);
    // A second commit sends edits that on_frame made, such as replayed patches, within the same
    // frame.
    if (root_->needs_commit()) root_->commit(cx);
    run_control_invocations(cx);

    const Size size = platform_.logical_size();
    if (root_->take_relayout_request()) relayout_ = true;
    // The layout tree is rebuilt only on request or before the first layout; otherwise the kept
    // tree is recomputed for the current size.
    if (relayout_ || !root_node_) {
        tree_.clear();
        root_node_ = root_->build_layout(tree_);
        relayout_ = false;
    }
    tree_.compute(*root_node_, size);
    root_->apply_layout(tree_, *root_node_, Point{0, 0});

    scene_.clear();
    DrawContext dc{scene_, Rect{0, 0, size.width, size.height}, text_, theme_, Transform{}, now};
    root_->draw(dc);
    while (scene_.open_layers() > 0)
        scene_.pop_layer();  // a widget that forgot a pop must not break the frame

    // A resize, expose or resize() call sets force_present_, which presents even when the hash is
    // unchanged.
    if (force_present_ || !presented_hash_ || *presented_hash_ != scene_.hash()) {
        platform_.present(scene_, theme_.colors.surface);
        presented_hash_ = scene_.hash();
        force_present_ = false;
        ++presents_;
    }
    // After the swap, last_scene_ holds the frame just drawn, which render_image rasterizes, and
    // scene_ holds the older one, cleared next frame.
    std::swap(scene_, last_scene_);
    ++frames_;
    last_frame_ = now;
    // Widgets that still want frames report it through needs_frame, so clearing this flag does not
    // stop them.
    frame_wanted_ = false;
    update_window_services();
}

void FrameLoop::update_window_services() {
    // The title goes to the platform only when it changes.
    if (app_.window_title() != applied_title_) {
        applied_title_ = app_.window_title();
        platform_.set_title(applied_title_);
    }
    platform_.set_pointer_capture(root_->captures_pointer());
    auto kind = root_->text_input_kind();
    // The IME cursor rectangle is sent only while a text input kind is active.
    platform_.set_text_input(kind, kind ? root_->ime_cursor_rect() : std::nullopt);
}

void FrameLoop::request_close() {
    Context cx = make_context(Clock::now());
    // The root may refuse the close; a frame is wanted either way.
    if (root_->close_requested(cx)) quit_ = true;
    frame_wanted_ = true;
}

void FrameLoop::deliver(const Event& event) {
    // Control+Q asks to close the window, as its close button does.
    if (const auto* key = std::get_if<KeyEvent>(&event); key && key->state == KeyState::Pressed &&
                                                         key->mods.primary() && !key->mods.shift &&
                                                         !key->mods.alt && (key->key.is_char('q'))) {
        // Keeping the press's text lets the text input event that follows it be dropped below.
        shortcut_text_ = key->key.text;
        return request_close();
    }
    // The platform reports a key press and then the text it types ("." for Control+., "/" for Alt+/). When
    // the root took the press as a shortcut, that text belongs to the shortcut and must not also be typed.
    if (const auto* typed = std::get_if<TextInputEvent>(&event)) {
        // Only the first text event after a press is compared, because any text event clears the
        // memory; after a handled Control+. leaves ".", a following "." is dropped but a later one
        // is typed.
        const bool of_shortcut = !shortcut_text_.empty() && typed->text == shortcut_text_;
        shortcut_text_.clear();
        if (of_shortcut) return;
    }
    EventContext cx;
    // Assigns a plain Context into the EventContext's base part, then adds the scale.
    static_cast<Context&>(cx) = make_context(Clock::now());
    cx.scale = platform_.scale();
    root_->handle_event(event, cx);
    if (const auto* key = std::get_if<KeyEvent>(&event); key && key->state == KeyState::Pressed) {
        // Only a press the root handled with the primary modifier or Alt keeps its text; every
        // other press clears it.
        shortcut_text_ = cx.handled && (key->mods.primary() || key->mods.alt) ? key->key.text : std::string();
    }
    if (std::holds_alternative<PointerMoveEvent>(event) ||
        std::holds_alternative<PointerButtonEvent>(event)) {
        if (auto p = logical_position(event)) {
            // The cursor shape follows the root's answer at the logical position, falling back to
            // the default shape.
            platform_.set_cursor(root_->cursor_shape(*p).value_or(CursorShape::Default));
        }
    }
    frame_wanted_ = true;
}

// Asks the platform for a new size and forces relayout and a present, as a ResizedEvent does.
void FrameLoop::resize(Size size) {
    platform_.request_size(size);
    relayout_ = true;
    force_present_ = true;
    frame_wanted_ = true;
}

void FrameLoop::handle_platform_event(const PlatformEvent& event) {
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            // A resize forces relayout and a present even when the scene hash is unchanged; an
            // expose forces only the present.
            if constexpr (std::is_same_v<T, Event>) {
                deliver(e);
            } else if constexpr (std::is_same_v<T, ResizedEvent>) {
                relayout_ = true;
                force_present_ = true;
                frame_wanted_ = true;
            } else if constexpr (std::is_same_v<T, ExposedEvent>) {
                force_present_ = true;
                frame_wanted_ = true;
            } else if constexpr (std::is_same_v<T, QuitRequestedEvent>) {
                quit_ = true;
            } else if constexpr (std::is_same_v<T, CloseRequestedEvent>) {
                request_close();
            } else if constexpr (std::is_same_v<T, WakeEvent>) {
                frame_wanted_ = true;
            }
        },
        event);
    // Checked after every platform event, whatever its kind.
    if (root_->take_quit_request()) quit_ = true;
}

bool FrameLoop::frame_due(Clock::time_point now) const {
    // Before the first frame, a frame is always due.
    return !last_frame_ || now >= *last_frame_ + period_;
}

std::optional<Clock::time_point> FrameLoop::next_deadline(Clock::time_point now) const {
    std::optional<Clock::time_point> deadline;
    auto earliest = [&deadline](Clock::time_point t) {
        if (!deadline || t < *deadline) deadline = t;
    };
    // A wanted frame falls due one period after the last frame, or now before any frame; an empty
    // result means nothing is pending.
    if (wants_frame()) earliest(last_frame_ ? *last_frame_ + period_ : now);
    if (document_) {
        if (auto t = document_->next_deadline()) earliest(*t);
    }
    if (automation_) {
        // Ready automation work makes the wait return at once.
        if (automation_->has_ready_work()) earliest(now);
        if (auto t = automation_->deadline()) earliest(*t);
    }
    return deadline;
}

bool FrameLoop::wants_frame() const {
    // Document changes are committed and pulled by a frame, so they want one too.
    return frame_wanted_ || root_->needs_frame() || (document_ && document_->has_pending_changes());
}

bool FrameLoop::is_idle() const {
    // Unsaved document changes keep the loop from counting as idle even when no frame is wanted.
    return !wants_frame() && !(document_ && document_->has_unsaved_changes());
}

void FrameLoop::run() {
    detail::set_wake_target(this);
    // The first frame comes before anything else, so automation never sees a widget that was never laid out.
    if (!last_frame_) run_frame();
    std::vector<PlatformEvent> events;
    while (!quit_) {
        const auto now = Clock::now();
        events.clear();
        platform_.wait_events(next_deadline(now), events);
        for (const auto& e : events) handle_platform_event(e);
        if (quit_) break;
        // Widgets may ask to quit while handling events; this check catches that before a frame
        // runs.
        if (root_->take_quit_request()) break;
        if (automation_) {
            automation_->pump(*this, Clock::now());
            if (automation_->finished()) break;
        }
        const auto after = Clock::now();
        // Events that arrive faster than the period only set flags; the frame waits until it is
        // due.
        if (wants_frame() && frame_due(after)) {
            run_frame();
            // The frame may have settled the loop: answer a waiting "idle" now rather than at its deadline.
            if (automation_) automation_->pump(*this, Clock::now());
            if (automation_ && automation_->finished()) break;
        }
    }
    detail::set_wake_target(nullptr);
}

bool FrameLoop::run_until_idle(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<PlatformEvent> events;
    run_frame();
    while (!is_idle()) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        events.clear();
        auto next = next_deadline(now);
        // The wait never passes the timeout: with a 500 ms timeout and a next deadline 2 s away,
        // it waits until the timeout deadline.
        platform_.wait_events(next && *next < deadline ? next : std::optional(deadline), events);
        for (const auto& e : events) handle_platform_event(e);
        // On quit, returns whether the loop had already settled, instead of waiting longer.
        if (quit_) return is_idle();
        if (wants_frame() && frame_due(Clock::now())) run_frame();
    }
    return true;
}

// -- Accessibility and operations
// ------------------------------------------------------------------------------

std::optional<AccessNode> FrameLoop::accessibility_tree() {
    // Starts from the root's node and merges each descendant's node into it, in pre-order.
    std::optional<AccessNode> tree = root_->accessibility();
    std::vector<Widget*> children;
    collect_children(*root_, children);
    for (Widget* child : children) {
        auto node = child->accessibility();
        if (!node) continue;
        // When the root describes nothing, a placeholder application node labelled with the window
        // title holds the children.
        if (!tree) {
            tree = AccessNode{};
            tree->role = Role::Application;
            tree->label = app_.window_title();
        }
        // A child's node replaces the placeholder the root put at the same id; otherwise it joins at the end.
        if (auto target = node_target(*node)) {
            // The check against the tree's own root keeps a child whose id matches the root from
            // replacing the whole tree.
            if (AccessNode* slot = tree->find(*target); slot && slot != &*tree) {
                *slot = std::move(*node);
                continue;
            }
        }
        tree->children.push_back(std::move(*node));
    }
    return tree;
}

bool FrameLoop::perform_semantic_action(std::string_view target, const SemanticAction& action) {
    Context cx = make_context(Clock::now());
    std::string id(target);
    if (auto tree = accessibility_tree()) {
        // A target that names a node with an action id is resolved to that action id before
        // widgets see it.
        if (const AccessNode* node = tree->find(target); node && node->action_id) id = *node->action_id;
    }
    bool handled = root_->perform_semantic_action(id, action, cx);
    std::vector<Widget*> children;
    collect_children(*root_, children);
    // Descendants are tried in pre-order, stopping at the first that handles the action.
    for (Widget* child : children) {
        if (handled) break;
        handled = child->perform_semantic_action(id, action, cx);
        if (!handled) {
            // A child widget that describes itself without an action id answers plain accessibility actions.
            auto node = child->accessibility();
            // This fallback compares the node's id with the original target, not the resolved id.
            if (node && !node->action_id && node->id && *node->id == target) {
                handled = child->perform_action(access_action_for(action), std::nullopt);
            }
        }
    }
    frame_wanted_ = true;
    return handled;
}

OperationResult FrameLoop::perform_operation(const OperationRequest& request) {
    Context cx = make_context(Clock::now());
    frame_wanted_ = true;
    // Tracked requests go to the root's tracked path; every other mode goes to the plain one.
    if (request.mode == OperationMode::Tracked) return root_->perform_tracked_operation(request, cx);
    return root_->perform_operation(request, cx);
}

std::optional<ProgressAnswer> FrameLoop::operation_progress(std::string_view invocation_id,
                                                            ProgressRequest request) {
    Context cx = make_context(Clock::now());
    frame_wanted_ = true;
    return root_->operation_progress(invocation_id, request, cx);
}

// -- Pixels
// ------------------------------------------------------------------------------------------------------

render::Image FrameLoop::render_image() const {
    // The image is in physical pixels: a logical 800 by 600 window at scale 1.5 gives 1200 by 900.
    const Size size = platform_.logical_size();
    const double scale = platform_.scale();
    return render::rasterize(last_scene_, static_cast<int>(std::lround(size.width * scale)),
                             static_cast<int>(std::lround(size.height * scale)), scale,
                             theme_.colors.surface);
}

bool FrameLoop::write_screenshot(const std::filesystem::path& path) const {
    return render::write_png(render_image(), path);
}

// -- Automation
// --------------------------------------------------------------------------------------------------

void FrameLoop::enable_automation(std::function<void(const std::string&)> write_answer) {
    // Replaces any session already enabled.
    automation_ = std::make_unique<AutomationSession>(std::move(write_answer));
}

void FrameLoop::post_automation_line(std::string line) {
    // Without automation, posted lines are discarded.
    if (!automation_) return;
    automation_->post(std::move(line));
    platform_.wake();
}

void FrameLoop::post_theme(Theme theme) {
    {
        std::lock_guard lock(theme_mutex_);
        posted_theme_ = std::move(theme);
    }
    platform_.wake();
}

void FrameLoop::close_automation_input() {
    if (!automation_) return;
    automation_->close_input();
    platform_.wake();
}

}  // namespace vesk_ui
