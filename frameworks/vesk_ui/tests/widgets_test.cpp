// Stock widgets and theme helpers: context menu, empty state, status bubble, flap, button, colours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vesk_ui/surface.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget/button.h"
#include "vesk_ui/widget/context_menu.h"
#include "vesk_ui/widget/empty_state.h"
#include "vesk_ui/widget/nav_split.h"
#include "vesk_ui/widget/status_bubble.h"

namespace vesk_ui {
namespace {

using namespace std::chrono_literals;

// Builds a pressed event for a named key, with the remaining fields left empty or false.
KeyEvent press(NamedKey key) {
    return KeyEvent{Key::named_key(key), KeyState::Pressed, {}, false};
}

// Takes logical coordinates and multiplies them by the scale (2 by default) into a physical
// position, passing the scale along; the tests then compare against logical rects, e.g. logical
// {5, 5} is sent as {10, 10}.
PointerButtonEvent click_at(Point logical, KeyState state, double scale = 2) {
    return PointerButtonEvent{
        {logical.x * scale, logical.y * scale}, scale, PointerButton::Left, state, 1, {}};
}

class ContextMenuTest : public testing::Test {
  protected:
    // Every test starts with three items, the middle one disabled by the false argument, and the
    // menu already open against the anchor inside the 800 by 600 bounds.
    void SetUp() override {
        menu.push("Increase", "m.increase");
        menu.push("Disabled", "m.disabled", false);
        menu.push("Reset", "m.reset");
        menu.open_anchored(bounds, anchor);
    }
    void send(const Event& e) {
        // Resetting the context makes cx.handled report only on this one event.
        cx = EventContext{};
        menu.handle_event(e, cx);
    }
    const Rect bounds{0, 0, 800, 600};
    const Rect anchor{100, 300, 500, 310};
    ContextMenu menu{"test.menu"};
    EventContext cx;
};

TEST_F(ContextMenuTest, OpensBelowTheAnchorInsideTheBoundsAndFlipsAboveWhenNeeded) {
    ASSERT_TRUE(menu.is_open());
    EXPECT_GE(menu.rect().y0, anchor.y1);
    EXPECT_GE(menu.rect().x0, bounds.x0);
    EXPECT_LE(menu.rect().x1, bounds.x1);
    // Items stack with no gap, each one starting where the previous ends, and an index past the
    // last item has no rect.
    const auto first = menu.item_rect(0);
    const auto second = menu.item_rect(1);
    ASSERT_TRUE(first && second);
    EXPECT_DOUBLE_EQ(second->y0, first->y1);
    EXPECT_FALSE(menu.item_rect(3).has_value());

    // This anchor ends 10 units above the bottom of the bounds, too little for the menu, so it
    // flips to sit above the anchor.
    menu.reanchor(bounds, Rect{100, 580, 500, 590});
    EXPECT_LE(menu.rect().y1, 580) << "no room below: opens above the anchor";
}

TEST_F(ContextMenuTest, ArrowsSkipDisabledItemsAndWrapEnterChooses) {
    // Focus starts on item 0. Down skips the disabled item 1 and wraps from 2 back to 0, Up wraps
    // from 0 to 2, and Home and End reach the first and last enabled items. Enter closes the menu
    // and records its choice, which take_clicked returns once and then clears.
    menu.focus_first_action();
    EXPECT_EQ(menu.focused_item(), 0u);
    send(press(NamedKey::ArrowDown));
    EXPECT_TRUE(cx.handled);
    EXPECT_EQ(menu.focused_item(), 2u) << "the disabled item is skipped";
    send(press(NamedKey::ArrowDown));
    EXPECT_EQ(menu.focused_item(), 0u) << "wraps to the top";
    send(press(NamedKey::ArrowUp));
    EXPECT_EQ(menu.focused_item(), 2u) << "wraps to the bottom";
    send(press(NamedKey::Home));
    EXPECT_EQ(menu.focused_item(), 0u);
    send(press(NamedKey::End));
    EXPECT_EQ(menu.focused_item(), 2u);
    send(press(NamedKey::Enter));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(menu.take_clicked(), 2u);
    EXPECT_FALSE(menu.take_clicked().has_value()) << "taken once";
}

TEST_F(ContextMenuTest, EscapeDismissesWithoutChoosing) {
    menu.focus_first_action();
    // Escape is consumed and closes the menu without a choice; once the menu is closed, even Enter
    // leaves cx.handled false.
    send(press(NamedKey::Escape));
    EXPECT_TRUE(cx.handled);
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(menu.take_clicked().has_value());
    send(press(NamedKey::Enter));
    EXPECT_FALSE(cx.handled) << "a closed menu takes no keys";
}

TEST_F(ContextMenuTest, PointerChoosesEnabledItemsAndAPressOutsideDismisses) {
    const Point disabled = menu.item_rect(1)->center();
    // Moves are sent in physical coordinates, doubled for scale 2. A press over the disabled item
    // neither chooses nor closes; hovering an enabled item moves the focus, and the press itself,
    // not the release, chooses.
    send(PointerMoveEvent{{disabled.x * 2, disabled.y * 2}, 2, {}});
    send(click_at(disabled, KeyState::Pressed));
    EXPECT_TRUE(menu.is_open()) << "a disabled item cannot be chosen";

    const Point reset = menu.item_rect(2)->center();
    send(PointerMoveEvent{{reset.x * 2, reset.y * 2}, 2, {}});
    EXPECT_EQ(menu.focused_item(), 2u) << "hover moves the focus";
    send(click_at(reset, KeyState::Pressed));
    EXPECT_TRUE(cx.handled);
    EXPECT_EQ(menu.take_clicked(), 2u);

    menu.open_anchored(bounds, anchor);
    // A press outside the open menu is consumed and dismisses it without a choice.
    send(click_at({5, 5}, KeyState::Pressed));
    EXPECT_TRUE(cx.handled);
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(menu.take_clicked().has_value());
}

TEST_F(ContextMenuTest, AccessibilityListsItemsAndSemanticActionsClickThem) {
    // The node carries the menu role and id, with one child per item in order holding its action
    // id, its logical rect and its disabled flag.
    auto node = menu.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, Role::Menu);
    EXPECT_EQ(node->id, "test.menu");
    ASSERT_EQ(node->children.size(), 3u);
    EXPECT_EQ(node->children[2].action_id, "m.reset");
    EXPECT_EQ(node->children[2].bounds, menu.item_rect(2));
    EXPECT_TRUE(node->children[1].disabled);
    const auto bindings = menu.control_action_bindings();
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[0].action_id, "m.increase");

    Context context;
    // Focus is refused, while activate chooses the item and closes the menu, hence the reopen
    // before the index-based default action on item 0.
    EXPECT_FALSE(menu.perform_semantic_action("m.reset", SemanticAction::focus(), context));
    EXPECT_TRUE(menu.perform_semantic_action("m.reset", SemanticAction::activate(), context));
    EXPECT_EQ(menu.take_clicked(), 2u);
    menu.open_anchored(bounds, anchor);
    EXPECT_TRUE(menu.perform_action(AccessAction::Default, 0));
    EXPECT_EQ(menu.take_clicked(), 0u);
    EXPECT_FALSE(menu.accessibility().has_value()) << "a closed menu has no node";
}

TEST(EmptyStateTest, ClickOnTheActionAndEnterActivateIt) {
    EmptyState placeholder("No connection yet", "Connect to a database.", "New connection",
                           "db.new-connection", 56);
    // The placeholder takes up the window below 38 units, and its action rect lies inside that
    // area.
    placeholder.set_rect({0, 38, 800, 600});
    const Rect action = placeholder.action_rect();
    EXPECT_TRUE(Rect({0, 38, 800, 600}).contains(action.center()));

    EventContext cx;
    // A press and release at {5, 50}, away from the action, are not consumed.
    placeholder.handle_event(click_at({5, 50}, KeyState::Pressed), cx);
    placeholder.handle_event(click_at({5, 50}, KeyState::Released), cx);
    EXPECT_FALSE(placeholder.activated()) << "a click elsewhere does nothing";
    EXPECT_FALSE(cx.handled);

    // Like a button, the press alone arms and the release over the action activates;
    // take_activated reports true once and then clears.
    placeholder.handle_event(click_at(action.center(), KeyState::Pressed), cx);
    EXPECT_FALSE(placeholder.activated()) << "activation happens on release, like a button";
    placeholder.handle_event(click_at(action.center(), KeyState::Released), cx);
    EXPECT_TRUE(cx.handled);
    EXPECT_TRUE(placeholder.take_activated());
    EXPECT_FALSE(placeholder.take_activated());

    // Enter activates while the placeholder has focus; after set_focus(false) it is ignored.
    cx = {};
    placeholder.handle_event(press(NamedKey::Enter), cx);
    EXPECT_TRUE(cx.handled);
    EXPECT_TRUE(placeholder.take_activated());
    placeholder.set_focus(false);
    cx = {};
    placeholder.handle_event(press(NamedKey::Enter), cx);
    EXPECT_FALSE(placeholder.activated()) << "Enter needs focus";

    auto node = placeholder.accessibility();
    // The node's label is the title, and its single child carries the action's id; a semantic
    // action naming another id returns false.
    ASSERT_TRUE(node && node->children.size() == 1);
    EXPECT_EQ(node->label, "No connection yet");
    EXPECT_EQ(node->children[0].action_id, "db.new-connection");
    Context context;
    EXPECT_TRUE(
        placeholder.perform_semantic_action("db.new-connection", SemanticAction::activate(), context));
    EXPECT_TRUE(placeholder.take_activated());
    EXPECT_FALSE(placeholder.perform_semantic_action("db.other", SemanticAction::activate(), context));
    EXPECT_EQ(placeholder.cursor_shape(action.center()), CursorShape::Pointer);
}

TEST(StatusBubbleTest, FadesAfterItsVisibleTimeAndStaysWhileHovered) {
    // t0 is an arbitrary non-zero instant, and 1900ms is how long the bubble stays fully shown.
    const auto t0 = Clock::time_point{} + 100s;
    StatusBubble bubble(1900ms);
    EXPECT_EQ(bubble.alpha(t0), 0) << "never poked: hidden";
    EXPECT_FALSE(bubble.needs_frame(t0));

    // Trace after a poke at t0: alpha starts near 0, is 1 by 500 ms, is partly faded at 2025 ms
    // and is 0 by 2200 ms. needs_frame stays true while a change is still ahead and turns false
    // once the bubble is hidden.
    bubble.poke(t0);
    EXPECT_LT(bubble.alpha(t0), 0.01) << "fades in";
    EXPECT_TRUE(bubble.needs_frame(t0));
    EXPECT_DOUBLE_EQ(bubble.alpha(t0 + 500ms), 1.0);
    EXPECT_TRUE(bubble.needs_frame(t0 + 500ms)) << "a fade is still ahead";
    const double fading = bubble.alpha(t0 + 1900ms + 125ms);
    EXPECT_GT(fading, 0.3);
    EXPECT_LT(fading, 0.7);
    EXPECT_EQ(bubble.alpha(t0 + 2200ms), 0);
    EXPECT_FALSE(bubble.needs_frame(t0 + 2200ms)) << "done: no more frames";

    // Hover keeps it up past its time; leaving lets it linger, then fade.
    bubble.poke(t0 + 3s);
    // While hovered, alpha stays at 1 and needs no frames; after leaving at 10 s it is still 1 at
    // +300 ms and gone by +860 ms.
    bubble.set_hover(true, t0 + 3500ms);
    EXPECT_DOUBLE_EQ(bubble.alpha(t0 + 10s), 1.0);
    EXPECT_FALSE(bubble.needs_frame(t0 + 10s)) << "pinned and steady";
    bubble.set_hover(false, t0 + 10s);
    EXPECT_DOUBLE_EQ(bubble.alpha(t0 + 10s + 300ms), 1.0);
    EXPECT_EQ(bubble.alpha(t0 + 10s + 860ms), 0);

    // Hovering a hidden bubble brings it back.
    bubble.set_hover(true, t0 + 20s);
    EXPECT_DOUBLE_EQ(bubble.alpha(t0 + 21s), 1.0);
}

TEST(StatusBubbleTest, PillFitsItsTextAndDrawsIt) {
    TextRenderer text;
    // The pill is wider than its text at 11.5, so draw_pill records the run without eliding it.
    const Size pill = status_bubble::pill_size(text, "SQLite sample  ·  ready", 11.5);
    EXPECT_GT(pill.width, text.measure("SQLite sample  ·  ready", 11.5).width);
    Scene scene;
    status_bubble::draw_pill(scene, text, Theme::light(), Rect::from_origin_size({10, 10}, pill),
                             "SQLite sample  ·  ready");
    ASSERT_NE(scene.find_text("SQLite sample  ·  ready"), nullptr);
    EXPECT_FALSE(scene.find_text("SQLite sample  ·  ready")->shaped->is_elided());
}

TEST(FlapStateTest, RevealAndSlideMapProgressFromHiddenToShown) {
    struct Case {
        double progress, reveal, slide;
    };
    // Progress is clamped to [0, 1]; at 0.5, reveal is 0.5 while slide is already 0.75, so slide
    // runs ahead of reveal.
    for (const Case& c :
         std::vector<Case>{{0, 0, 0}, {1, 1, 1}, {-0.5, 0, 0}, {1.5, 1, 1}, {0.5, 0.5, 0.75}}) {
        const FlapState flap{c.progress};
        EXPECT_DOUBLE_EQ(flap.reveal(), c.reveal) << c.progress;
        EXPECT_DOUBLE_EQ(flap.slide(), c.slide) << c.progress;
    }
    double last_reveal = -1, last_slide = -1;
    // The 101 steps check that both curves never decrease; starting the last values at -1 lets
    // step 0 pass.
    for (int i = 0; i <= 100; ++i) {
        const FlapState flap{i / 100.0};
        EXPECT_GE(flap.reveal(), last_reveal);
        EXPECT_GE(flap.slide(), last_slide);
        last_reveal = flap.reveal();
        last_slide = flap.slide();
    }
}

TEST(ButtonTest, TonesFillDifferentlyAndLabelsReadOnTheirFill) {
    TextRenderer text;
    const Theme theme = Theme::light();
    for (ButtonTone tone : {ButtonTone::Primary, ButtonTone::Neutral, ButtonTone::Destructive}) {
        Scene scene;
        // The first recorded command must be the rounded fill in Button::fill's colour, and the
        // label must differ from it by more than 0.35 in luminance and start more than 20 units
        // right of the button's left edge.
        Button::paint(scene, text, theme, {10, 10, 110, 42}, "Run", tone, ButtonState::Normal, 6, 12);
        const auto* fill = std::get_if<cmd::FillRoundedRect>(&scene.commands().front());
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->color, Button::fill(theme, tone, ButtonState::Normal));
        const cmd::Text* label = scene.find_text("Run");
        ASSERT_NE(label, nullptr);
        const double contrast = std::abs(paint::luminance(label->color) - paint::luminance(fill->color));
        EXPECT_GT(contrast, 0.35) << "label must stand out from its fill";
        EXPECT_GT(label->origin.x, 10 + 20) << "label is centred";
        EXPECT_NE(Button::fill(theme, tone, ButtonState::Hovered), fill->color);
    }
    // Primary maps straight to the theme's primary and primary_hover colours, and Destructive to
    // accent_4.
    EXPECT_EQ(Button::fill(theme, ButtonTone::Primary, ButtonState::Normal), theme.colors.primary);
    EXPECT_EQ(Button::fill(theme, ButtonTone::Primary, ButtonState::Hovered), theme.colors.primary_hover);
    EXPECT_EQ(Button::fill(theme, ButtonTone::Destructive, ButtonState::Normal), theme.colors.accent_4);
}

TEST(ThemeTest, ColourHelpersFollowTheirRounding) {
    const Color c = paint::with_alpha(Color::hex(0x336699), 128);
    EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 0x33 / 255.0f);
    // mix rounds half away from zero per 8-bit channel and is opaque.
    const Color m = paint::mix(Color::rgb8(0, 10, 255), Color::rgb8(1, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(m.r * 255, 1);  // 0.5 rounds up
    EXPECT_FLOAT_EQ(m.g * 255, 5);
    EXPECT_FLOAT_EQ(m.b * 255, 128);  // 127.5 rounds up
    EXPECT_FLOAT_EQ(m.a, 1);
    EXPECT_EQ(paint::mix(Color::black(), Color::white(), 7.0f), Color::white()) << "t is clamped";

    // on_surface picks dark text on white and white text on the light primary; edge_on darkens a
    // light surface and lightens a dark one.
    EXPECT_EQ(Colors::on_surface(Color::white()).text, Color::hex(0x1d2127));
    EXPECT_EQ(Colors::on_surface(Theme::light().colors.primary).text, Color::white());
    EXPECT_LT(paint::luminance(surface::edge_on(Color::white())), paint::luminance(Color::white()));
    EXPECT_GT(paint::luminance(surface::edge_on(Color::black())), paint::luminance(Color::black()));
}

TEST(ThemeTest, DarkWhenTheEnvironmentAsksForIt) {
    struct Case {
        const char* vesk;
        const char* gtk;
        ThemeMode mode;
    };
    const std::vector<Case> cases = {{nullptr, nullptr, ThemeMode::Light},
                                     {"dark", nullptr, ThemeMode::Dark},
                                     {"light", "Adwaita:dark", ThemeMode::Light},
                                     {nullptr, "Adwaita:dark", ThemeMode::Dark},
                                     {nullptr, "Adwaita", ThemeMode::Light}};
    for (const auto& c : cases) {
        // VESK_UI_THEME wins when set, so "light" overrides a dark GTK_THEME; without it, the
        // GTK_THEME ":dark" variant selects dark, and with neither set the theme is light.
        c.vesk ? setenv("VESK_UI_THEME", c.vesk, 1) : unsetenv("VESK_UI_THEME");
        c.gtk ? setenv("GTK_THEME", c.gtk, 1) : unsetenv("GTK_THEME");
        EXPECT_EQ(Theme::from_environment().mode, c.mode)
            << (c.vesk ? c.vesk : "-") << " " << (c.gtk ? c.gtk : "-");
    }
    // Both variables are unset so later tests start from a clean environment.
    unsetenv("VESK_UI_THEME");
    unsetenv("GTK_THEME");
    EXPECT_NE(Theme::light().colors.surface, Theme::dark().colors.surface);
    EXPECT_LT(paint::luminance(Theme::dark().colors.surface),
              paint::luminance(Theme::light().colors.surface));
}

}  // namespace
}  // namespace vesk_ui
