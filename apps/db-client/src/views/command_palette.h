#pragma once
// The command palette: a modal card with a search field and the ranked hits under it. It holds what it
// shows (the field, the rows, the chosen row, the parameter it asks for, a refusal to show); the root
// widget fills the rows from the search provider and its commands, and performs the chosen row.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vesk_actions/door.h"
#include "vesk_ui/access.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"

namespace db_client {

/// One hit as the palette lists it.
struct PaletteRow {
    std::string title;
    std::string subtitle;
    /// The resource kind ("database.table"), shown as an icon.
    std::string kind;
    std::string action_label;
    /// The provider's name ("Database", or "Commands" for the window's own commands).
    std::string provider;
    vesk_actions::door::ActionAddress target;
    friend bool operator==(const PaletteRow&, const PaletteRow&) = default;
};

/// The text parameter the palette's field asks for before the chosen action runs.
struct PaletteParameter {
    std::string label;
    std::string placeholder;
    /// The action and its resource, shown above the field.
    std::string action_label;
    std::string resource_label;
    vesk_actions::door::ActionAddress target;
};

/// The card's rectangles in a window.
struct PaletteRects {
    vesk_ui::Rect card;
    vesk_ui::Rect field;
    /// Where the message (a refusal, or the parameter's label) is written.
    vesk_ui::Rect message;
    std::vector<vesk_ui::Rect> rows;
};

/// The glyph standing for a resource kind in a row ("T" for tables, "›" for commands …).
std::string_view palette_kind_icon(std::string_view kind);

/// The palette's state. UI thread only.
class CommandPalette {
  public:
    /// The most rows shown at once.
    static constexpr std::size_t kVisibleRows = 9;

    CommandPalette();

    /// Shows the palette with an empty field that has the keyboard.
    void show();
    /// Hides it and forgets the field, the rows and any parameter.
    void close();
    bool is_open() const { return open_; }

    /// The search field (or, while a parameter is asked, the parameter's field).
    vesk_ui::TextInput field;
    /// The rows of the current query, best first.
    const std::vector<PaletteRow>& rows() const { return rows_; }
    /// Replaces the rows; the chosen row goes back to the first.
    void set_rows(std::vector<PaletteRow> rows);
    /// The chosen row's index.
    std::size_t selected() const { return selected_; }
    /// Moves the choice by `delta` rows, clamped.
    void move_selection(int delta);
    /// Chooses row `index` when it exists.
    void select(std::size_t index);
    /// The chosen row, when there is one.
    const PaletteRow* selected_row() const;
    /// The query text the rows were made for (to notice when the field changed).
    const std::string& queried_text() const { return queried_text_; }
    void set_queried_text(std::string text) { queried_text_ = std::move(text); }

    /// Turns the field into the parameter's: its label above, its placeholder, `default_value` filled in.
    void ask_parameter(PaletteParameter parameter, const std::string& default_value);
    /// The parameter being asked for, if any.
    const std::optional<PaletteParameter>& parameter() const { return parameter_; }
    /// The refusal or hint shown above the rows (an unavailable action's reason), empty when none.
    std::string message;

    /// The card centred in the upper part of `window`.
    PaletteRects rects(const vesk_ui::Rect& window) const;
    /// The row under `p`, if any.
    std::optional<std::size_t> row_at(const vesk_ui::Rect& window, vesk_ui::Point p) const;
    /// Lays the field out in `window` (call before drawing and before routing events).
    void layout(const vesk_ui::Rect& window);
    /// Draws the scrim, the card, the field and the rows.
    void draw(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window, vesk_ui::Point pointer);
    /// The palette as an accessibility node: "db.palette" holding "db.palette.field" and
    /// "db.palette.hit.<n>".
    vesk_ui::AccessNode access_node(const vesk_ui::Rect& window);

  private:
    /// The first row shown (the list scrolls to keep the chosen row visible).
    std::size_t first_shown() const;

    bool open_ = false;
    std::vector<PaletteRow> rows_;
    std::size_t selected_ = 0;
    std::string queried_text_;
    std::optional<PaletteParameter> parameter_;
};

}  // namespace db_client
