// Shared helpers of the editing widget tests: a context with a real Pango renderer and a memory clipboard,
// event shorthands, and a text form of text plus selection ("ab|c", "^ab|c").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "vesk_ui/clipboard.h"
#include "vesk_ui/edit/edit_buffer.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget.h"

namespace vesk_ui::edit_test {

/// A typed text or a pressed key.
struct Typed {
    std::string text;
};
struct Press {
    Key key;
    Modifiers mods;
};
using Step = std::variant<Typed, Press>;

inline Step T(std::string text) {
    return Typed{std::move(text)};
}
inline Step K(NamedKey key, Modifiers mods = {}) {
    return Press{Key::named_key(key), mods};
}
inline Step C(char c, Modifiers mods) {
    return Press{Key::character(std::string(1, c)), mods};
}
inline constexpr Modifiers kShift{false, true, false, false};
inline constexpr Modifiers kCtrl{true, false, false, false};
inline constexpr Modifiers kCtrlShift{true, true, false, false};

/// Text with '|' at the caret and, for a selection, '^' at the anchor.
inline std::string show(const std::string& text, const edit::Selection& s) {
    std::string out = text;
    if (s.empty()) return out.insert(s.caret, "|");
    if (s.caret > s.anchor) {
        out.insert(s.caret, "|");
        out.insert(s.anchor, "^");
    } else {
        out.insert(s.anchor, "^");
        out.insert(s.caret, "|");
    }
    return out;
}

/// Splits "ab|c" (or "^ab|c") into the text and its selection.
inline std::pair<std::string, edit::Selection> parse(std::string marked) {
    std::size_t anchor = std::string::npos;
    std::size_t caret = std::string::npos;
    std::string text;
    for (char c : marked) {
        if (c == '|') {
            caret = text.size();
        } else if (c == '^') {
            anchor = text.size();
        } else {
            text += c;
        }
    }
    if (caret == std::string::npos) caret = text.size();
    if (anchor == std::string::npos) anchor = caret;
    return {text, {anchor, caret}};
}

/// Renderer, theme and clipboard for driving widgets as the frame loop would.
struct EditFixture : ::testing::Test {
    TextRenderer renderer;
    Theme theme = Theme::light();
    MemoryClipboard clipboard;

    EventContext context() {
        EventContext cx;
        cx.clipboard = &clipboard;
        cx.text = &renderer;
        cx.theme = &theme;
        return cx;
    }
    /// Delivers one step; returns whether the widget consumed it.
    bool send(Widget& widget, const Step& step) {
        EventContext cx = context();
        if (const auto* typed = std::get_if<Typed>(&step)) {
            widget.handle_event(TextInputEvent{typed->text}, cx);
        } else {
            const auto& press = std::get<Press>(step);
            widget.handle_event(KeyEvent{press.key, KeyState::Pressed, press.mods, false}, cx);
        }
        return cx.handled;
    }
    bool send(Widget& widget, const Event& event) {
        EventContext cx = context();
        widget.handle_event(event, cx);
        return cx.handled;
    }
    void click(Widget& widget, Point p, int clicks = 1, Modifiers mods = {}) {
        send(widget, PointerButtonEvent{p, 1, PointerButton::Left, KeyState::Pressed, clicks, mods});
        send(widget, PointerButtonEvent{p, 1, PointerButton::Left, KeyState::Released, clicks, mods});
    }
    Scene draw(Widget& widget, Rect rect) {
        Scene scene;
        DrawContext dc{scene, rect, renderer, theme};
        widget.draw(dc);
        return scene;
    }
};

}  // namespace vesk_ui::edit_test
