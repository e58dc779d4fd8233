// Clipboard access for text widgets. The window's clipboard is the system one; headless runs use memory.
#pragma once

#include <optional>
#include <string>

namespace vesk_ui {

/// Reads and writes the text clipboard. UI thread only.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    /// The clipboard's text, or nothing when it holds none.
    virtual std::optional<std::string> text() = 0;
    /// Replaces the clipboard's content with `text`.
    virtual void set_text(const std::string& text) = 0;
    /// The primary selection's text (X11's PRIMARY: the text last selected anywhere, which the middle button
    /// pastes), or nothing when there is none or the system has no such thing.
    virtual std::optional<std::string> primary_text() { return std::nullopt; }
    /// Makes `text` the primary selection, where the system has one.
    virtual void set_primary_text(const std::string& text) { (void)text; }
};

/// A clipboard that lives in the process (headless runs and tests).
class MemoryClipboard final : public Clipboard {
  public:
    std::optional<std::string> text() override { return text_; }
    void set_text(const std::string& text) override { text_ = text; }
    std::optional<std::string> primary_text() override { return primary_; }
    void set_primary_text(const std::string& text) override { primary_ = text; }

  private:
    std::optional<std::string> text_;
    std::optional<std::string> primary_;
};

}  // namespace vesk_ui
