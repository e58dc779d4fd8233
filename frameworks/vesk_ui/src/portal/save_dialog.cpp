/*
 * Implements a save-file dialog drawn as a modal layer inside the app window, together with the
 * folder listing and layout helpers it uses. A SaveDialog takes one PendingPick. It keeps the
 * request and the sender, opens a start folder, and fills the path field with that folder plus the
 * suggested name. handle_event routes keys, text, wheel and pointer input. Edits in the field
 * re-sync the listed folder through follow_field, and choosing list entries writes paths back into
 * the field. save checks the typed path and sends Picked with the choice values, while cancel
 * sends Dismissed; both clear answer_, after which input, cursor, drawing and accessibility all do
 * nothing. Layout comes from SaveDialogGeometry, computed in set_window_rect.
 */
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <tuple>

#include "vesk_ui/color.h"
#include "vesk_ui/portal_save_dialog.h"
#include "vesk_ui/widget/button.h"

namespace vesk_ui::portal {

namespace {

constexpr double kPadding = 20;
constexpr double kChoiceHeight = 26;
constexpr double kNoteHeight = 22;

std::string lower(std::string_view text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. Letters are
    // lowered one byte at a time in the current C locale.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string system_text(int error) {
    return std::generic_category().message(error);
}

bool is_folder(const std::filesystem::path& path) {
    // Any error counts as "not a folder", so callers treat unreadable paths like missing ones.
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

std::filesystem::path home_folder() {
    const char* home = g_get_home_dir();
    // Falls back to the root folder if GLib reports no home directory.
    return home ? std::filesystem::path(home) : std::filesystem::path("/");
}

}  // namespace

std::filesystem::path default_save_folder() {
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        documents && is_folder(documents)) {
        return documents;
    }
    return home_folder();
}

// Hidden names starting with a dot are skipped. Folders come before files, and each group is
// sorted without regard to case, with exact byte order breaking ties. For example, "b", "a", "A"
// sort as "A", "a", "b". A ".." entry leads the list unless the folder is a root, and the limit
// counts it too.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::size_t limit) {
    std::vector<FolderEntry> folders;
    std::vector<FolderEntry> files;
    std::error_code error;
    // A listing error ends the loop quietly, leaving whatever was gathered so far, or an empty
    // list.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind_error;
        // If the kind cannot be read, is_directory returns false and the entry is listed as a
        // file.
        const bool directory = it->is_directory(kind_error);
        (directory ? folders : files).push_back(FolderEntry{std::move(name), directory});
    }
    const auto by_name = [](const FolderEntry& a, const FolderEntry& b) {
        const std::string la = lower(a.name), lb = lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    std::vector<FolderEntry> entries;
    if (folder.has_relative_path()) entries.push_back(FolderEntry{"..", true});
    for (auto* group : {&folders, &files}) {
        for (FolderEntry& entry : *group) {
            // Because folders are added first, a low limit can leave out every file while keeping
            // all folders.
            if (entries.size() >= limit) return entries;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

SaveDialogGeometry SaveDialogGeometry::for_window(const Rect& window, std::size_t choice_count,
                                                  bool with_note) {
    SaveDialogGeometry g;
    // Leaves 16 units of margin on each side, clamped to a fixed range. A 800×600 window gives a
    // 560×460 card, offset by 120 and 70. A window narrower than 240 gets a 240-wide card at the
    // window's left edge, since the offset is floored at 0.
    const double width = std::max(240.0, std::min(560.0, window.width() - 32));
    const double height = std::max(260.0, std::min(460.0, window.height() - 32));
    const double x0 = window.x0 + std::max(0.0, (window.width() - width) / 2);
    const double y0 = window.y0 + std::max(0.0, (window.height() - height) / 2);
    g.card = {x0, y0, x0 + width, y0 + height};
    const double left = x0 + kPadding;
    const double right = g.card.x1 - kPadding;
    g.title = {left, y0 + kPadding, right, y0 + kPadding + 22};
    g.field = {left, g.title.y1 + 12, right, g.title.y1 + 12 + 32};
    g.error = {left, g.field.y1 + 4, right, g.field.y1 + 22};
    g.accept = {right - 120, g.card.y1 - kPadding - 32, right, g.card.y1 - kPadding};
    g.cancel = {g.accept.x0 - 8 - 96, g.accept.y0, g.accept.x0 - 8, g.accept.y1};
    // Choices stack upward from just above the buttons, each one row of kChoiceHeight. With 2
    // choices they start 12 + 52 above accept.y0, and the note, if any, sits directly above them.
    double choices_top = g.accept.y0 - 12 - kChoiceHeight * static_cast<double>(choice_count);
    const double note_top = choices_top - (with_note ? kNoteHeight : 0);
    if (with_note) g.note = {left, note_top, right, choices_top};
    // The list fills the space from below the error line to 8 above the note or choices, but is
    // never less than one row tall.
    g.list = {left, g.error.y1 + 4, right, std::max(g.error.y1 + 4 + kRowHeight, note_top - 8)};
    for (std::size_t i = 0; i < choice_count; ++i) {
        g.choices.push_back({left, choices_top, right, choices_top + kChoiceHeight});
        choices_top += kChoiceHeight;
    }
    return g;
}

SaveDialog::SaveDialog(PendingPick pending, std::optional<std::filesystem::path> start_folder)
    : request_(std::move(pending.request)),
      answer_(std::move(pending.answer)),
      field_(TextInput::local().with_id(kPathFieldId).with_label("File name")) {
    // choice_values_ is index-aligned with request_.choice_list; toggle_choice, draw and
    // accessibility all rely on that.
    for (const Choice& choice : request_.choice_list) choice_values_.emplace_back(choice.id, choice.initial);
    open_folder(start_folder.value_or(default_save_folder()));
    // The field holds a full path, so typing can change both folder and name.
    field_.set_text((folder_ / request_.suggested_name).string());
    field_.set_focus(true);
}

void SaveDialog::set_window_rect(const Rect& window) {
    window_ = window;
    geometry_ = SaveDialogGeometry::for_window(window, choice_values_.size(), !request_.note_text.empty());
    field_.apply_layout_external(geometry_.field.inflate(-8, 0));
}

void SaveDialog::set_path_text(std::string_view text) {
    field_.set_text(text);
    follow_field();
}

std::filesystem::path SaveDialog::typed_path() const {
    std::string text = field_.text();
    // Only a bare "~" or a leading "~/" is expanded. Relative text is resolved against folder_, so
    // with folder_ "/tmp", "a.txt" becomes "/tmp/a.txt", and "~/b" becomes home plus "/b".
    if (text == "~" || text.rfind("~/", 0) == 0) text = home_folder().string() + text.substr(1);
    const std::filesystem::path typed(text);
    return typed.is_absolute() ? typed : folder_ / typed;
}

std::string SaveDialog::file_name_in_field() const {
    const std::string name = typed_path().filename().string();
    // Text ending in a slash has no file name, so the request's suggested name stands in.
    return name.empty() ? request_.suggested_name : name;
}

void SaveDialog::open_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    // weakly_canonical resolves "..", "." and the symlinks of existing parts. If it fails, the
    // path is kept as given.
    std::filesystem::path normal = std::filesystem::weakly_canonical(folder, ignored);
    folder_ = normal.empty() ? folder : normal;
    entries_ = list_folder(folder_);
    // Highlight and scroll refer to rows of the old listing, so both are reset.
    highlighted_.reset();
    list_scroll_ = 0;
}

void SaveDialog::follow_field() {
    error_.clear();
    highlighted_.reset();
    const std::filesystem::path typed = typed_path();
    // Text ending in "/" names the folder itself; otherwise its parent is shown. For example,
    // "/home/u/Docs/report.txt" opens "/home/u/Docs" if that folder exists.
    const std::filesystem::path shown = field_.text().ends_with('/') ? typed : typed.parent_path();
    if (!shown.empty() && is_folder(shown)) {
        std::error_code ignored;
        // Re-opening the same folder would reset the scroll and re-read the disk on every
        // keystroke, so it is skipped when the folder has not changed.
        if (!std::filesystem::equivalent(shown, folder_, ignored)) open_folder(shown);
    }
}

// Checks run in this order: blank text; a path that is a folder, which opens it instead of
// answering; a missing file name; a parent folder that does not exist; and a path that already
// exists. Only when all pass is the answer sent.
void SaveDialog::save() {
    if (!answer_) return;
    const std::string& text = field_.text();
    if (text.find_first_not_of(" \t") == std::string::npos) {
        error_ = "Enter a file name";
        return;
    }
    const std::filesystem::path path = typed_path();
    if (is_folder(path)) {
        open_folder(path);
        field_.set_text((folder_ / request_.suggested_name).string());
        return;
    }
    if (path.filename().empty()) {
        error_ = "Enter a file name";
        return;
    }
    if (!is_folder(path.parent_path())) {
        error_ = system_text(ENOENT) + ": " + path.parent_path().string();
        return;
    }
    std::error_code status_error;
    // symlink_status also catches a dangling symlink, which exists would miss. Such a path is
    // refused like an existing file, so the dialog never picks a path to overwrite.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, status_error))) {
        error_ = system_text(EEXIST) + ": " + path.string();
        return;
    }
    // answer_ is emptied before sending, which makes the dialog inert. The local sender then
    // closes its end when it goes out of scope.
    PickSender sender = std::move(*answer_);
    answer_.reset();
    sender.send(Picked{path, choice_values_});
}

void SaveDialog::cancel() {
    if (!answer_) return;
    PickSender sender = std::move(*answer_);
    answer_.reset();
    sender.send(Dismissed{});
}

void SaveDialog::choose_entry(std::size_t index) {
    if (index >= entries_.size()) return;
    // Copied because open_folder replaces entries_, which would leave a reference dangling.
    const FolderEntry entry = entries_[index];
    error_.clear();
    if (entry.is_folder) {
        // When moving into a folder, the typed file name is kept and joined to the new folder.
        // ".." goes to the parent of folder_.
        const std::string name = file_name_in_field();
        open_folder(entry.name == ".." ? folder_.parent_path() : folder_ / entry.name);
        field_.set_text((folder_ / name).string());
        return;
    }
    highlighted_ = index;
    field_.set_text((folder_ / entry.name).string());
}

void SaveDialog::toggle_choice(std::size_t index) {
    if (index >= choice_values_.size()) return;
    const Choice& choice = request_.choice_list[index];
    std::string& value = choice_values_[index].second;
    // Checkboxes flip between "true" and "false". Choices with options step to the next option id
    // and wrap, and a value matching no option resets to the first. With options a, b, c, the
    // value c becomes a.
    if (choice.options.empty()) {
        value = value == "true" ? "false" : "true";
        return;
    }
    auto current = std::find_if(choice.options.begin(), choice.options.end(),
                                [&](const ChoiceOption& option) { return option.id == value; });
    value = (current == choice.options.end() || current + 1 == choice.options.end())
                ? choice.options.front().id
                : (current + 1)->id;
}

void SaveDialog::move_highlight(int step) {
    if (entries_.empty()) return;
    const auto last = static_cast<long>(entries_.size()) - 1;
    const long next =
        highlighted_ ? std::clamp(static_cast<long>(*highlighted_) + step, 0L, last) : (step > 0 ? 0 : last);
    highlighted_ = static_cast<std::size_t>(next);
    const FolderEntry& entry = entries_[*highlighted_];
    if (!entry.is_folder) field_.set_text((folder_ / entry.name).string());
    error_.clear();
    scroll_to_highlight();
}

void SaveDialog::scroll_to_highlight() {
    if (!highlighted_) return;
    // Rows sit at index × kRowHeight. A row above the view scrolls up to its top, and a row below
    // it scrolls down until its bottom meets the list's bottom edge.
    const double top = static_cast<double>(*highlighted_) * SaveDialogGeometry::kRowHeight;
    const double visible = geometry_.list.height();
    if (top < list_scroll_) list_scroll_ = top;
    if (top + SaveDialogGeometry::kRowHeight > list_scroll_ + visible) {
        list_scroll_ = top + SaveDialogGeometry::kRowHeight - visible;
    }
}

std::optional<std::size_t> SaveDialog::entry_at(Point point) const {
    if (!geometry_.list.contains(point)) return std::nullopt;
    // The y offset inside the list plus the scroll, divided by the row height, gives the row
    // index. Points below the last row return nullopt.
    const double offset = point.y - geometry_.list.y0 + list_scroll_;
    const auto index = static_cast<std::size_t>(offset / SaveDialogGeometry::kRowHeight);
    if (index >= entries_.size()) return std::nullopt;
    return index;
}

std::size_t SaveDialog::focus_count() const {
    // Focus order is field 0, list 1, choices from 2 to 1 + n, cancel 2 + n, accept 3 + n. With 2
    // choices, cancel is 4 and accept is 5.
    return 4 + choice_values_.size();
}

SaveDialog::FocusPart SaveDialog::focused_part() const {
    if (focus_ == 0) return FocusPart::Field;
    if (focus_ == 1) return FocusPart::List;
    if (focus_ < 2 + choice_values_.size()) return FocusPart::Choice;
    return focus_ == 2 + choice_values_.size() ? FocusPart::Cancel : FocusPart::Accept;
}

std::string SaveDialog::focused_id() const {
    switch (focused_part()) {
        case FocusPart::Field:
            return kPathFieldId;
        case FocusPart::List:
            return kListId;
        case FocusPart::Choice:
            return kChoicePrefix + std::to_string(focus_ - 2);
        case FocusPart::Cancel:
            return kCancelId;
        case FocusPart::Accept:
            break;
    }
    return kAcceptId;
}

void SaveDialog::set_focus_index(std::size_t index) {
    // The modulo wraps focus at both ends, and only index 0 gives the text field keyboard focus.
    focus_ = index % focus_count();
    field_.set_focus(focus_ == 0);
}

void SaveDialog::edit_field(const Event& event, EventContext& cx) {
    const std::uint64_t before = field_.revision();
    // The field gets a copy of the context, so whatever it records there does not reach cx. A
    // changed revision means the text changed, which is the only case that re-syncs the folder.
    EventContext inner = cx;
    field_.handle_event(event, inner);
    if (field_.revision() != before) follow_field();
}

void SaveDialog::handle_key(const KeyEvent& key, EventContext& cx) {
    const FocusPart part = focused_part();
    const NamedKey named = key.key.named;
    if (named == NamedKey::Escape) return cancel();
    // Adding count − 1 equals stepping back by one after the modulo in set_focus_index.
    if (named == NamedKey::Tab) return set_focus_index(focus_ + (key.mods.shift ? focus_count() - 1 : 1));
    const bool on_folder = highlighted_ && entries_[*highlighted_].is_folder;
    // Space is left to the field for typing. Elsewhere, Space and Enter both activate: Space
    // toggles a choice, a highlighted folder opens on Enter, Space chooses any highlighted entry,
    // and every case that breaks out of the switch saves.
    if (named == NamedKey::Enter || (named == NamedKey::Space && part != FocusPart::Field)) {
        switch (part) {
            case FocusPart::Choice:
                if (named == NamedKey::Space) return toggle_choice(focus_ - 2);
                break;
            case FocusPart::Cancel:
                return cancel();
            case FocusPart::List:
                if (highlighted_ && (on_folder || named == NamedKey::Space))
                    return choose_entry(*highlighted_);
                break;
            case FocusPart::Field:
                if (on_folder) return choose_entry(*highlighted_);
                break;
            case FocusPart::Accept:
                break;
        }
        return save();
    }
    if (part == FocusPart::Field || part == FocusPart::List) {
        if (named == NamedKey::ArrowDown) return move_highlight(1);
        if (named == NamedKey::ArrowUp) return move_highlight(-1);
    }
    // Keys not handled above reach the field only when it has focus.
    if (part == FocusPart::Field) edit_field(key, cx);
}

void SaveDialog::handle_event(const Event& event, EventContext& cx) {
    if (!answer_) return;
    cx.handled = true;  // a modal layer: nothing beneath sees input while it is open
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (key->state == KeyState::Pressed) handle_key(*key, cx);
        return;
    }
    if (std::holds_alternative<TextInputEvent>(event) || std::holds_alternative<ImeCompositionEvent>(event)) {
        // Typed text belongs to the field only; a Space that toggled a choice also arrives as text.
        if (focused_part() == FocusPart::Field) edit_field(event, cx);
        return;
    }
    if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        // Positions are divided by scale into the dialog's logical units. Line-based wheels scroll
        // 3 rows per unit, and pixel deltas are scaled the same way.
        const Point at{wheel->position.x / wheel->scale, wheel->position.y / wheel->scale};
        if (!geometry_.list.contains(at)) return;
        const double step = wheel->unit == WheelUnit::Lines ? wheel->dy * SaveDialogGeometry::kRowHeight * 3
                                                            : wheel->dy / wheel->scale;
        const double content = static_cast<double>(entries_.size()) * SaveDialogGeometry::kRowHeight;
        // The scroll is clamped between 0 and the content height minus the visible height, so a
        // list shorter than the view stays at 0.
        list_scroll_ = std::clamp(list_scroll_ + step, 0.0, std::max(0.0, content - geometry_.list.height()));
        return;
    }
    if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        if (button->state == KeyState::Pressed && button->button == PointerButton::Left) {
            return handle_pointer(*button, cx);
        }
    }
    // Moves and releases finish a selection drag in the field.
    EventContext inner = cx;
    field_.handle_event(event, inner);
}

// Hit tests run in order: field, cancel, accept, choices, list. A double click on a file chooses
// it and then saves at once.
void SaveDialog::handle_pointer(const PointerButtonEvent& press, EventContext& cx) {
    const Point at{press.position.x / press.scale, press.position.y / press.scale};
    if (geometry_.field.contains(at)) {
        set_focus_index(0);
        EventContext inner = cx;
        field_.handle_event(press, inner);
        return;
    }
    if (geometry_.cancel.contains(at)) return cancel();
    if (geometry_.accept.contains(at)) return save();
    for (std::size_t i = 0; i < geometry_.choices.size(); ++i) {
        if (geometry_.choices[i].contains(at)) {
            set_focus_index(2 + i);
            return toggle_choice(i);
        }
    }
    if (const std::optional<std::size_t> entry = entry_at(at)) {
        set_focus_index(1);
        const bool is_file = !entries_[*entry].is_folder;
        choose_entry(*entry);
        if (is_file && press.clicks >= 2) save();
    }
}

std::optional<CursorShape> SaveDialog::cursor_shape(Point position) {
    if (!answer_) return std::nullopt;
    if (geometry_.field.contains(position)) return CursorShape::Text;
    if (geometry_.cancel.contains(position) || geometry_.accept.contains(position) || entry_at(position)) {
        return CursorShape::Pointer;
    }
    return CursorShape::Default;
}

void SaveDialog::draw(DrawContext& dc) {
    if (!answer_) return;
    const Colors& colors = dc.theme.colors;
    const Transform& t = dc.transform;
    const SaveDialogGeometry& g = geometry_;
    dc.scene.fill_rect(t.apply(window_), colors.scrim);
    dc.scene.fill_rounded_rect(t.apply(g.card), 10, colors.surface_raised);
    dc.scene.stroke_rounded_rect(t.apply(g.card), 10, colors.outline);
    dc.text.draw_text(dc.scene, request_.title.empty() ? "Save as" : request_.title, g.title.origin(),
                      TextStyle{16, FontFamily::Sans, FontWeight::Bold}, colors.text, g.title.width(),
                      TextWrap::ElideEnd, t);

    dc.scene.fill_rounded_rect(t.apply(g.field), 6, colors.field);
    const FocusPart part = focused_part();
    dc.scene.stroke_rounded_rect(t.apply(g.field), 6,
                                 part == FocusPart::Field ? colors.focus_ring : colors.outline,
                                 part == FocusPart::Field ? 1.5 : 1);
    field_.draw(dc);
    if (!error_.empty()) {
        dc.text.draw_text(dc.scene, error_, g.error.origin(), 12, colors.accent_4, g.error.width(), t);
    }

    dc.scene.stroke_rect(t.apply(g.list), part == FocusPart::List ? colors.focus_ring : colors.outline,
                         part == FocusPart::List ? 1.5 : 1);
    dc.scene.push_layer(1, t.apply(g.list));
    // Drawing starts at the first row the scroll reaches and stops once a row's top passes the
    // list's bottom. The layer clips the partial rows at both edges.
    const auto first = static_cast<std::size_t>(list_scroll_ / SaveDialogGeometry::kRowHeight);
    for (std::size_t i = first; i < entries_.size(); ++i) {
        const double top = g.list.y0 + static_cast<double>(i) * SaveDialogGeometry::kRowHeight - list_scroll_;
        if (top >= g.list.y1) break;
        const Rect row{g.list.x0, top, g.list.x1, top + SaveDialogGeometry::kRowHeight};
        if (highlighted_ == i) dc.scene.fill_rect(t.apply(row), paint::with_alpha(colors.primary, 60));
        const FolderEntry& entry = entries_[i];
        const std::string label = entry.is_folder ? "▸ " + entry.name + "/" : "   " + entry.name;
        dc.text.draw_text(dc.scene, label, {row.x0 + 8, row.y0 + 4}, 13,
                          entry.is_folder ? colors.text : colors.text_muted, row.width() - 16, t);
    }
    dc.scene.pop_layer();

    if (!request_.note_text.empty()) {
        dc.text.draw_text(dc.scene, request_.note_text, {g.note.x0, g.note.y0 + 4}, 12, colors.text_muted,
                          g.note.width(), t);
    }
    for (std::size_t i = 0; i < g.choices.size(); ++i) {
        const Rect& line = g.choices[i];
        const Rect box{line.x0, line.y0 + 6, line.x0 + 14, line.y0 + 20};
        const Choice& choice = request_.choice_list[i];
        const std::string& value = choice_values_[i].second;
        std::string label = choice.label;
        // Checkboxes are filled when their value is "true". Option choices show the label of the
        // selected option after a colon.
        if (choice.options.empty()) {
            if (value == "true") dc.scene.fill_rounded_rect(t.apply(box), 3, colors.primary);
            dc.scene.stroke_rounded_rect(t.apply(box), 3, colors.outline);
        } else {
            for (const ChoiceOption& option : choice.options) {
                if (option.id == value) label += ": " + option.label;
            }
        }
        dc.text.draw_text(dc.scene, label, {box.x1 + 8, line.y0 + 4}, 13, colors.text,
                          line.width() - box.width() - 8, t);
        if (part == FocusPart::Choice && focus_ == 2 + i) {
            dc.scene.stroke_rounded_rect(t.apply(line), 4, colors.focus_ring, 1.5);
        }
    }

    Button::paint(dc.scene, dc.text, dc.theme, g.cancel, "Cancel", ButtonTone::Neutral, ButtonState::Normal,
                  6, 12.5, t);
    Button::paint(dc.scene, dc.text, dc.theme, g.accept,
                  request_.accept_label.empty() ? "Save" : request_.accept_label, ButtonTone::Primary,
                  ButtonState::Normal, 6, 12.5, t);
    if (part == FocusPart::Cancel || part == FocusPart::Accept) {
        const Rect& focused = part == FocusPart::Cancel ? g.cancel : g.accept;
        dc.scene.stroke_rounded_rect(t.apply(focused.inflate(2, 2)), 8, colors.focus_ring, 1.5);
    }
}

// Builds the tree from the same state that draw uses. Entries and choices get action ids made of a
// prefix plus their index, which perform_semantic_action parses back.
std::optional<AccessNode> SaveDialog::accessibility() {
    if (!answer_) return std::nullopt;
    std::vector<AccessNode> kids;
    if (std::optional<AccessNode> field = field_.accessibility()) kids.push_back(std::move(*field));
    if (!error_.empty()) {
        AccessNode alert;
        alert.role = Role::Alert;
        alert.label = error_;
        alert.bounds = geometry_.error;
        kids.push_back(std::move(alert));
    }
    AccessNode list;
    list.role = Role::List;
    list.id = kListId;
    list.label = folder_.string();
    list.bounds = geometry_.list;
    list.focusable = true;
    list.focused = focused_part() == FocusPart::List;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AccessNode item;
        item.role = Role::ListItem;
        item.label = entries_[i].is_folder ? entries_[i].name + "/" : entries_[i].name;
        item.action_id = kEntryPrefix + std::to_string(i);
        item.selected = highlighted_ == i;
        item.position_in_set = static_cast<std::uint32_t>(i + 1);
        item.set_size = static_cast<std::uint32_t>(entries_.size());
        list.children.push_back(std::move(item));
    }
    kids.push_back(std::move(list));
    if (!request_.note_text.empty()) {
        AccessNode note;
        note.role = Role::Label;
        note.label = request_.note_text;
        note.bounds = geometry_.note;
        kids.push_back(std::move(note));
    }
    for (std::size_t i = 0; i < choice_values_.size(); ++i) {
        AccessNode box;
        const Choice& choice = request_.choice_list[i];
        box.role = choice.options.empty() ? Role::CheckBox : Role::Button;
        box.label = choice.label;
        box.value = choice_values_[i].second;
        box.action_id = kChoicePrefix + std::to_string(i);
        box.focusable = true;
        box.focused = focus_ == 2 + i;
        box.bounds = geometry_.choices[i];
        if (choice.options.empty()) box.checked = choice_values_[i].second == "true";
        kids.push_back(std::move(box));
    }
    for (const auto& [id, label, bounds] :
         {std::tuple{kCancelId, std::string("Cancel"), geometry_.cancel},
          std::tuple{kAcceptId, request_.accept_label.empty() ? std::string("Save") : request_.accept_label,
                     geometry_.accept}}) {
        AccessNode button;
        button.role = Role::Button;
        button.label = label;
        button.action_id = id;
        button.bounds = bounds;
        button.focusable = true;
        // A button is marked focused by comparing its id with focused_id, the same mapping
        // keyboard focus uses.
        button.focused = focused_id() == id;
        kids.push_back(std::move(button));
    }
    AccessNode dialog;
    dialog.role = Role::Dialog;
    dialog.label = request_.title.empty() ? "Save as" : request_.title;
    dialog.modal = true;
    dialog.bounds = geometry_.card;
    return std::move(dialog).with_children(std::move(kids));
}

bool SaveDialog::perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
    (void)cx;
    if (!answer_) return false;
    // Parses the digits after a prefix, and a non-numeric remainder makes stoul throw, which
    // becomes nullopt. For example, kEntryPrefix + "3" calls choose_entry(3), and an index past
    // the end is ignored by the called method.
    const auto index_after = [&](std::string_view prefix) -> std::optional<std::size_t> {
        if (!id.starts_with(prefix)) return std::nullopt;
        try {
            return static_cast<std::size_t>(std::stoul(std::string(id.substr(prefix.size()))));
        } catch (...) {
            return std::nullopt;
        }
    };
    if (id == kPathFieldId) {
        set_focus_index(0);
        // Any recognised id returns true. SetValue on the field replaces its text and re-syncs the
        // folder, while other actions on it only move focus.
        if (action.kind == SemanticActionKind::SetValue) set_path_text(action.value);
        return true;
    }
    if (id == kCancelId) return cancel(), true;
    if (id == kAcceptId) return save(), true;
    if (std::optional<std::size_t> entry = index_after(kEntryPrefix)) return choose_entry(*entry), true;
    if (std::optional<std::size_t> choice = index_after(kChoicePrefix)) return toggle_choice(*choice), true;
    return false;
}

}  // namespace vesk_ui::portal
