// The display list one frame records. Widgets only record; the rasteriser in render/ turns a Scene into
// pixels. Tests read the recorded commands (which text, where, what colour) instead of pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk_ui/color.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/text_style.h"

namespace vesk_ui {

class ShapedText;

namespace cmd {
/// A filled axis-aligned rectangle.
struct FillRect {
    Rect rect;
    Color color;
};
/// A rectangle outline centred on the rectangle's edges.
struct StrokeRect {
    Rect rect;
    Color color;
    double width = 1;
};
/// A filled rectangle with round corners; the radius is clamped to half the shorter side when drawn.
struct FillRoundedRect {
    Rect rect;
    double radius = 0;
    Color color;
};
/// A rounded-rectangle outline with round joins.
struct StrokeRoundedRect {
    Rect rect;
    double radius = 0;
    Color color;
    double width = 1;
};
/// A straight line with round caps.
struct Line {
    Point from;
    Point to;
    Color color;
    double width = 1;
};
/// A shaped text whose box has its top-left corner at `origin`.
struct Text {
    Point origin;
    std::string text;
    TextStyle style;
    Color color;
    std::optional<double> max_width;
    TextWrap wrap = TextWrap::ElideEnd;
    Size size;
    std::shared_ptr<const ShapedText> shaped;
};
/// Starts a group drawn with `alpha` and clipped to `clip` (when given) until the matching PopLayer.
struct PushLayer {
    double alpha = 1;
    std::optional<Rect> clip;
};
/// Ends the innermost layer.
struct PopLayer {};
}  // namespace cmd

/// One recorded drawing command.
using SceneCommand =
    std::variant<cmd::FillRect, cmd::StrokeRect, cmd::FillRoundedRect, cmd::StrokeRoundedRect, cmd::Line,
                 cmd::Text, cmd::PushLayer, cmd::PopLayer>;

/// A display list in logical pixels. The hash of the command stream is kept up to date while recording so
/// that the frame loop can tell cheaply whether a frame changed.
class Scene {
  public:
    /// Fills a rectangle.
    void fill_rect(const Rect& rect, Color color);
    /// Strokes a rectangle's outline.
    void stroke_rect(const Rect& rect, Color color, double width = 1);
    /// Fills a rounded rectangle (radius clamped to half the shorter side when drawn).
    void fill_rounded_rect(const Rect& rect, double radius, Color color);
    /// Strokes a rounded rectangle's outline.
    void stroke_rounded_rect(const Rect& rect, double radius, Color color, double width = 1);
    /// Draws a line with round caps.
    void line(Point from, Point to, Color color, double width = 1);
    /// Records a shaped text run; TextRenderer::draw_text is the usual way in.
    void text(cmd::Text run);
    /// Starts an alpha and clip layer; every push needs a matching pop_layer.
    void push_layer(double alpha, std::optional<Rect> clip = std::nullopt);
    /// Ends the innermost layer.
    void pop_layer();

    /// The recorded commands in order.
    const std::vector<SceneCommand>& commands() const { return commands_; }
    /// A hash of every command and its values; equal scenes have equal hashes.
    std::uint64_t hash() const { return hash_; }
    /// Number of layers pushed and not yet popped.
    int open_layers() const { return open_layers_; }
    /// Forgets every command.
    void clear();

    /// The text runs in recording order (a test helper that saves walking the variant).
    std::vector<const cmd::Text*> texts() const;
    /// The first text run whose text equals `text`, if any.
    const cmd::Text* find_text(const std::string& text) const;

  private:
    void mix_in(const void* data, std::size_t size);
    template <typename T>
    void mix_value(const T& value) {
        mix_in(&value, sizeof(value));
    }
    void mix_rect(const Rect& r);
    void mix_color(const Color& c);

    std::vector<SceneCommand> commands_;
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
    int open_layers_ = 0;
};

}  // namespace vesk_ui
