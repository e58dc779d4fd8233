#include "views/connection_dialog.h"

#include <algorithm>

#include "db/results.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

using vesk_ui::Rect;

struct FieldInfo {
    std::string_view input_id;
    std::string_view label;
    std::string_view access_name;
    std::string_view node_suffix;
};

constexpr std::array<FieldInfo, 7> kFields = {{
    {"db_connection_name", "Name", "Connection name", "name"},
    {"db_connection_host", "Host", "Host", "host"},
    {"db_connection_port", "Port", "Port", "port"},
    {"db_connection_database", "Database", "Database", "database"},
    {"db_connection_user", "User", "User", "user"},
    {"db_connection_password", "Password", "Password", "password"},
    {"db_connection_file_path", "SQLite file path", "SQLite file path", "file-path"},
}};

constexpr std::string_view kFieldPrefix = "db.modal.field:";
constexpr std::string_view kEnginePrefix = "db.modal.engine:";
constexpr double kCardWidth = 460;
constexpr double kInputTextSize = 13;

const FieldInfo& info(FieldId field) {
    return kFields[static_cast<std::size_t>(field)];
}

vesk_ui::TextInput make_input(FieldId field) {
    auto input =
        vesk_ui::TextInput::local().with_id(std::string(info(field).input_id)).with_text_size(kInputTextSize);
    if (field == FieldId::Host) input = std::move(input).with_initial_value("localhost");
    if (field == FieldId::Port) input = std::move(input).with_initial_value("5432");
    if (field == FieldId::Password) input = std::move(input).with_mode(vesk_ui::InputMode::Password);
    return input;
}

bool is_server(Engine engine) {
    return engine != Engine::Sqlite;
}

std::optional<FieldId> field_from_suffix(std::string_view suffix) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].node_suffix == suffix) return static_cast<FieldId>(i);
    }
    return std::nullopt;
}

}  // namespace

std::vector<FieldId> visible_fields(Engine engine) {
    if (!is_server(engine)) return {FieldId::Name, FieldId::FilePath};
    return {FieldId::Name, FieldId::Host, FieldId::Port, FieldId::Database, FieldId::User, FieldId::Password};
}

std::uint16_t parse_port(std::string_view text, Engine engine) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return default_port(engine);
    // Leading zeros are digits like any other ("08080" is 8080); stop as soon as the value leaves 16 bits.
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return default_port(engine);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return default_port(engine);
    }
    return static_cast<std::uint16_t>(value);
}

ConnectionDialog::ConnectionDialog()
    : inputs_{make_input(FieldId::Name),     make_input(FieldId::Host), make_input(FieldId::Port),
              make_input(FieldId::Database), make_input(FieldId::User), make_input(FieldId::Password),
              make_input(FieldId::FilePath)} {}

void ConnectionDialog::open_new() {
    open = true;
    engine = Engine::Postgres;
    input(FieldId::Name).set_text("New connection");
    input(FieldId::Host).set_text("localhost");
    input(FieldId::Port).set_text("5432");
    for (FieldId field : {FieldId::Database, FieldId::User, FieldId::Password, FieldId::FilePath}) {
        input(field).set_text("");
    }
    set_focus(FieldId::Name);
}

void ConnectionDialog::set_focus(std::optional<FieldId> field) {
    focused = field;
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        inputs_[i].set_focus(field && static_cast<std::size_t>(*field) == i);
}

void ConnectionDialog::set_engine(Engine new_engine) {
    engine = new_engine;
    if (is_server(engine) && input(FieldId::Port).text().empty()) {
        input(FieldId::Port).set_text(engine == Engine::Mysql ? "3306" : "5432");
    }
    if (focused) {
        const auto fields = visible_fields(engine);
        if (std::find(fields.begin(), fields.end(), *focused) == fields.end()) set_focus(FieldId::Name);
    }
}

ConnectionRecord ConnectionDialog::build_record() const {
    std::string name(trim_statement(input(FieldId::Name).text()));
    if (name.empty()) name = "Untitled";
    ConnectionRecord record = new_record(engine, std::move(name));
    record.host = input(FieldId::Host).text();
    record.database = input(FieldId::Database).text();
    record.user = input(FieldId::User).text();
    record.password = input(FieldId::Password).text();
    record.file_path = input(FieldId::FilePath).text();
    record.port = parse_port(input(FieldId::Port).text(), engine);
    return record;
}

void ConnectionDialog::close() {
    open = false;
    set_focus(std::nullopt);
}

std::optional<ConnectionRecord> ConnectionDialog::save() {
    ConnectionRecord record = build_record();
    close();
    return record;
}

void ConnectionDialog::focus_next() {
    const auto fields = visible_fields(engine);
    auto current = focused ? std::find(fields.begin(), fields.end(), *focused) : fields.end();
    if (current == fields.end() || ++current == fields.end()) current = fields.begin();
    set_focus(*current);
}

std::optional<ConnectionRecord> ConnectionDialog::handle_event(const vesk_ui::Event& event,
                                                               vesk_ui::EventContext& cx) {
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        pointer = {move->position.x / move->scale, move->position.y / move->scale};
        for (FieldId field : visible_fields(engine)) input(field).handle_event(event, cx);
        cx.handled = true;
        return std::nullopt;
    }
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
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
    if (focused) {
        input(*focused).handle_event(event, cx);
        cx.handled = true;
    }
    return std::nullopt;
}

std::optional<ConnectionRecord> ConnectionDialog::handle_press(vesk_ui::Point p, const vesk_ui::Event& event,
                                                               vesk_ui::EventContext& cx) {
    pointer = p;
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
    set_focus(std::nullopt);
    for (const auto& [field, rect] : field_rects) {
        if (rect.contains(p)) {
            set_focus(field);
            input(field).handle_event(event, cx);
            break;
        }
    }
    if (!card_rect.contains(p)) close();
    return std::nullopt;
}

std::optional<ConnectionRecord> ConnectionDialog::handle_key(const vesk_ui::KeyEvent& key,
                                                             const vesk_ui::Event& event,
                                                             vesk_ui::EventContext& cx) {
    using vesk_ui::NamedKey;
    if (key.key.is_named(NamedKey::Enter)) return save();
    if (key.key.is_named(NamedKey::Tab)) {
        focus_next();
    } else if (key.key.is_named(NamedKey::Escape)) {
        close();
    } else if (focused) {
        input(*focused).handle_event(event, cx);
    }
    return std::nullopt;
}

void ConnectionDialog::draw(vesk_ui::DrawContext& dc, const Rect& window) {
    const auto& theme = dc.theme;
    const auto& colors = theme.colors;
    const auto& t = dc.transform;
    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    dc.scene.fill_rect(t.apply(window), colors.scrim);

    const double height = is_server(engine) ? 360 + 2 * theme.dialog_metric + theme.badge_size
                                            : 248 + theme.dialog_metric + theme.badge_size;
    const double x0 = window.x0 + (window.width() - kCardWidth) / 2;
    const double y0 = window.y0 + (window.height() - height) / 2;
    card_rect = {x0, y0, x0 + kCardWidth, y0 + height};
    dc.scene.fill_rounded_rect(t.apply(card_rect), corner_radius(card_rect, 12),
                               vesk_ui::chrome::shell::panel_ground(theme));
    vesk_ui::surface::edge_outline(dc.scene, t.apply(card_rect), 12,
                                   vesk_ui::chrome::shell::panel_border(theme));
    dc.text.draw_text(dc.scene, "New connection", {x0 + 24, y0 + 20}, 18, colors.text, std::nullopt, t);

    engine_option_rects.clear();
    for (std::size_t i = 0; i < kDialogEngines.size(); ++i) {
        const Engine option = kDialogEngines[i];
        const double left = x0 + 24 + static_cast<double>(i) * 412.0 / 3;
        const Rect rect{left, y0 + 56, left + 412.0 / 3 - 6, y0 + 88};
        engine_option_rects.emplace_back(option, rect);
        vesk_ui::Color label_color = colors.text;
        if (option == engine) {
            dc.scene.fill_rounded_rect(t.apply(rect), corner_radius(rect, 6), colors.primary);
            label_color = vesk_ui::Colors::on_surface(colors.primary).text;
        } else {
            vesk_ui::surface::card(dc.scene, t.apply(rect),
                                   rect.contains(pointer) ? palette.hover : colors.field,
                                   corner_radius(rect, 6));
        }
        const std::string_view label = engine_label(option);
        const vesk_ui::Size size = dc.text.measure(label, 12.5);
        dc.text.draw_text(dc.scene, label,
                          {(rect.x0 + rect.x1 - size.width) / 2, (rect.y0 + rect.y1 - size.height) / 2}, 12.5,
                          label_color, std::nullopt, t);
    }

    field_rects.clear();
    const auto draw_field = [&](FieldId field, double left, double right, double y) {
        dc.text.draw_text(dc.scene, info(field).label, {left, y}, 11, colors.text_muted, std::nullopt, t);
        const Rect rect{left, y + 16, right, y + 44};
        field_rects.emplace_back(field, rect);
        if (focused == field) {
            dc.scene.fill_rounded_rect(t.apply(rect), corner_radius(rect, 6), colors.field);
            dc.scene.stroke_rounded_rect(t.apply(rect), corner_radius(rect, 6), colors.focus_ring, 1.5);
        } else {
            vesk_ui::surface::card(dc.scene, t.apply(rect), colors.field, corner_radius(rect, 6));
        }
        input(field).apply_layout_external({rect.x0 + 10, rect.y0, rect.x1 - 10, rect.y1});
        input(field).draw(dc, vesk_ui::PresenceCtx::empty());
    };
    double y = y0 + 104;
    if (is_server(engine)) {
        draw_field(FieldId::Name, x0 + 24, x0 + 436, y);
        draw_field(FieldId::Host, x0 + 24, x0 + 24 + 280.16, y += 56);
        draw_field(FieldId::Port, x0 + 316.16, x0 + 436, y);
        draw_field(FieldId::Database, x0 + 24, x0 + 436, y += 56);
        draw_field(FieldId::User, x0 + 24, x0 + 24 + 280.16, y += 56);
        draw_field(FieldId::Password, x0 + 316.16, x0 + 436, y);
        dc.text.draw_text(
            dc.scene, "The password is kept in memory for this session only and is never written to disk.",
            {x0 + 24, y + 44 + 2}, 10.5, colors.text_muted, 412.0, t);
    } else {
        draw_field(FieldId::Name, x0 + 24, x0 + 436, y);
        draw_field(FieldId::FilePath, x0 + 24, x0 + 436, y += 56);
    }

    cancel_rect = {card_rect.x1 - 200, card_rect.y1 - 48, card_rect.x1 - 110, card_rect.y1 - 16};
    save_rect = {card_rect.x1 - 100, card_rect.y1 - 48, card_rect.x1 - 24, card_rect.y1 - 16};
    const auto state = [this](const Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, theme, cancel_rect, "Cancel", vesk_ui::ButtonTone::Neutral,
                           state(cancel_rect), 6, 12.5, t);
    vesk_ui::Button::paint(dc.scene, dc.text, theme, save_rect, "Save", vesk_ui::ButtonTone::Primary,
                           state(save_rect), 6, 12.5, t);
}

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
        // A password never leaves the dialog: its node carries no value.
        if (field != FieldId::Password) n.value = input(field).text();
        kids.push_back(std::move(n));
    }
    for (auto [label, id] :
         {std::pair{"Cancel", "db.modal.cancel"}, std::pair{"Save connection", "db.modal.save"}}) {
        AccessNode n;
        n.role = Role::Button;
        n.label = label;
        n.action_id = id;
        n.focusable = true;
        kids.push_back(std::move(n));
    }
    return std::move(root).with_children(std::move(kids));
}

std::optional<ConnectionRecord> ConnectionDialog::perform_semantic_action(
    std::string_view id, const vesk_ui::SemanticAction& action) {
    using vesk_ui::SemanticActionKind;
    if (!open) return std::nullopt;
    if (id == "db.modal.cancel" && action.kind == SemanticActionKind::Activate) {
        close();
    } else if (id == "db.modal.save" && action.kind == SemanticActionKind::Activate) {
        return save();
    } else if (id.starts_with(kEnginePrefix) && action.kind == SemanticActionKind::Activate) {
        const std::string_view name = id.substr(kEnginePrefix.size());
        if (name == "postgres" || name == "mysql" || name == "sqlite") set_engine(engine_from_name(name));
    } else if (id.starts_with(kFieldPrefix)) {
        const auto field = field_from_suffix(id.substr(kFieldPrefix.size()));
        if (!field) return std::nullopt;
        if (action.kind == SemanticActionKind::SetValue) {
            input(*field).set_text(action.value);
            set_focus(*field);
        } else if (action.kind == SemanticActionKind::Activate || action.kind == SemanticActionKind::Focus) {
            set_focus(*field);
        }
    }
    return std::nullopt;
}

}  // namespace db_client
