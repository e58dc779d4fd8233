/*
 * Runs the modal form that builds a ConnectionRecord: seven TextInputs indexed by FieldId, an
 * engine choice, and focus that rests on either a field or a control, never both. layout turns the
 * window into card, form, engine-option, field and button rectangles. draw, handle_press,
 * scroll_into_view, stop_rect and accessibility all read those rectangles from the last layout.
 * Pointer, key and wheel input arrives through handle_event, and assistive actions arrive through
 * perform_semantic_action. Both paths end in save, which validates the port, may create the SQLite
 * file, then returns the record and closes the dialog.
 */
#include "views/connection_dialog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include "db/results.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

using vesk_ui::Rect;

// For each field: the widget id, the visible label, the accessible name and the suffix used in
// accessibility action ids.
struct FieldInfo {
    std::string_view input_id;
    std::string_view label;
    std::string_view access_name;
    std::string_view node_suffix;
};

// Entries are indexed by the FieldId value (info, field_from_suffix), and the constructor builds
// inputs_ in this same order.
constexpr std::array<FieldInfo, 7> kFields = {{
    {"db_connection_name", "Name", "Connection name", "name"},
    {"db_connection_host", "Host", "Host", "host"},
    {"db_connection_port", "Port", "Port", "port"},
    {"db_connection_database", "Database", "Database", "database"},
    {"db_connection_user", "User", "User", "user"},
    {"db_connection_password", "Password", "Password", "password"},
    {"db_connection_file_path", "SQLite file path", "SQLite file path", "file-path"},
}};

// The prefixes of accessibility action ids; perform_semantic_action strips them to find the field
// or engine.
constexpr std::string_view kFieldPrefix = "db.modal.field:";
constexpr std::string_view kEnginePrefix = "db.modal.engine:";
// Content spans x0 + 24 to x0 + 436, which leaves 24 px of padding on each side of this width.
constexpr double kCardWidth = 460;
// The smallest space layout keeps above and below a card that is shorter than its form.
constexpr double kCardMargin = 8;
constexpr std::string_view kCreateFileLabel = "Create a new database file";
constexpr std::string_view kCreateFileId = "db.modal.create-file";
constexpr double kInputTextSize = 13;

// Indexes without a bounds check, so the FieldId value must be below seven.
const FieldInfo& info(FieldId field) {
    return kFields[static_cast<std::size_t>(field)];
}

// Host and Port start with "localhost" and "5432", and the password input masks its text.
vesk_ui::TextInput make_input(FieldId field) {
    auto input =
        vesk_ui::TextInput::local().with_id(std::string(info(field).input_id)).with_text_size(kInputTextSize);
    if (field == FieldId::Host) input = std::move(input).with_initial_value("localhost");
    if (field == FieldId::Port) input = std::move(input).with_initial_value("5432");
    if (field == FieldId::Password) input = std::move(input).with_mode(vesk_ui::InputMode::Password);
    return input;
}

// Every engine other than SQLite counts as a server.
bool is_server(Engine engine) {
    return engine != Engine::Sqlite;
}

// Returns nullopt for a suffix that names no field.
std::optional<FieldId> field_from_suffix(std::string_view suffix) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].node_suffix == suffix) return static_cast<FieldId>(i);
    }
    return std::nullopt;
}

}  // namespace

// Fields that are hidden keep their text; build_record still copies all of them.
std::vector<FieldId> visible_fields(Engine engine) {
    if (!is_server(engine)) return {FieldId::Name, FieldId::FilePath};
    return {FieldId::Name, FieldId::Host, FieldId::Port, FieldId::Database, FieldId::User, FieldId::Password};
}

// The Tab order is: engine switch, visible fields, the create-file box (SQLite only), Cancel, then
// Save. For SQLite that gives six stops: EngineSwitch, Name, FilePath, CreateFile, Cancel, Save.
std::vector<DialogStop> tab_stops(Engine engine) {
    std::vector<DialogStop> stops{DialogControl::EngineSwitch};
    for (FieldId field : visible_fields(engine)) stops.emplace_back(field);
    if (!is_server(engine)) stops.emplace_back(DialogControl::CreateFile);
    stops.emplace_back(DialogControl::Cancel);
    stops.emplace_back(DialogControl::Save);
    return stops;
}

// For SQLite the text is ignored and default_port is returned, and empty server text also gives
// the default. One leading "+" is allowed, so "+" alone, "-1", "0", "000" and "65536" all give
// nullopt. Checking after every digit keeps a long string from overflowing the 32-bit value.
std::optional<std::uint16_t> parse_port(std::string_view text, Engine engine) {
    if (!is_server(engine)) return default_port(engine);
    if (text.empty()) return default_port(engine);
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Leading zeros are digits like any other ("08080" is 8080); stop as soon as the value leaves 16 bits.
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// One input per FieldId, in kFields order, so inputs_[i] belongs to FieldId i.
ConnectionDialog::ConnectionDialog()
    : inputs_{make_input(FieldId::Name),     make_input(FieldId::Host), make_input(FieldId::Port),
              make_input(FieldId::Database), make_input(FieldId::User), make_input(FieldId::Password),
              make_input(FieldId::FilePath)} {}

// Resets the form to a fresh Postgres entry. The engine is assigned directly, without set_engine,
// and the scroll offset goes back to the top.
void ConnectionDialog::open_new() {
    open = true;
    engine = Engine::Postgres;
    input(FieldId::Name).set_text("New connection");
    input(FieldId::Host).set_text("localhost");
    input(FieldId::Port).set_text("5432");
    for (FieldId field : {FieldId::Database, FieldId::User, FieldId::Password, FieldId::FilePath}) {
        input(field).set_text("");
    }
    create_file = false;
    error.reset();
    scroll_y = 0;
    set_focus(FieldId::Name);
}

// Clearing focused_control here keeps field focus and control focus exclusive. At most one input
// is told it has focus, and nullopt unfocuses them all.
void ConnectionDialog::set_focus(std::optional<FieldId> field) {
    focused = field;
    focused_control.reset();
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        inputs_[i].set_focus(field && static_cast<std::size_t>(*field) == i);
}

// Scrolls using rectangles from the last layout, so a stop that has not been laid out yet does not
// scroll.
void ConnectionDialog::set_focus_stop(DialogStop stop) {
    if (const auto* field = std::get_if<FieldId>(&stop)) {
        set_focus(*field);
    } else {
        set_focus(std::nullopt);
        focused_control = std::get<DialogControl>(stop);
    }
    scroll_into_view(stop_rect(stop));
}

std::optional<DialogStop> ConnectionDialog::focused_stop() const {
    if (focused) return DialogStop{*focused};
    if (focused_control) return DialogStop{*focused_control};
    return std::nullopt;
}

// An empty port is filled with 3306 for MySQL and 5432 otherwise, and a port the user typed is
// kept across switches. Focus on a field or box the new engine hides falls back to Name. A port
// error is dropped for SQLite, because parse_port never fails there. The rectangles stay stale
// until the next layout.
void ConnectionDialog::set_engine(Engine new_engine) {
    engine = new_engine;
    if (is_server(engine) && input(FieldId::Port).text().empty()) {
        input(FieldId::Port).set_text(engine == Engine::Mysql ? "3306" : "5432");
    }
    if (focused) {
        const auto fields = visible_fields(engine);
        if (std::find(fields.begin(), fields.end(), *focused) == fields.end()) set_focus(FieldId::Name);
    }
    if (focused_control == DialogControl::CreateFile && is_server(engine)) set_focus(FieldId::Name);
    if (error && error->field == FieldId::Port && !is_server(engine)) error.reset();
}

ConnectionRecord ConnectionDialog::build_record() const {
    // The name is trimmed, and an all-blank name becomes "Untitled".
    std::string name(trim_statement(input(FieldId::Name).text()));
    if (name.empty()) name = "Untitled";
    ConnectionRecord record = new_record(engine, std::move(name));
    record.host = input(FieldId::Host).text();
    record.database = input(FieldId::Database).text();
    record.user = input(FieldId::User).text();
    record.password = input(FieldId::Password).text();
    record.file_path = input(FieldId::FilePath).text();
    // An invalid port falls back to the default here; save rejects one before it gets this far.
    record.port = parse_port(input(FieldId::Port).text(), engine).value_or(default_port(engine));
    return record;
}

void ConnectionDialog::close() {
    open = false;
    set_focus(std::nullopt);
}

// Returns nullopt and leaves the dialog open with an error and focus on the bad field. Returns the
// record only after the checks pass.
std::optional<ConnectionRecord> ConnectionDialog::save() {
    error.reset();
    if (!parse_port(input(FieldId::Port).text(), engine)) {
        // Saving the default instead would report success for a port the user never asked for.
        error = FieldError{FieldId::Port, std::string(kPortError)};
        set_focus_stop(FieldId::Port);
        return std::nullopt;
    }
    if (!is_server(engine) && create_file) {
        const std::string& path = input(FieldId::FilePath).text();
        // The error_code overload keeps exists from throwing on an unreadable path.
        std::error_code ignored;
        if (path.empty() || !std::filesystem::exists(path, ignored)) {
            // An empty file is an empty SQLite database; "x" never replaces a file that appeared meanwhile.
            std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wx");
            // Cases here: an empty path always fails; an open that fails while the file now exists
            // counts as success; an open that fails with no file reports the error.
            if (file == nullptr && !std::filesystem::exists(path, ignored)) {
                error = FieldError{FieldId::FilePath, "Could not create the file: " + path};
                set_focus_stop(FieldId::FilePath);
                return std::nullopt;
            }
            // The newly created file is closed at once and left empty.
            if (file != nullptr) std::fclose(file);
        }
    }
    ConnectionRecord record = build_record();
    // Closing clears focus but leaves the inputs' text in place.
    close();
    return record;
}

// With no focus, or focus on a stop missing from the list, Tab goes to the first stop and
// Shift+Tab to the last. The double modulo wraps negative sums: with 6 stops, index 0 - 1 gives
// ((-1 % 6) + 6) % 6 = 5.
void ConnectionDialog::focus_step(int direction) {
    const auto stops = tab_stops(engine);
    const auto current = focused_stop();
    auto at = current ? std::find(stops.begin(), stops.end(), *current) : stops.end();
    const auto n = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = at == stops.end() ? (direction > 0 ? -1 : 0) : at - stops.begin();
    index = ((index + direction) % n + n) % n;
    set_focus_stop(stops[static_cast<std::size_t>(index)]);
}

// The engine switch and Save do nothing here; handle_key and handle_press deal with them directly.
void ConnectionDialog::activate_control(DialogControl control) {
    switch (control) {
        case DialogControl::EngineSwitch:
            break;
        case DialogControl::CreateFile:
            create_file = !create_file;
            break;
        case DialogControl::Cancel:
            close();
            break;
        case DialogControl::Save:
            break;
    }
}

// A field that was not laid out gives an empty rectangle. The engine switch spans from the first
// option's top-left corner to the last option's bottom-right corner.
vesk_ui::Rect ConnectionDialog::stop_rect(const DialogStop& stop) const {
    if (const auto* field = std::get_if<FieldId>(&stop)) {
        for (const auto& [id, rect] : field_rects) {
            if (id == *field) return rect;
        }
        return {};
    }
    switch (std::get<DialogControl>(stop)) {
        case DialogControl::EngineSwitch:
            return engine_option_rects.empty()
                       ? Rect{}
                       : Rect{engine_option_rects.front().second.x0, engine_option_rects.front().second.y0,
                              engine_option_rects.back().second.x1, engine_option_rects.back().second.y1};
        case DialogControl::CreateFile:
            return create_file_rect;
        case DialogControl::Cancel:
            return cancel_rect;
        case DialogControl::Save:
            return save_rect;
    }
    return {};
}

void ConnectionDialog::scroll_into_view(const vesk_ui::Rect& rect) {
    // Empty rectangles come from a stop that is not laid out or a dialog that never ran layout;
    // either way nothing scrolls.
    if (rect.is_empty() || card_rect.is_empty()) return;
    // The rectangles are the last drawn ones, so they already include the current scroll.
    constexpr double kMargin = 12;
    // The view moves just far enough to leave a 12 px margin. For example, with the card top at
    // 100 and the field top at 90, scroll_y drops by 22.
    if (rect.y0 < card_rect.y0 + kMargin) {
        scroll_y -= card_rect.y0 + kMargin - rect.y0;
    } else if (rect.y1 > card_rect.y1 - kMargin) {
        scroll_y += rect.y1 - (card_rect.y1 - kMargin);
    }
    // The scroll range is from 0 to the part of the form that does not fit in the card.
    scroll_y = std::clamp(scroll_y, 0.0, std::max(0.0, content_height_ - card_rect.height()));
}

std::optional<ConnectionRecord> ConnectionDialog::handle_event(const vesk_ui::Event& event,
                                                               vesk_ui::EventContext& cx) {
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        // Positions are divided by the event's scale to get the logical units the rectangles use.
        pointer = {move->position.x / move->scale, move->position.y / move->scale};
        // Every visible input sees pointer moves, not just the focused one.
        for (FieldId field : visible_fields(engine)) input(field).handle_event(event, cx);
        cx.handled = true;
        return std::nullopt;
    }
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
        // Only a left press is routed to handle_press. Other buttons and releases fall through to
        // the focused input at the end.
        if (button->button == vesk_ui::PointerButton::Left && button->state == vesk_ui::KeyState::Pressed) {
            cx.handled = true;
            return handle_press({button->position.x / button->scale, button->position.y / button->scale},
                                event, cx);
        }
    }
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event)) {
        if (key->state == vesk_ui::KeyState::Pressed) {
            cx.handled = true;
            return handle_key(*key, event, cx);
        }
    }
    if (const auto* wheel = std::get_if<vesk_ui::WheelEvent>(&event)) {
        // Line steps are 40 px each, so a 3-line wheel step scrolls 120 px.
        const double dy = wheel->unit == vesk_ui::WheelUnit::Lines ? wheel->dy * 40 : wheel->dy;
        scroll_y = std::clamp(scroll_y + dy, 0.0, std::max(0.0, content_height_ - card_rect.height()));
        cx.handled = true;
        return std::nullopt;
    }
    // Remaining events, such as key releases and text input, go only to the focused field.
    if (focused) {
        input(*focused).handle_event(event, cx);
        cx.handled = true;
    }
    return std::nullopt;
}

// The checks run in a fixed order. A press outside the visible card closes the dialog, so parts of
// the form scrolled out of the card never get hits. Next come Cancel, Save, the engine options and
// the create box. Anything else first clears focus, then focuses the field under the pointer and
// passes the press on, so an empty spot leaves nothing focused.
std::optional<ConnectionRecord> ConnectionDialog::handle_press(vesk_ui::Point p, const vesk_ui::Event& event,
                                                               vesk_ui::EventContext& cx) {
    pointer = p;
    if (!card_rect.contains(p)) {
        close();
        return std::nullopt;
    }
    if (cancel_rect.contains(p)) {
        close();
        return std::nullopt;
    }
    if (save_rect.contains(p)) return save();
    for (const auto& [option, rect] : engine_option_rects) {
        if (rect.contains(p)) {
            set_engine(option);
            return std::nullopt;
        }
    }
    if (create_file_rect.contains(p)) {
        // A press on the box both focuses it and toggles it.
        set_focus_stop(DialogControl::CreateFile);
        create_file = !create_file;
        return std::nullopt;
    }
    set_focus(std::nullopt);
    for (const auto& [field, rect] : field_rects) {
        if (rect.contains(p)) {
            set_focus(field);
            input(field).handle_event(event, cx);
            break;
        }
    }
    return std::nullopt;
}

std::optional<ConnectionRecord> ConnectionDialog::handle_key(const vesk_ui::KeyEvent& key,
                                                             const vesk_ui::Event& event,
                                                             vesk_ui::EventContext& cx) {
    using vesk_ui::NamedKey;
    // Tab and Escape act even while a field is focused, before the focused input sees the key.
    if (key.key.is_named(NamedKey::Tab)) {
        focus_step(key.mods.shift ? -1 : 1);
        return std::nullopt;
    }
    if (key.key.is_named(NamedKey::Escape)) {
        close();
        return std::nullopt;
    }
    if (focused_control) {
        // A focused control acts on Enter or Space; the engine switch also moves with the arrows.
        const bool activate = key.key.is_named(NamedKey::Enter) || key.key.is_named(NamedKey::Space);
        if (*focused_control == DialogControl::EngineSwitch) {
            // The arrows step through kDialogEngines and wrap. Adding 3 keeps the sum
            // non-negative: the first entry stepped left gives (0 - 1 + 3) % 3 = 2.
            const int step = key.key.is_named(NamedKey::ArrowLeft)    ? -1
                             : key.key.is_named(NamedKey::ArrowRight) ? 1
                                                                      : 0;
            if (step != 0) {
                const auto at = std::find(kDialogEngines.begin(), kDialogEngines.end(), engine);
                const auto index = (at - kDialogEngines.begin() + step + 3) % 3;
                set_engine(kDialogEngines[static_cast<std::size_t>(index)]);
                return std::nullopt;
            }
            // Space on the engine switch does nothing.
            if (key.key.is_named(NamedKey::Enter)) return save();
            return std::nullopt;
        }
        // Enter on the create box saves the form like Enter anywhere else; Space ticks it.
        if (*focused_control == DialogControl::CreateFile && key.key.is_named(NamedKey::Enter)) return save();
        if (activate && *focused_control == DialogControl::Save) return save();
        // Here this covers Enter or Space on Cancel, which closes the dialog, and Space on the
        // create box, which toggles it.
        if (activate) activate_control(*focused_control);
        return std::nullopt;
    }
    // With a field focused, Enter saves and every other pressed key goes to that field.
    if (key.key.is_named(NamedKey::Enter)) return save();
    if (focused) input(*focused).handle_event(event, cx);
    return std::nullopt;
}

// layout reads these heights, so they reflect the theme last passed here.
void ConnectionDialog::update_metrics(const vesk_ui::Theme& theme) {
    server_form_height_ = 360 + 2 * theme.dialog_metric + theme.badge_size;
    file_form_height_ = 276 + theme.dialog_metric + theme.badge_size;
}

void ConnectionDialog::layout(const Rect& window) {
    // The form keeps its full height; a window too short for it shows a shorter card that scrolls.
    const double height = is_server(engine) ? server_form_height_ : file_form_height_;
    // The card shows the form's full height when the window allows it, and never less than 120.
    // For example, a form 480 tall in a 400 window shows 384, so the scroll range is 0 to 96. A
    // 100 window still shows 120, overhanging the window.
    const double shown = std::min(height, std::max(120.0, window.height() - 2 * kCardMargin));
    content_height_ = height;
    scroll_y = std::clamp(scroll_y, 0.0, height - shown);
    const double x0 = window.x0 + (window.width() - kCardWidth) / 2;
    const double top = window.y0 + (window.height() - shown) / 2;
    card_rect = {x0, top, x0 + kCardWidth, top + shown};
    // Every inner rectangle is placed from the form's top, which moves up by scroll_y, so the
    // controls scroll together.
    const double y0 = top - scroll_y;
    form_rect_ = {x0, y0, x0 + kCardWidth, y0 + height};

    engine_option_rects.clear();
    for (std::size_t i = 0; i < kDialogEngines.size(); ++i) {
        // The 412 px row is split into thirds, and each option is 6 px narrower than its third to
        // leave a gap.
        const double left = x0 + 24 + static_cast<double>(i) * 412.0 / 3;
        engine_option_rects.emplace_back(kDialogEngines[i],
                                         Rect{left, y0 + 56, left + 412.0 / 3 - 6, y0 + 88});
    }

    field_rects.clear();
    // The label sits in the 16 px above each 28 px field, and the input's text area is inset 10 px
    // on each side.
    const auto place = [&](FieldId field, double left, double right, double y) {
        const Rect rect{left, y + 16, right, y + 44};
        field_rects.emplace_back(field, rect);
        input(field).apply_layout_external({rect.x0 + 10, rect.y0, rect.x1 - 10, rect.y1});
    };
    // Rows are 56 px apart. A split row gives the left field 280.16 px, a 12 px gap, then 119.84
    // px for Port or Password.
    double y = y0 + 104;
    // Reset so that a server form never hit-tests the create box.
    create_file_rect = {};
    if (is_server(engine)) {
        place(FieldId::Name, x0 + 24, x0 + 436, y);
        place(FieldId::Host, x0 + 24, x0 + 24 + 280.16, y += 56);
        place(FieldId::Port, x0 + 316.16, x0 + 436, y);
        place(FieldId::Database, x0 + 24, x0 + 436, y += 56);
        place(FieldId::User, x0 + 24, x0 + 24 + 280.16, y += 56);
        place(FieldId::Password, x0 + 316.16, x0 + 436, y);
    } else {
        place(FieldId::Name, x0 + 24, x0 + 436, y);
        place(FieldId::FilePath, x0 + 24, x0 + 436, y += 56);
        create_file_rect = {x0 + 24, y + 52, x0 + 260, y + 72};
    }
    // Anchored to the form's bottom, so the buttons scroll out of view with the form. Cancel is 90
    // wide and Save is 76 wide.
    cancel_rect = {form_rect_.x1 - 200, form_rect_.y1 - 48, form_rect_.x1 - 110, form_rect_.y1 - 16};
    save_rect = {form_rect_.x1 - 100, form_rect_.y1 - 48, form_rect_.x1 - 24, form_rect_.y1 - 16};
}

// Draws from the last layout's rectangles. Everything after the card's outline is clipped to the
// card, so scrolled content never spills past it.
void ConnectionDialog::draw(vesk_ui::DrawContext& dc, const Rect& window) {
    const auto& theme = dc.theme;
    const auto& colors = theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    p.fill_rect(window, colors.scrim);

    const double x0 = form_rect_.x0, y0 = form_rect_.y0;
    p.fill_rounded_rect(card_rect, corner_radius(card_rect, 12), vesk_ui::chrome::shell::panel_ground(theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(card_rect), 12,
                                   vesk_ui::chrome::shell::panel_border(theme));
    p.push_clip(card_rect);
    p.text("New connection", {x0 + 24, y0 + 20}, 18, colors.text);
    const auto ring = [&](const Rect& rect, double radius) {
        p.stroke_rounded_rect(rect.inflate(2, 2), corner_radius(rect, radius + 2), colors.focus_ring, 2);
    };

    for (const auto& [option, rect] : engine_option_rects) {
        vesk_ui::Color label_color = colors.text;
        // Only the selected option is filled in primary and can carry the focus ring; the other
        // options brighten under the pointer.
        if (option == engine) {
            p.fill_rounded_rect(rect, corner_radius(rect, 6), colors.primary);
            label_color = vesk_ui::Colors::on_surface(colors.primary).text;
            if (focused_control == DialogControl::EngineSwitch) ring(rect, 6);
        } else {
            vesk_ui::surface::card(dc.scene, p.to_scene(rect),
                                   rect.contains(pointer) ? palette.hover : colors.field,
                                   corner_radius(rect, 6));
        }
        const std::string_view label = engine_label(option);
        const vesk_ui::Size size = dc.text.measure(label, 12.5);
        // The label is centred in its option using its measured size.
        p.text(label, {(rect.x0 + rect.x1 - size.width) / 2, (rect.y0 + rect.y1 - size.height) / 2}, 12.5,
               label_color);
    }

    for (const auto& [field, rect] : field_rects) {
        const double left = rect.x0, right = rect.x1, y = rect.y0 - 16;
        p.text(info(field).label, {left, y}, 11, colors.text_muted);
        // The error text sits after the label and is at least 24 px wide. For Port it always reads
        // "1 to 65535", while the accessible description carries the full message.
        const bool failed = error && error->field == field;
        if (failed) {
            // Beside the label: the field's own line keeps its height, so nothing below moves.
            const double label_width = dc.text.measure(info(field).label, 11).width;
            const double room = std::max(24.0, right - left - label_width - 8);
            p.text(field == FieldId::Port ? "1 to 65535" : error->message, {left + label_width + 8, y}, 11,
                   colors.accent_4, room);
        }
        // A failed field draws its outline in the warning colour, even when it is also focused.
        if (focused == field || failed) {
            p.fill_rounded_rect(rect, corner_radius(rect, 6), colors.field);
            p.stroke_rounded_rect(rect, corner_radius(rect, 6), failed ? colors.accent_4 : colors.focus_ring,
                                  1.5);
        } else {
            vesk_ui::surface::card(dc.scene, p.to_scene(rect), colors.field, corner_radius(rect, 6));
        }
        input(field).draw(dc, vesk_ui::PresenceCtx::empty());
    }
    if (is_server(engine)) {
        // The note sits 2 px under the password field, within the 412 px content width.
        const Rect password = stop_rect(FieldId::Password);
        p.text("The password is kept in memory for this session only and is never written to disk.",
               {x0 + 24, password.y1 + 2}, 10.5, colors.text_muted, 412.0);
    } else {
        // A 14 px square, 3 px below the top of the box's hit area; the tick and label are placed
        // relative to it.
        const Rect box{create_file_rect.x0, create_file_rect.y0 + 3, create_file_rect.x0 + 14,
                       create_file_rect.y0 + 17};
        p.fill_rounded_rect(box, 3, create_file ? colors.primary : colors.field);
        p.stroke_rounded_rect(box, 3, colors.outline, 1);
        if (create_file) {
            p.text("✓", {box.x0 + 2, box.y0 - 1}, 11, vesk_ui::Colors::on_surface(colors.primary).text);
        }
        const double h = dc.text.measure(kCreateFileLabel, 12).height;
        p.text(kCreateFileLabel, {box.x1 + 8, (box.y0 + box.y1 - h) / 2}, 12, colors.text);
        if (focused_control == DialogControl::CreateFile) ring(create_file_rect, 4);
    }

    const auto state = [this](const Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, theme, cancel_rect, "Cancel", vesk_ui::ButtonTone::Neutral,
                           state(cancel_rect), 6, 12.5, p.transform());
    vesk_ui::Button::paint(dc.scene, dc.text, theme, save_rect, "Save", vesk_ui::ButtonTone::Primary,
                           state(save_rect), 6, 12.5, p.transform());
    // Rings are drawn after the buttons so they stay on top.
    if (focused_control == DialogControl::Cancel) ring(cancel_rect, 6);
    if (focused_control == DialogControl::Save) ring(save_rect, 6);
}

std::optional<vesk_ui::TextInputKind> ConnectionDialog::text_input_kind() const {
    // Text and IME input is offered only while a field, not a control, is focused.
    if (!open || !focused) return std::nullopt;
    return input(*focused).text_input_kind();
}

std::optional<vesk_ui::Rect> ConnectionDialog::ime_cursor_rect() const {
    if (!open || !focused) return std::nullopt;
    return input(*focused).ime_cursor_rect();
}

// The tree is a modal dialog holding an engine radio group, one text field per visible field, the
// create-file checkbox for SQLite only, and the two buttons. Each node's action id is one
// perform_semantic_action recognises, and its bounds come from the last layout.
vesk_ui::AccessNode ConnectionDialog::accessibility() const {
    using vesk_ui::AccessNode;
    using vesk_ui::Role;
    AccessNode root;
    root.role = Role::Dialog;
    root.label = "New database connection";
    root.description = "Enter connection details. Passwords stay on this device.";
    root.modal = true;

    AccessNode group;
    group.role = Role::Group;
    group.label = "Database engine";
    std::vector<AccessNode> options;
    // This fixed list sets the order of the radio nodes, whatever order kDialogEngines uses.
    for (Engine option : {Engine::Postgres, Engine::Mysql, Engine::Sqlite}) {
        AccessNode n;
        n.role = Role::RadioButton;
        n.label = std::string(engine_label(option));
        n.action_id = std::string(kEnginePrefix) + std::string(engine_name(option));
        n.focusable = true;
        n.checked = option == engine;
        options.push_back(std::move(n));
    }
    std::vector<AccessNode> kids{std::move(group).with_children(std::move(options))};
    for (FieldId field : visible_fields(engine)) {
        AccessNode n;
        n.role = Role::TextField;
        n.label = std::string(info(field).access_name);
        n.action_id = std::string(kFieldPrefix) + std::string(info(field).node_suffix);
        n.focusable = true;
        n.focused = focused == field;
        n.bounds = stop_rect(field);
        // A password never leaves the dialog: its node carries no value.
        if (field != FieldId::Password) n.value = input(field).text();
        if (error && error->field == field) n.description = error->message;
        kids.push_back(std::move(n));
    }
    if (!is_server(engine)) {
        AccessNode n;
        n.role = Role::CheckBox;
        n.label = std::string(kCreateFileLabel);
        n.action_id = std::string(kCreateFileId);
        n.focusable = true;
        n.focused = focused_control == DialogControl::CreateFile;
        n.checked = create_file;
        n.bounds = create_file_rect;
        kids.push_back(std::move(n));
    }
    // Each tuple is a label, an action id and the control whose rectangle and focus the node
    // reports.
    for (auto [label, id, control] : {std::tuple{"Cancel", "db.modal.cancel", DialogControl::Cancel},
                                      std::tuple{"Save connection", "db.modal.save", DialogControl::Save}}) {
        AccessNode n;
        n.role = Role::Button;
        n.label = label;
        n.action_id = id;
        n.focusable = true;
        n.focused = focused_control == control;
        n.bounds = stop_rect(control);
        kids.push_back(std::move(n));
    }
    // The root reports the visible card, not the whole scrolled form.
    root.bounds = card_rect;
    return std::move(root).with_children(std::move(kids));
}

// Unknown ids, unmatched action kinds and a closed dialog all leave the state unchanged. Only a
// save can return a record.
std::optional<ConnectionRecord> ConnectionDialog::perform_semantic_action(
    std::string_view id, const vesk_ui::SemanticAction& action) {
    using vesk_ui::SemanticActionKind;
    if (!open) return std::nullopt;
    if (id == "db.modal.cancel" && action.kind == SemanticActionKind::Activate) {
        close();
    } else if (id == "db.modal.save" && action.kind == SemanticActionKind::Activate) {
        return save();
    } else if (id == kCreateFileId &&
               (action.kind == SemanticActionKind::Activate || action.kind == SemanticActionKind::Toggle)) {
        create_file = !create_file;
    } else if (id.starts_with(kEnginePrefix) && action.kind == SemanticActionKind::Activate) {
        const std::string_view name = id.substr(kEnginePrefix.size());
        // Only these three names switch the engine; any other suffix is ignored.
        if (name == "postgres" || name == "mysql" || name == "sqlite") set_engine(engine_from_name(name));
    } else if (id.starts_with(kFieldPrefix)) {
        const auto field = field_from_suffix(id.substr(kFieldPrefix.size()));
        if (!field) return std::nullopt;
        if (action.kind == SemanticActionKind::SetValue) {
            // SetValue replaces the whole text and focuses the field, but leaves an existing error
            // in place until the next save.
            input(*field).set_text(action.value);
            set_focus(*field);
        } else if (action.kind == SemanticActionKind::Activate || action.kind == SemanticActionKind::Focus) {
            set_focus(*field);
        }
    }
    return std::nullopt;
}

}  // namespace db_client
