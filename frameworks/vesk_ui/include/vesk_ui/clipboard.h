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
};

/// A clipboard that lives in the process (headless runs and tests).
class MemoryClipboard final : public Clipboard {
  public:
    std::optional<std::string> text() override { return text_; }
    void set_text(const std::string& text) override { text_ = text; }

  private:
    std::optional<std::string> text_;
};

}  // namespace vesk_ui
