// The connection dialog: opening, engines and ports, the saved record, focus order, presses on and off the
// card, keys, drawing and its semantic actions.
#include "views/connection_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/uuid.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {
namespace {

using vesk_ui::KeyState;
using vesk_ui::NamedKey;

// Every default frame is laid out in this window, and DrawsTheCardForEachEngine centres the card
// in it, for example x0 = (1280 - 460) / 2 = 410.
const vesk_ui::Rect kWindow{0, 0, 1280, 800};

/// A dialog that has been laid out and drawn once, so its rectangles exist.
class DialogTest : public ::testing::Test {
  protected:
    // The constructor opens a fresh form and draws it once, so field_rects, card_rect, save_rect
    // and the other rectangles hold real values before any test computes a press point from them.
    DialogTest() : theme_(vesk_ui::Theme::light()) {
        dialog.open_new();
        draw();
    }

    // Redraws in the default window; press calls it after each event so rectangles follow changes
    // such as an engine switch.
    void draw() { draw_in(kWindow); }

    /// Lays the dialog out in `window` and draws it, as a frame does.
    void draw_in(const vesk_ui::Rect& window) {
        // The scene is cleared first so find_text only sees this frame; otherwise a label from an
        // earlier frame, such as Host before a switch to SQLite, would still be found.
        scene.clear();
        // The steps run in the same order every time: metrics from the theme, layout in the
        // window, then drawing through a DrawContext over this test's scene, text renderer and
        // theme.
        dialog.update_metrics(theme_);
        dialog.layout(window);
        vesk_ui::DrawContext dc{scene, window, text_, theme_};
        dialog.draw(dc, window);
    }

    // Sends the press in device pixels: the logical point is doubled and the scale is set to 2, so
    // logical (410, 200) arrives as (820, 400). Tests aim at logical rectangles, so they rely on
    // the dialog dividing by the scale.
    std::optional<ConnectionRecord> press(vesk_ui::Point p) {
        vesk_ui::EventContext cx;
        vesk_ui::PointerButtonEvent event;
        event.position = {p.x * 2, p.y * 2};
        event.scale = 2;
        auto record = dialog.handle_event(event, cx);
        // Every press must be handled, including one outside the card, which PressesOnTheCard uses
        // to close the dialog.
        EXPECT_TRUE(cx.handled);
        draw();
        return record;
    }

    // Sends a pressed named key with optional modifiers and expects it handled. Unlike press it
    // does not redraw, so tests that need fresh rectangles after open_new call draw themselves.
    std::optional<ConnectionRecord> key(NamedKey named, vesk_ui::Modifiers mods = {}) {
        vesk_ui::EventContext cx;
        auto record = dialog.handle_event(
            vesk_ui::KeyEvent{vesk_ui::Key::named_key(named), KeyState::Pressed, mods}, cx);
        EXPECT_TRUE(cx.handled);
        return record;
    }

    // Text input goes to whichever field holds focus; whether it was handled is not checked.
    void type(const std::string& text) {
        vesk_ui::EventContext cx;
        dialog.handle_event(vesk_ui::TextInputEvent{text}, cx);
    }

    // Finds a field's rectangle from the last draw. A field the current engine does not show
    // records a failure and yields an empty Rect instead of stopping the test.
    vesk_ui::Rect field_rect(FieldId field) const {
        for (const auto& [id, rect] : dialog.field_rects) {
            if (id == field) return rect;
        }
        ADD_FAILURE() << "field not drawn";
        return {};
    }

    // Midpoint of a rectangle, used as a press point that lies well inside a control.
    static vesk_ui::Point centre(const vesk_ui::Rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

    ConnectionDialog dialog;
    vesk_ui::Scene scene;
    vesk_ui::TextRenderer text_;
    vesk_ui::Theme theme_;
};

TEST_F(DialogTest, OpensOnAFreshPostgresForm) {
    EXPECT_TRUE(dialog.open);
    EXPECT_EQ(dialog.engine, Engine::Postgres);
    EXPECT_EQ(dialog.focused, std::optional(FieldId::Name));
    // value_or(false) treats an input that reports no focus state at all as unfocused.
    EXPECT_TRUE(dialog.input(FieldId::Name).focus().value_or(false));
    EXPECT_EQ(dialog.input(FieldId::Name).text(), "New connection");
    EXPECT_EQ(dialog.input(FieldId::Host).text(), "localhost");
    EXPECT_EQ(dialog.input(FieldId::Port).text(), "5432");
    // Every field except Name, Host and Port starts empty.
    for (FieldId field : {FieldId::Database, FieldId::User, FieldId::Password, FieldId::FilePath}) {
        EXPECT_EQ(dialog.input(field).text(), "");
    }
    // Reopening resets whatever the last form held.
    dialog.set_engine(Engine::Sqlite);
    // Dirties the form (engine and User) and closes it; close drops field focus, and open_new must
    // restore Postgres and empty fields.
    dialog.input(FieldId::User).set_text("someone");
    dialog.close();
    EXPECT_EQ(dialog.focused, std::nullopt);
    dialog.open_new();
    EXPECT_EQ(dialog.engine, Engine::Postgres);
    EXPECT_EQ(dialog.input(FieldId::User).text(), "");
}

// A switch writes the engine's default port only into an empty Port field: "5432" survives a
// switch to MySQL, while an empty field becomes 3306 for MySQL and 5432 for Postgres.
TEST_F(DialogTest, EngineSwitchFillsOnlyAnEmptyPortAndKeepsFocusVisible) {
    dialog.set_engine(Engine::Mysql);
    EXPECT_EQ(dialog.input(FieldId::Port).text(), "5432") << "a filled port keeps its text";
    dialog.input(FieldId::Port).set_text("");
    dialog.set_engine(Engine::Mysql);
    EXPECT_EQ(dialog.input(FieldId::Port).text(), "3306");
    dialog.input(FieldId::Port).set_text("");
    dialog.set_engine(Engine::Postgres);
    EXPECT_EQ(dialog.input(FieldId::Port).text(), "5432");

    // Focus on a field the new engine hides falls back to Name (Host under SQLite, FilePath under
    // MySQL). User exists for both server engines, so it keeps focus.
    dialog.set_focus(FieldId::Host);
    dialog.set_engine(Engine::Sqlite);
    EXPECT_EQ(dialog.focused, std::optional(FieldId::Name));
    dialog.set_focus(FieldId::FilePath);
    dialog.set_engine(Engine::Mysql);
    EXPECT_EQ(dialog.focused, std::optional(FieldId::Name));
    dialog.set_focus(FieldId::User);
    dialog.set_engine(Engine::Postgres);
    EXPECT_EQ(dialog.focused, std::optional(FieldId::User));
}

// parse_port accepts one optional leading plus followed by digits, leading zeros included, in the
// range 1 to 65535. Zero, out-of-range values, a lone or doubled plus, a minus, trailing letters,
// a leading space and a twenty-digit number all give nullopt. Empty text gives the engine's
// default (5432 or 3306), and SQLite gives 0 whatever the text.
TEST(ConnectionDialogPort, ParsesANumberFrom1To65535) {
    struct Case {
        const char* text;
        Engine engine;
        std::optional<std::uint16_t> port;
    };
    // An empty optional, named so the table reads as valid or invalid.
    const std::optional<std::uint16_t> invalid;
    for (const Case& c :
         {Case{"+8080", Engine::Postgres, 8080},  Case{"8080", Engine::Mysql, 8080},
          Case{"65535", Engine::Postgres, 65535}, Case{"1", Engine::Postgres, 1},
          Case{"0", Engine::Postgres, invalid},   Case{"00080", Engine::Postgres, 80},
          Case{"0000080", Engine::Postgres, 80},  Case{"70000", Engine::Postgres, invalid},
          Case{"65536", Engine::Mysql, invalid},  Case{"-1", Engine::Postgres, invalid},
          Case{"80a", Engine::Mysql, invalid},    Case{"54a", Engine::Postgres, invalid},
          Case{"", Engine::Postgres, 5432},       Case{"", Engine::Mysql, 3306},
          Case{"+", Engine::Postgres, invalid},   Case{"++80", Engine::Postgres, invalid},
          Case{" 80", Engine::Postgres, invalid}, Case{"99999999999999999999", Engine::Postgres, invalid},
          Case{"abc", Engine::Sqlite, 0},         Case{"70000", Engine::Sqlite, 0}}) {
        // Tags each failure with its input, since one loop checks every case.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_port(c.text, c.engine), c.port);
    }
}

// Only the name is trimmed, and the trimming covers Unicode spaces: U+00A0 and U+2003 are stripped
// from "Box". A name that is blank after trimming is saved as "Untitled".
TEST_F(DialogTest, RecordTakesTheFormAsTyped) {
    struct Case {
        const char* name;
        const char* saved;
    };
    for (const Case& c : {Case{"   ", "Untitled"}, Case{"", "Untitled"}, Case{"  Prod db \t", "Prod db"},
                          Case{"\u00a0Box\u2003", "Box"}}) {
        SCOPED_TRACE(c.name);
        dialog.input(FieldId::Name).set_text(c.name);
        EXPECT_EQ(dialog.build_record().name, c.saved);
    }
    // Every other field is copied as typed: " db.local " keeps its spaces, and "+6543" passes
    // through parse_port to 6543.
    dialog.input(FieldId::Host).set_text(" db.local ");
    dialog.input(FieldId::Database).set_text("shop");
    dialog.input(FieldId::User).set_text("app");
    dialog.input(FieldId::Password).set_text("s3cret");
    dialog.input(FieldId::Port).set_text("+6543");
    const ConnectionRecord record = dialog.build_record();
    EXPECT_EQ(record.engine, Engine::Postgres);
    EXPECT_EQ(record.host, " db.local ") << "no trimming besides the name";
    EXPECT_EQ(record.port, 6543);
    EXPECT_EQ(record.database, "shop");
    EXPECT_EQ(record.user, "app");
    EXPECT_EQ(record.password, "s3cret");
    // Two builds of the same form get different ids.
    EXPECT_NE(record.id, dialog.build_record().id) << "every record gets a fresh id";
    // An empty host stays empty; no default is filled in.
    dialog.input(FieldId::Host).set_text("");
    EXPECT_EQ(dialog.build_record().host, "");
    dialog.set_engine(Engine::Sqlite);
    dialog.input(FieldId::FilePath).set_text("/tmp/a.db");
    EXPECT_EQ(dialog.build_record().file_path, "/tmp/a.db");
    EXPECT_EQ(dialog.build_record().engine, Engine::Sqlite);
}

TEST_F(DialogTest, TabAndShiftTabReachEveryControlAndWrap) {
    using C = DialogControl;
    // Starting with Name focused, nine Tabs visit the five server fields, Cancel, Save and the
    // engine switch, then wrap to Name.
    const std::vector<DialogStop> server = {FieldId::Host, FieldId::Port,     FieldId::Database,
                                            FieldId::User, FieldId::Password, C::Cancel,
                                            C::Save,       C::EngineSwitch,   FieldId::Name};
    for (const DialogStop& expected : server) {
        key(NamedKey::Tab);
        EXPECT_EQ(dialog.focused_stop(), std::optional(expected));
    }
    // Shift+Tab from Name runs the order backwards: first the engine switch, then Save.
    vesk_ui::Modifiers shift;
    shift.shift = true;
    key(NamedKey::Tab, shift);
    EXPECT_EQ(dialog.focused_stop(), std::optional<DialogStop>(C::EngineSwitch));
    key(NamedKey::Tab, shift);
    EXPECT_EQ(dialog.focused_stop(), std::optional<DialogStop>(C::Save));
    // While a button or the switch holds the focus stop, the field focus is nullopt.
    EXPECT_EQ(dialog.focused, std::nullopt) << "no field keeps the keyboard while a button has it";

    // The engine switch moves with the arrows; SQLite adds its create box to the order.
    dialog.set_focus_stop(C::EngineSwitch);
    // From Postgres, ArrowLeft on the switch selects SQLite, which changes the tab order below.
    key(NamedKey::ArrowLeft);
    EXPECT_EQ(dialog.engine, Engine::Sqlite);
    // SQLite has six stops, starting at the engine switch, with the create-file box placed right
    // after the path field.
    EXPECT_EQ(tab_stops(Engine::Sqlite),
              (std::vector<DialogStop>{C::EngineSwitch, FieldId::Name, FieldId::FilePath, C::CreateFile,
                                       C::Cancel, C::Save}));
    dialog.set_focus_stop(C::CreateFile);
    // Space toggles the create box, so two presses return it to unticked.
    key(NamedKey::Space);
    EXPECT_TRUE(dialog.create_file);
    key(NamedKey::Space);
    EXPECT_FALSE(dialog.create_file);
    EXPECT_TRUE(key(NamedKey::Enter).has_value()) << "Enter on the box saves, as everywhere in the form";
    // The save by Enter closed the dialog, so it is reopened and redrawn before the next section.
    dialog.open_new();
    draw();

    // Enter or Space on a focused button presses it.
    dialog.set_focus_stop(C::Cancel);
    // Space on Cancel returns no record and closes; Enter on Save returns the record.
    EXPECT_FALSE(key(NamedKey::Space).has_value());
    EXPECT_FALSE(dialog.open);
    dialog.open_new();
    draw();
    dialog.set_focus_stop(C::Save);
    EXPECT_TRUE(key(NamedKey::Enter).has_value());
}

TEST_F(DialogTest, AnInvalidPortIsShownBesideTheFieldAndNotSaved) {
    // Each bad text gets a fresh form so an error left by the previous case cannot make this one
    // pass.
    for (const char* bad : {"70000", "54a", "0", "+", "-1"}) {
        SCOPED_TRACE(bad);
        dialog.open_new();
        draw();
        dialog.input(FieldId::Port).set_text(bad);
        // A rejected save returns nothing, keeps the dialog open, attaches the error to Port and
        // moves focus there.
        EXPECT_FALSE(key(NamedKey::Enter).has_value());
        EXPECT_TRUE(dialog.open) << "nothing saved";
        ASSERT_TRUE(dialog.error.has_value());
        EXPECT_EQ(dialog.error->field, FieldId::Port);
        EXPECT_EQ(dialog.focused, std::optional(FieldId::Port));
        // Redrawn so the error text is in the scene. Its origin is at or right of the field's left
        // edge and above the field's top, on the label's line.
        draw();
        const vesk_ui::cmd::Text* shown = scene.find_text("1 to 65535");
        ASSERT_NE(shown, nullptr);
        const vesk_ui::Rect port = field_rect(FieldId::Port);
        EXPECT_GE(shown->origin.x, port.x0);
        EXPECT_LT(shown->origin.y, port.y0) << "on the label's line, beside the field";
        // The port field's accessibility node carries kPortError as its description, so the error
        // is announced as well as drawn.
        EXPECT_EQ(dialog.accessibility().find("db.modal.field:port")->description,
                  std::optional<std::string>(std::string(kPortError)));
    }
    // A valid port then saves and clears the earlier error.
    dialog.input(FieldId::Port).set_text("6543");
    auto record = key(NamedKey::Enter);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->port, 6543);
    EXPECT_FALSE(dialog.error.has_value());

    // SQLite has no port: whatever the hidden field holds, it saves.
    dialog.open_new();
    dialog.input(FieldId::Port).set_text("70000");
    dialog.set_engine(Engine::Sqlite);
    record = key(NamedKey::Enter);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->port, 0);
}

TEST_F(DialogTest, CreateANewDatabaseFileOnlyWhenTicked) {
    // A random UUID in the folder name keeps concurrent or repeated runs from sharing files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("db-client-dialog-" + Uuid::random_v4().to_string());
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "new.db").string();
    dialog.set_engine(Engine::Sqlite);
    dialog.input(FieldId::FilePath).set_text(path);
    // A save with the box unticked must leave the file absent.
    ASSERT_TRUE(key(NamedKey::Enter).has_value());
    EXPECT_FALSE(std::filesystem::exists(path)) << "saving alone creates nothing";

    // Drawn after the switch to SQLite so create_file_rect exists before it is pressed.
    dialog.open_new();
    dialog.set_engine(Engine::Sqlite);
    draw();
    dialog.input(FieldId::FilePath).set_text(path);
    press(centre(dialog.create_file_rect));
    EXPECT_TRUE(dialog.create_file);
    ASSERT_TRUE(key(NamedKey::Enter).has_value());
    // With the box ticked, the save creates the file at zero bytes.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "an empty file is an empty database";

    // A folder that does not exist: the error stays beside the path and nothing is saved.
    dialog.open_new();
    // Ticking the box on a path under the missing folder "no" makes the save fail, with the error
    // placed on FilePath.
    dialog.set_engine(Engine::Sqlite);
    dialog.create_file = true;
    dialog.input(FieldId::FilePath).set_text((dir / "no" / "x.db").string());
    EXPECT_FALSE(key(NamedKey::Enter).has_value());
    ASSERT_TRUE(dialog.error.has_value());
    EXPECT_EQ(dialog.error->field, FieldId::FilePath);
    std::filesystem::remove_all(dir);
}

TEST_F(DialogTest, FitsAShortWindowByScrolling) {
    // In a 330-pixel-high window the card is clamped to fit (height at most 330, top at or below
    // 0), and Save falls below its visible bottom, so the card's contents must scroll.
    const vesk_ui::Rect small{0, 0, 640, 330};
    draw_in(small);
    EXPECT_LE(dialog.card_rect.height(), 330);
    EXPECT_GE(dialog.card_rect.y0, 0);
    EXPECT_GT(dialog.save_rect.y1, dialog.card_rect.y1) << "Save starts below the visible card";
    // Tabbing onto Save scrolls it into the card.
    dialog.set_focus_stop(DialogControl::Save);
    draw_in(small);
    EXPECT_LE(dialog.save_rect.y1, dialog.card_rect.y1);
    EXPECT_GE(dialog.save_rect.y0, dialog.card_rect.y0);
    dialog.set_focus_stop(FieldId::Name);
    draw_in(small);
    EXPECT_GE(field_rect(FieldId::Name).y0, dialog.card_rect.y0);
}

TEST_F(DialogTest, KeysTypeIntoTheFocusedFieldEnterSavesEscapeCloses) {
    // Tab moves focus from Name to Host, and the typed text is appended: "localhost" becomes
    // "localhostdb", then Backspace drops the last character.
    key(NamedKey::Tab);
    type("db");
    EXPECT_EQ(dialog.input(FieldId::Host).text(), "localhostdb");
    key(NamedKey::Backspace);
    EXPECT_EQ(dialog.input(FieldId::Host).text(), "localhostd");
    // Enter saves from any field, returns the edited host and closes.
    auto record = key(NamedKey::Enter);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->host, "localhostd");
    EXPECT_FALSE(dialog.open);

    dialog.open_new();
    // Escape closes without a record and clears field focus.
    EXPECT_FALSE(key(NamedKey::Escape).has_value());
    EXPECT_FALSE(dialog.open);
    EXPECT_EQ(dialog.focused, std::nullopt);
}

TEST_F(DialogTest, PressesOnTheCard) {
    // Engine options.
    ASSERT_EQ(dialog.engine_option_rects.size(), 3u);
    // Option rectangles run SQLite, Postgres, MySQL from left to right; index 2 picks MySQL and
    // index 1 Postgres.
    EXPECT_EQ(dialog.engine_option_rects[0].first, Engine::Sqlite);
    press(centre(dialog.engine_option_rects[2].second));
    EXPECT_EQ(dialog.engine, Engine::Mysql);
    press(centre(dialog.engine_option_rects[1].second));
    EXPECT_EQ(dialog.engine, Engine::Postgres);

    // A field takes focus; the card's empty area unfocuses all but keeps the dialog open.
    press(centre(field_rect(FieldId::Database)));
    // A press on a field focuses both the dialog's field and the input itself. A press 5 pixels
    // inside the card's top-left corner hits empty card, which unfocuses without closing.
    EXPECT_EQ(dialog.focused, std::optional(FieldId::Database));
    EXPECT_TRUE(dialog.input(FieldId::Database).focus().value_or(false));
    press({dialog.card_rect.x0 + 5, dialog.card_rect.y0 + 5});
    EXPECT_EQ(dialog.focused, std::nullopt);
    EXPECT_TRUE(dialog.open);

    // Save returns the record and closes.
    auto record = press(centre(dialog.save_rect));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->name, "New connection");
    EXPECT_FALSE(dialog.open);

    // Cancel and a press outside the card close without a record.
    dialog.open_new();
    // Cancel, and a press at (5, 5) left of the card (which starts at x 410), both close with no
    // record.
    draw();
    EXPECT_FALSE(press(centre(dialog.cancel_rect)).has_value());
    EXPECT_FALSE(dialog.open);
    dialog.open_new();
    draw();
    EXPECT_FALSE(press({5, 5}).has_value());
    EXPECT_FALSE(dialog.open);
}

TEST_F(DialogTest, DrawsTheCardForEachEngine) {
    // Server-engine layout in numbers: the card is 460 wide, and its height is 360 plus twice
    // dialog_metric plus badge_size, centred in 1280 by 800.
    const double server_height = 360 + 2 * theme_.dialog_metric + theme_.badge_size;
    EXPECT_DOUBLE_EQ(dialog.card_rect.width(), 460);
    EXPECT_DOUBLE_EQ(dialog.card_rect.height(), server_height);
    EXPECT_DOUBLE_EQ(dialog.card_rect.x0, (1280 - 460) / 2.0);
    EXPECT_DOUBLE_EQ(dialog.card_rect.y0, (800 - server_height) / 2);
    const double x0 = dialog.card_rect.x0, y0 = dialog.card_rect.y0;
    EXPECT_NE(scene.find_text("New connection"), nullptr);
    for (const char* label : {"Name", "Host", "Port", "Database", "User", "Password"}) {
        EXPECT_NE(scene.find_text(label), nullptr) << label;
    }
    EXPECT_EQ(scene.find_text("SQLite file path"), nullptr);
    EXPECT_NE(
        scene.find_text("The password is kept in memory for this session only and is never written to disk."),
        nullptr);
    // Fields span the card's inner width from 24 to 436 (412 pixels). Host takes 280.16 of it and
    // Port starts 36 later at 316.16, ending at the same right edge as Name.
    EXPECT_EQ(field_rect(FieldId::Name), (vesk_ui::Rect{x0 + 24, y0 + 120, x0 + 436, y0 + 148}));
    EXPECT_EQ(field_rect(FieldId::Host), (vesk_ui::Rect{x0 + 24, y0 + 176, x0 + 24 + 280.16, y0 + 204}));
    EXPECT_EQ(field_rect(FieldId::Port), (vesk_ui::Rect{x0 + 316.16, y0 + 176, x0 + 436, y0 + 204}));
    EXPECT_EQ(field_rect(FieldId::Password), (vesk_ui::Rect{x0 + 316.16, y0 + 288, x0 + 436, y0 + 316}));
    // Save is 76 wide, sitting 24 from the right and 16 from the bottom and 32 tall; Cancel is 90
    // wide and ends 10 left of Save.
    EXPECT_EQ(dialog.save_rect, (vesk_ui::Rect{dialog.card_rect.x1 - 100, dialog.card_rect.y1 - 48,
                                               dialog.card_rect.x1 - 24, dialog.card_rect.y1 - 16}));
    EXPECT_EQ(dialog.cancel_rect, (vesk_ui::Rect{dialog.card_rect.x1 - 200, dialog.card_rect.y1 - 48,
                                                 dialog.card_rect.x1 - 110, dialog.card_rect.y1 - 16}));
    // Engine options split the 412 inner pixels into thirds with a 6-pixel gap, so the middle one
    // runs from 24 + 137.33 to 24 + 274.67 - 6.
    EXPECT_EQ(dialog.engine_option_rects[1].second,
              (vesk_ui::Rect{x0 + 24 + 412.0 / 3, y0 + 56, x0 + 24 + 2 * 412.0 / 3 - 6, y0 + 88}));
    EXPECT_EQ(scene.find_text("s3cret"), nullptr);

    dialog.set_engine(Engine::Sqlite);
    draw();
    // The SQLite card is 276 plus one dialog_metric plus badge_size high; it shows the file path
    // label instead of Host, and only Name and FilePath have field rectangles.
    EXPECT_DOUBLE_EQ(dialog.card_rect.height(), 276 + theme_.dialog_metric + theme_.badge_size)
        << "room for the create box";
    EXPECT_NE(scene.find_text("SQLite file path"), nullptr);
    EXPECT_EQ(scene.find_text("Host"), nullptr);
    EXPECT_EQ(dialog.field_rects.size(), 2u);
}

TEST_F(DialogTest, PasswordIsNeverDrawnNorDescribed) {
    // Every drawn text command is searched for the password as a substring, not only as a whole
    // text, and the accessibility value must differ from it.
    dialog.input(FieldId::Password).set_text("s3cret");
    draw();
    for (const auto& command : scene.commands()) {
        if (const auto* text = std::get_if<vesk_ui::cmd::Text>(&command)) {
            EXPECT_EQ(text->text.find("s3cret"), std::string::npos);
        }
    }
    const vesk_ui::AccessNode node = dialog.accessibility();
    const vesk_ui::AccessNode* password = node.find("db.modal.field:password");
    ASSERT_NE(password, nullptr);
    EXPECT_NE(password->value, std::optional<std::string>("s3cret"));
}

TEST_F(DialogTest, AccessibilityAndSemanticActions) {
    // The server-engine tree has nine children: the engine group, six text fields, then Cancel and
    // Save.
    vesk_ui::AccessNode node = dialog.accessibility();
    EXPECT_EQ(node.role, vesk_ui::Role::Dialog);
    EXPECT_EQ(node.label, std::optional<std::string>("New database connection"));
    EXPECT_EQ(node.description,
              std::optional<std::string>("Enter connection details. Passwords stay on this device."));
    ASSERT_EQ(node.children.size(), 1u + 6u + 2u);
    const vesk_ui::AccessNode& engines = node.children[0];
    EXPECT_EQ(engines.label, std::optional<std::string>("Database engine"));
    ASSERT_EQ(engines.children.size(), 3u);
    const std::array<std::pair<const char*, const char*>, 3> options = {
        {{"PostgreSQL", "db.modal.engine:postgres"},
         {"MySQL", "db.modal.engine:mysql"},
         {"SQLite", "db.modal.engine:sqlite"}}};
    // Radio options run Postgres, MySQL, SQLite, and only the first (the default engine) is
    // checked.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(engines.children[i].role, vesk_ui::Role::RadioButton);
        EXPECT_EQ(engines.children[i].label, std::optional<std::string>(options[i].first));
        EXPECT_EQ(engines.children[i].action_id, std::optional<std::string>(options[i].second));
        EXPECT_EQ(engines.children[i].checked, std::optional(i == 0));
    }
    const std::array<std::pair<const char*, const char*>, 6> fields = {{{"Connection name", "name"},
                                                                        {"Host", "host"},
                                                                        {"Port", "port"},
                                                                        {"Database", "database"},
                                                                        {"User", "user"},
                                                                        {"Password", "password"}}};
    // Fields occupy children 1 to 6, each with an action id of "db.modal.field:" followed by its
    // key.
    for (std::size_t i = 0; i < 6; ++i) {
        const vesk_ui::AccessNode& field = node.children[1 + i];
        EXPECT_EQ(field.role, vesk_ui::Role::TextField);
        EXPECT_EQ(field.label, std::optional<std::string>(fields[i].first));
        EXPECT_EQ(field.action_id,
                  std::optional<std::string>(std::string("db.modal.field:") + fields[i].second));
    }
    EXPECT_EQ(node.children[7].action_id, std::optional<std::string>("db.modal.cancel"));
    EXPECT_EQ(node.children[8].label, std::optional<std::string>("Save connection"));

    using Kind = vesk_ui::SemanticActionKind;
    // SetValue writes the text, focuses the field and returns no record.
    EXPECT_FALSE(
        dialog.perform_semantic_action("db.modal.field:port", {Kind::SetValue, "15432"}).has_value());
    EXPECT_EQ(dialog.input(FieldId::Port).text(), "15432");
    EXPECT_EQ(dialog.focused, std::optional(FieldId::Port));
    dialog.perform_semantic_action("db.modal.field:user", {Kind::Focus, ""});
    EXPECT_EQ(dialog.focused, std::optional(FieldId::User));
    // Activating the SQLite option switches engine; focus on User, which SQLite hides, falls back
    // to Name.
    dialog.perform_semantic_action("db.modal.engine:sqlite", {Kind::Activate, ""});
    EXPECT_EQ(dialog.engine, Engine::Sqlite);
    EXPECT_EQ(dialog.focused, std::optional(FieldId::Name));
    node = dialog.accessibility();
    // The SQLite tree has six children: the engine group, two fields, the unchecked create box and
    // the two buttons.
    EXPECT_EQ(node.children.size(), 1u + 2u + 1u + 2u);
    EXPECT_EQ(node.find("db.modal.create-file")->checked, std::optional(false));
    EXPECT_NE(node.find("db.modal.field:file-path"), nullptr);
    // An action id naming an unknown engine leaves the engine unchanged.
    dialog.perform_semantic_action("db.modal.engine:oracle", {Kind::Activate, ""});
    EXPECT_EQ(dialog.engine, Engine::Sqlite);

    // An empty port under SQLite still yields port 0.
    dialog.input(FieldId::Port).set_text("");
    auto record = dialog.perform_semantic_action("db.modal.save", {Kind::Activate, ""});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->engine, Engine::Sqlite);
    EXPECT_EQ(record->port, 0) << "SQLite's default port";
    EXPECT_FALSE(dialog.open);
    EXPECT_FALSE(dialog.perform_semantic_action("db.modal.save", {Kind::Activate, ""}).has_value())
        << "only while open";

    // The cancel action closes and returns nothing.
    dialog.open_new();
    EXPECT_FALSE(dialog.perform_semantic_action("db.modal.cancel", {Kind::Activate, ""}).has_value());
    EXPECT_FALSE(dialog.open);
}

}  // namespace
}  // namespace db_client
