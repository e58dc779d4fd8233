// A painter over a frame's scene with a translation and clip stack, so a view records in its own local
// coordinates: the painter moves every point by the current translation, no call site transforms by hand.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vesk_ui/color.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/text_style.h"

namespace vesk_ui {

/// Records into a scene through a translation and clip stack. UI thread only; one per frame and view.
class Painter {
  public:
    /// Paints into `scene` with `text`, starting at `origin` (the frame's transform of the view).
    Painter(Scene& scene, const TextRenderer& text, Transform origin = {});
    /// Pops whatever is still pushed, so the scene's layers stay balanced.
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    /// Moves the local origin by (dx, dy) until the matching `pop`.
    void push_translation(double dx, double dy);
    /// Clips to `clip` (local coordinates) and draws with `alpha` until the matching `pop`.
    void push_clip(const Rect& clip, double alpha = 1);
    /// Undoes the innermost push.
    void pop();

    void fill_rect(const Rect& rect, Color color);
    void stroke_rect(const Rect& rect, Color color, double width = 1);
    void fill_rounded_rect(const Rect& rect, double radius, Color color);
    void stroke_rounded_rect(const Rect& rect, double radius, Color color, double width = 1);
    void line(Point from, Point to, Color color, double width = 1);
    /// Records `text` with its box's top-left corner at `position`; elided with "…" beyond `max_width`.
    /// Returns the drawn size.
    Size text(std::string_view text, Point position, double size, Color color,
              std::optional<double> max_width = std::nullopt);
    /// As above with a full style and a wrap mode.
    Size text(std::string_view text, Point position, const TextStyle& style, Color color,
              std::optional<double> max_width, TextWrap wrap);

    /// `local` in scene coordinates, for framework helpers that record straight into the scene.
    Rect to_scene(const Rect& local) const { return transform_.apply(local); }
    /// The current translation from local to scene coordinates, for helpers that take a transform.
    Transform transform() const { return transform_; }
    /// The scene recorded into.
    Scene& scene() { return scene_; }
    /// The text renderer used for `text`.
    const TextRenderer& text_renderer() const { return text_; }
    /// Number of pushes not yet popped.
    std::size_t depth() const { return stack_.size(); }

  private:
    struct Saved {
        Transform transform;
        bool layer;
    };
    Scene& scene_;
    const TextRenderer& text_;
    Transform transform_;
    std::vector<Saved> stack_;
};

}  // namespace vesk_ui
