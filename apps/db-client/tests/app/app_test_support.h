#pragma once
// A headless workspace for the shell tests: the real root widget inside the framework's frame loop on a
// headless platform, with the real Pango text renderer and an in-memory workspace document. Events are built
// in logical pixels and delivered in physical pixels with the platform's scale, as a window would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/db_client_app.h"
#include "app/launch.h"
#include "document/doc.h"
#include "vesk_ui/app.h"
#include "vesk_ui/frame_loop.h"
#include "vesk_ui/persist.h"

namespace db_client::testing {

/// An environment made of a fixed map; records every name the code asked for, in order.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;

    EnvironmentLookup lookup() {
        return [this](std::string_view name) -> std::optional<std::string> {
            asked.emplace_back(name);
            auto it = values.find(std::string(name));
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    }
};

/// The sample workspace as the root factory builds it without flags.
inline std::unique_ptr<DbClientApp> sample_root() {
    FakeEnvironment environment;
    return build_preview_root(environment.lookup());
}

/// One window: the frame loop, its headless platform and the root widget it owns.
class Window {
  public:
    explicit Window(std::unique_ptr<DbClientApp> root, vesk_ui::Size size = {1280, 800}, double scale = 1)
        : platform_(size, scale), app_(root.get()) {
        auto workspace = std::make_unique<vesk_ui::persist::Workspace>(doc::genesis_change());
        workspace_ = workspace.get();
        loop_ = std::make_unique<vesk_ui::FrameLoop>(platform_, std::move(root), framework_app_,
                                                     vesk_ui::Theme::light(), std::move(workspace));
        frame();
    }

    /// A window on a workspace document of the test's own (e.g. one that reports a server's state).
    Window(std::unique_ptr<DbClientApp> root, std::unique_ptr<vesk_ui::WorkspaceDocument> document,
           vesk_ui::Size size = {1280, 800})
        : platform_(size, 1), app_(root.get()) {
        loop_ = std::make_unique<vesk_ui::FrameLoop>(platform_, std::move(root), framework_app_,
                                                     vesk_ui::Theme::light(), std::move(document));
        frame();
    }

    /// Stops a query a failed test left running, so the worker can be joined.
    ~Window() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (app_->sessions.worker.pending() != 0 && std::chrono::steady_clock::now() < deadline) {
            if (app_->sessions.running_query && !app_->sessions.cancelling_query)
                app_->sessions.cancel_running();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            app_->sessions.pump_replies();
        }
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    DbClientApp& app() { return *app_; }
    vesk_ui::FrameLoop& loop() { return *loop_; }
    /// The CRDT document of the default in-memory workspace (not of a document the test handed in).
    crdt::Document& document() {
        EXPECT_NE(workspace_, nullptr) << "the window runs on a document of the test's own";
        return workspace_->document();
    }
    const vesk_ui::Theme& theme() const { return loop_->theme(); }
    const vesk_ui::Scene& scene() const { return loop_->last_scene(); }
    double scale() const { return platform_.scale(); }

    /// One frame as the loop runs it: hook, layout, draw.
    void frame() { loop_->run_frame(); }
    /// The text on the window's clipboard.
    std::optional<std::string> clipboard_text() { return platform_.clipboard().text(); }
    /// What the window asks the platform for: the kind of text input the focused widget takes.
    std::optional<vesk_ui::TextInputKind> text_input_kind() const { return platform_.text_input_kind(); }

    /// Frames until the worker has answered every request (or five seconds pass).
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        frame();
        while (app_->sessions.worker.pending() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        frame();
        ASSERT_EQ(app_->sessions.worker.pending(), 0u) << "the worker answered in time";
    }

    /// Frames with a large time step until the sidebar animation rests.
    void finish_animation() {
        for (int i = 0; i < 100 && app_->needs_frame(); ++i) {
            app_->last_layout_instant -= std::chrono::seconds(1);
            frame();
        }
    }

    /// A new window size; the next frame lays out for it.
    void resize(vesk_ui::Size size) {
        loop_->resize(size);
        frame();
    }

    void deliver(const vesk_ui::Event& event) { loop_->deliver(event); }

    void move(vesk_ui::Point p) { deliver(vesk_ui::PointerMoveEvent{physical(p), scale(), {}}); }

    void button(vesk_ui::Point p, vesk_ui::KeyState state,
                vesk_ui::PointerButton which = vesk_ui::PointerButton::Left) {
        vesk_ui::PointerButtonEvent event;
        event.position = physical(p);
        event.scale = scale();
        event.button = which;
        event.state = state;
        deliver(event);
    }

    /// Moves there, presses and releases, then runs a frame.
    void click(vesk_ui::Point p, vesk_ui::PointerButton which = vesk_ui::PointerButton::Left) {
        move(p);
        button(p, vesk_ui::KeyState::Pressed, which);
        button(p, vesk_ui::KeyState::Released, which);
        frame();
    }

    void click(const vesk_ui::Rect& r) { click(centre(r)); }

    void wheel(vesk_ui::Point p, double dy, vesk_ui::Modifiers mods = {}) {
        move(p);
        vesk_ui::WheelEvent event;
        event.position = physical(p);
        event.scale = scale();
        event.dy = dy;
        event.mods = mods;
        deliver(event);
        frame();
    }

    /// Presses and releases a key, then runs a frame.
    void key(vesk_ui::Key key, vesk_ui::Modifiers mods = {}) {
        deliver(vesk_ui::KeyEvent{key, vesk_ui::KeyState::Pressed, mods, false});
        deliver(vesk_ui::KeyEvent{key, vesk_ui::KeyState::Released, mods, false});
        frame();
    }
    void key(vesk_ui::NamedKey named, vesk_ui::Modifiers mods = {}) {
        key(vesk_ui::Key::named_key(named), mods);
    }

    void type(std::string text) {
        deliver(vesk_ui::TextInputEvent{std::move(text)});
        frame();
    }

    std::optional<vesk_ui::AccessNode> tree() { return loop_->accessibility_tree(); }

    bool act(std::string_view target,
             vesk_ui::SemanticActionKind kind = vesk_ui::SemanticActionKind::Activate,
             std::string value = {}) {
        vesk_ui::SemanticAction action;
        action.kind = kind;
        action.value = std::move(value);
        const bool handled = loop_->perform_semantic_action(target, action);
        frame();
        return handled;
    }

    /// Puts `text` into the editor the way a collaborator or automation would (through the document).
    void set_editor_text(const std::string& text) {
        ASSERT_TRUE(act("db.editor.sql", vesk_ui::SemanticActionKind::SetValue, text));
    }

    static vesk_ui::Point centre(const vesk_ui::Rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

  private:
    vesk_ui::Point physical(vesk_ui::Point p) const { return {p.x * scale(), p.y * scale()}; }

    vesk_ui::HeadlessPlatform platform_;
    vesk_ui::App framework_app_;
    vesk_ui::persist::Workspace* workspace_ = nullptr;
    DbClientApp* app_ = nullptr;
    std::unique_ptr<vesk_ui::FrameLoop> loop_;
};

inline vesk_ui::Modifiers ctrl() {
    vesk_ui::Modifiers m;
    m.ctrl = true;
    return m;
}

inline vesk_ui::Modifiers super() {
    vesk_ui::Modifiers m;
    m.super = true;
    return m;
}

/// The node with `id` (its id or action id) in the root's accessibility tree as it stands now, which shows
/// only the topmost layer while one is open.
inline std::optional<vesk_ui::AccessNode> shown_node(DbClientApp& app, std::string_view id) {
    const std::optional<vesk_ui::AccessNode> tree = app.accessibility();
    if (!tree) return std::nullopt;
    if (const vesk_ui::AccessNode* found = tree->find(id)) return *found;
    return std::nullopt;
}

/// The bounds of the node with `id` as the tree shows it now; empty when it is not shown or has none.
inline vesk_ui::Rect shown_bounds(DbClientApp& app, std::string_view id) {
    const std::optional<vesk_ui::AccessNode> found = shown_node(app, id);
    return found && found->bounds ? *found->bounds : vesk_ui::Rect{};
}

/// True while the tree shows a node with `id`.
inline bool shows(DbClientApp& app, std::string_view id) {
    return shown_node(app, id).has_value();
}

/// True while the confirmation card is the top layer.
inline bool card_shown(DbClientApp& app) {
    return shows(app, "db.confirm");
}

/// The statement the confirmation card shows, nullopt while it is not the top layer.
inline std::optional<std::string> card_statement(DbClientApp& app) {
    const std::optional<vesk_ui::AccessNode> statement = shown_node(app, "db.confirm.statement");
    if (!statement) return std::nullopt;
    return statement->value.value_or(std::string());
}

/// True while the confirmation card's button `id` ("db.confirm.run", "db.confirm.cancel") has the keyboard.
inline bool card_button_focused(DbClientApp& app, std::string_view id) {
    const std::optional<vesk_ui::AccessNode> button = shown_node(app, id);
    return button && button->focused;
}

/// The text runs of a scene, in recording order.
inline std::vector<const vesk_ui::cmd::Text*> texts_of(const vesk_ui::Scene& scene) {
    std::vector<const vesk_ui::cmd::Text*> out;
    for (const auto& command : scene.commands()) {
        if (const auto* text = std::get_if<vesk_ui::cmd::Text>(&command)) out.push_back(text);
    }
    return out;
}

/// The first text run that starts with `prefix`.
inline const vesk_ui::cmd::Text* text_starting_with(const vesk_ui::Scene& scene, std::string_view prefix) {
    for (const auto* text : texts_of(scene)) {
        if (text->text.starts_with(prefix)) return text;
    }
    return nullptr;
}

/// Waits until the worker runs the current query, so that a cancel can reach it.
inline void wait_until_cancellable(DbClientApp& app) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(app.sessions.running_query.has_value());
}

/// A statement that keeps SQLite busy until it is interrupted (it reads only, but WITH asks to confirm).
inline constexpr const char* kEndlessQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

}  // namespace db_client::testing
