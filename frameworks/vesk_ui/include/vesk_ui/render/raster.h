// Turning a Scene into pixels. The cairo rasteriser behind these functions is the only code that draws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "vesk_ui/color.h"
#include "vesk_ui/scene.h"

namespace vesk_ui::render {

/// A 32-bit pixel image, rows of 0xAARRGGBB values (premultiplied alpha, as cairo keeps them).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    /// The pixel at (x, y); the caller keeps x and y inside the image.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

/// Where the rasteriser draws: caller-owned memory in 32-bit pixels (cairo's ARGB32 or RGB24 layout).
struct PixelTarget {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
};

/// Draws `scene` into `target` at `scale` physical pixels per logical pixel, over `background`.
void rasterize_into(const Scene& scene, const PixelTarget& target, double scale, Color background);

/// Draws `scene` into a new image of `width` x `height` physical pixels.
Image rasterize(const Scene& scene, int width, int height, double scale, Color background);

/// Writes `image` as a PNG file; false (with nothing half-written left behind) when that fails.
bool write_png(const Image& image, const std::filesystem::path& path);

/// Reads a PNG file into an image (converted to 0xAARRGGBB), or nothing when it cannot be read.
std::optional<Image> read_png(const std::filesystem::path& path);

/// Decodes PNG bytes held in memory (an icon built into the program), like read_png.
std::optional<Image> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace vesk_ui::render
