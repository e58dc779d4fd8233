/*
 * Records drawing commands in call order and folds each command's tag and fields into the running
 * hash hash_. Every recording method does the same three steps: mix in a Tag so different commands
 * with equal fields hash differently, mix in the fields, then append the matching cmd struct.
 * push_layer and pop_layer keep open_layers_ as a count of layers not yet closed, and pop_layer
 * asserts that a push came first. clear() resets the list, the hash and the count together.
 * texts() and find_text() only read the recorded list.
 */
#include "vesk_ui/scene.h"

#include <cassert>
#include <cstring>

namespace vesk_ui {

namespace {
// The multiplier of the FNV-style byte mixing in mix_in.
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

enum class Tag : std::uint8_t { FillRect, StrokeRect, FillRounded, StrokeRounded, Line, Text, Push, Pop };
}  // namespace

void Scene::mix_in(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is xored in and then multiplied, so both the values and the order of the bytes
        // change the hash.
        hash_ ^= bytes[i];
        hash_ *= kFnvPrime;
    }
}

void Scene::mix_rect(const Rect& r) {
    const double v[4] = {r.x0, r.y0, r.x1, r.y1};
    mix_in(v, sizeof(v));
}

void Scene::mix_color(const Color& c) {
    const float v[4] = {c.r, c.g, c.b, c.a};
    mix_in(v, sizeof(v));
}

void Scene::fill_rect(const Rect& rect, Color color) {
    mix_value(Tag::FillRect);
    mix_rect(rect);
    mix_color(color);
    commands_.emplace_back(cmd::FillRect{rect, color});
}

void Scene::stroke_rect(const Rect& rect, Color color, double width) {
    mix_value(Tag::StrokeRect);
    mix_rect(rect);
    mix_color(color);
    mix_value(width);
    commands_.emplace_back(cmd::StrokeRect{rect, color, width});
}

void Scene::fill_rounded_rect(const Rect& rect, double radius, Color color) {
    mix_value(Tag::FillRounded);
    mix_rect(rect);
    mix_value(radius);
    mix_color(color);
    commands_.emplace_back(cmd::FillRoundedRect{rect, radius, color});
}

void Scene::stroke_rounded_rect(const Rect& rect, double radius, Color color, double width) {
    mix_value(Tag::StrokeRounded);
    mix_rect(rect);
    mix_value(radius);
    mix_color(color);
    mix_value(width);
    commands_.emplace_back(cmd::StrokeRoundedRect{rect, radius, color, width});
}

void Scene::line(Point from, Point to, Color color, double width) {
    mix_value(Tag::Line);
    const double v[4] = {from.x, from.y, to.x, to.y};
    mix_in(v, sizeof(v));
    mix_color(color);
    mix_value(width);
    commands_.emplace_back(cmd::Line{from, to, color, width});
}

void Scene::text(cmd::Text run) {
    mix_value(Tag::Text);
    const double v[2] = {run.origin.x, run.origin.y};
    mix_in(v, sizeof(v));
    // The text's length is mixed after its bytes so that runs whose texts and following fields
    // split at different points hash differently.
    mix_in(run.text.data(), run.text.size());
    mix_value(run.text.size());
    mix_value(run.style.size);
    mix_value(run.style.family);
    mix_value(run.style.weight);
    mix_color(run.color);
    // A missing max_width is mixed as -1.0 to keep it apart from any width that is set.
    mix_value(run.max_width.value_or(-1.0));
    mix_value(run.wrap);
    commands_.emplace_back(std::move(run));
}

void Scene::push_layer(double alpha, std::optional<Rect> clip) {
    mix_value(Tag::Push);
    mix_value(alpha);
    // The presence flag is mixed before the rect, so a push without a clip hashes differently from
    // one whose clip bytes happen to follow.
    mix_value(clip.has_value());
    if (clip) mix_rect(*clip);
    ++open_layers_;
    commands_.emplace_back(cmd::PushLayer{alpha, clip});
}

void Scene::pop_layer() {
    assert(open_layers_ > 0 && "pop_layer without a matching push_layer");
    mix_value(Tag::Pop);
    --open_layers_;
    commands_.emplace_back(cmd::PopLayer{});
}

void Scene::clear() {
    commands_.clear();
    // Resets the hash to its starting value so a cleared scene hashes like a new one.
    hash_ = 0xcbf29ce484222325ull;
    open_layers_ = 0;
}

std::vector<const cmd::Text*> Scene::texts() const {
    std::vector<const cmd::Text*> out;
    for (const auto& c : commands_) {
        if (const auto* t = std::get_if<cmd::Text>(&c)) out.push_back(t);
    }
    return out;
}

const cmd::Text* Scene::find_text(const std::string& text) const {
    for (const auto& c : commands_) {
        if (const auto* t = std::get_if<cmd::Text>(&c); t && t->text == text) return t;
    }
    return nullptr;
}

}  // namespace vesk_ui
