// The one place that draws with cairo. Logical coordinates are scaled to the target's physical pixels.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <system_error>

#include "vesk_ui/render/raster.h"
#include "vesk_ui/text.h"

namespace vesk_ui::render {

namespace {

void set_color(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Traces a closed rectangle path whose corners are quarter circles, ready for fill or stroke by
// the caller.
void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
    const double w = r.width();
    const double h = r.height();
    // The radius is kept between 0 and half the shorter side so opposite arcs can meet but never
    // overlap: a 40x10 rect with radius 8 gets radius 5, and a negative radius becomes 0.
    radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x0, r.y0, w, h);
        return;
    }
    constexpr double kQuarter = M_PI / 2;
    // Starting a new sub-path keeps cairo from drawing a line from any earlier current point to
    // the first arc.
    cairo_new_sub_path(cr);
    // The arcs run clockwise in cairo's y-down space (top right, bottom right, bottom left, top
    // left), and cairo_arc adds the straight edges that join each arc to the one before.
    cairo_arc(cr, r.x1 - radius, r.y0 + radius, radius, -kQuarter, 0);
    cairo_arc(cr, r.x1 - radius, r.y1 - radius, radius, 0, kQuarter);
    cairo_arc(cr, r.x0 + radius, r.y1 - radius, radius, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.x0 + radius, r.y0 + radius, radius, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

// A visitor with one overload per command type, applied through std::visit. It keeps the alpha of
// each open layer on a stack so every PopLayer is paired with the PushLayer that opened it.
class CommandPainter {
  public:
    explicit CommandPainter(cairo_t* cr) : cr_(cr) {}

    void operator()(const cmd::FillRect& c) {
        // Empty fills are skipped, while strokes of empty rects still draw their outline.
        if (c.rect.is_empty()) return;
        set_color(cr_, c.color);
        cairo_rectangle(cr_, c.rect.x0, c.rect.y0, c.rect.width(), c.rect.height());
        cairo_fill(cr_);
    }
    void operator()(const cmd::StrokeRect& c) {
        set_color(cr_, c.color);
        cairo_set_line_width(cr_, c.width);
        cairo_rectangle(cr_, c.rect.x0, c.rect.y0, c.rect.width(), c.rect.height());
        cairo_stroke(cr_);
    }
    void operator()(const cmd::FillRoundedRect& c) {
        if (c.rect.is_empty()) return;
        set_color(cr_, c.color);
        rounded_rect_path(cr_, c.rect, c.radius);
        cairo_fill(cr_);
    }
    void operator()(const cmd::StrokeRoundedRect& c) {
        set_color(cr_, c.color);
        cairo_set_line_width(cr_, c.width);
        rounded_rect_path(cr_, c.rect, c.radius);
        cairo_stroke(cr_);
    }
    void operator()(const cmd::Line& c) {
        set_color(cr_, c.color);
        cairo_set_line_width(cr_, c.width);
        cairo_move_to(cr_, c.from.x, c.from.y);
        cairo_line_to(cr_, c.to.x, c.to.y);
        cairo_stroke(cr_);
    }
    void operator()(const cmd::Text& c) {
        // A run with no shaped layout draws nothing.
        if (!c.shaped) return;
        set_color(cr_, c.color);
        cairo_move_to(cr_, c.origin.x, c.origin.y);
        pango_cairo_show_layout(cr_, c.shaped->layout());
        // Clears the current point left by cairo_move_to so the next command does not start from
        // it.
        cairo_new_path(cr_);
    }
    void operator()(const cmd::PushLayer& c) {
        // Saving before the clip lets the matching PopLayer's restore remove the clip. The group
        // collects every following command offscreen until the pop blends it with this layer's
        // alpha.
        cairo_save(cr_);
        if (c.clip) {
            cairo_rectangle(cr_, c.clip->x0, c.clip->y0, c.clip->width(), c.clip->height());
            cairo_clip(cr_);
        }
        cairo_push_group(cr_);
        alphas_.push_back(c.alpha);
    }
    void operator()(const cmd::PopLayer&) {
        // A pop with no open layer is ignored rather than unbalancing cairo's save and restore.
        if (alphas_.empty()) return;
        cairo_pop_group_to_source(cr_);
        // The alpha is clamped to 0..1, so 1.5 paints the layer fully opaque and -0.2 hides it.
        cairo_paint_with_alpha(cr_, std::clamp(alphas_.back(), 0.0, 1.0));
        alphas_.pop_back();
        // The group is popped before the restore so cairo's saves and restores unwind in the order
        // they were made.
        cairo_restore(cr_);
    }
    /// Closes layers a widget forgot to pop so that the frame still appears.
    void finish() {
        while (!alphas_.empty()) (*this)(cmd::PopLayer{});
    }

  private:
    cairo_t* cr_;
    std::vector<double> alphas_;
};

void paint_scene(cairo_surface_t* surface, const Scene& scene, double scale, Color background) {
    cairo_t* cr = cairo_create(surface);
    // SOURCE replaces every pixel, alpha included, so old buffer contents vanish even when the
    // background is transparent. OVER is set again before any command is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_color(cr, background);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Scaling after the background paint maps each command's logical coordinates to physical
    // pixels, e.g. scale 2 turns a 10-unit line into 20 pixels.
    cairo_scale(cr, scale, scale);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    CommandPainter painter(cr);
    for (const auto& command : scene.commands()) std::visit(painter, command);
    // Closes any layers still open so their groups reach the surface before the context is
    // destroyed.
    painter.finish();
    cairo_destroy(cr);
    // Flushing makes the drawing visible in the pixel memory the surface wraps.
    cairo_surface_flush(surface);
}

}  // namespace

void rasterize_into(const Scene& scene, const PixelTarget& target, double scale, Color background) {
    // The surface wraps the caller's memory without owning it, so target.data must hold stride *
    // height bytes and stay valid during the call.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        target.data, CAIRO_FORMAT_ARGB32, target.width, target.height, target.stride);
    paint_scene(surface, scene, scale, background);
    cairo_surface_destroy(surface);
}

Image rasterize(const Scene& scene, int width, int height, double scale, Color background) {
    // One uint32 per pixel in cairo's ARGB32 layout, so the stride is width * 4 bytes.
    Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    rasterize_into(
        scene, PixelTarget{reinterpret_cast<std::uint8_t*>(image.pixels.data()), width, height, width * 4},
        scale, background);
    return image;
}

bool write_png(const Image& image, const std::filesystem::path& path) {
    // cairo writes from its own surface; copy because the image's vector must stay const.
    std::vector<std::uint32_t> copy = image.pixels;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                            CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
    // Writing to path plus ".part" and then renaming means the destination is only replaced after
    // the PNG was written in full. A failed write removes the partial file, and a failed rename
    // returns false.
    const std::filesystem::path temp = path.string() + ".part";
    const bool ok = cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

namespace {

// Takes a surface cairo decoded from a PNG, whatever its format, and returns its pixels.
std::optional<Image> image_of_png(cairo_surface_t* png) {
    // On failure the surface is still destroyed, so every path releases png.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return std::nullopt;
    }
    Image image;
    image.width = cairo_image_surface_get_width(png);
    image.height = cairo_image_surface_get_height(png);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // Draw onto an ARGB32 surface of our own so RGB24 and A8 files come out in one layout.
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                            CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
    cairo_t* cr = cairo_create(target);
    // SOURCE copies the decoded pixels, alpha included, rather than blending them onto the zeroed
    // buffer.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(png);
    return image;
}

// The byte span being decoded and how far cairo has read into it.
struct ByteReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // cairo asks for exactly length bytes. If fewer remain, the read fails and the decode returns
    // nullopt. The subtraction cannot wrap because offset only grows after this check passes.
    if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<Image> read_png(const std::filesystem::path& path) {
    return image_of_png(cairo_image_surface_create_from_png(path.c_str()));
}

std::optional<Image> decode_png(std::span<const std::uint8_t> bytes) {
    ByteReader reader{bytes};
    return image_of_png(cairo_image_surface_create_from_png_stream(read_bytes, &reader));
}

}  // namespace vesk_ui::render
