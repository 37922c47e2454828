// The clipboard: the one way the environment reads and writes the text that other programs share with it. The
// desktop implementation talks to the system clipboard; the headless one keeps the text in the process, so that a
// run without a display still gets back what it put there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

enum class ClipboardStatus : std::uint8_t {
  Ok,
  Unavailable,  // the clipboard could not be opened (or, when reading, holds no text)
  CloseFailed,  // the clipboard was opened but could not be closed again
  OutOfMemory,  // the copy of the text could not be made
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text block as it stands, NUL bytes included.
  virtual ClipboardStatus GetText(std::string* text) = 0;
  // Replaces the clipboard's contents with the text.
  virtual ClipboardStatus SetText(std::string_view text) = 0;
};

// The in-process clipboard of a session without a display. It can be made unavailable, as a system clipboard
// that another program holds open would be.
class HeadlessClipboard final : public Clipboard {
 public:
  ClipboardStatus GetText(std::string* text) override {
    if (!available_ || !text_) return ClipboardStatus::Unavailable;
    *text = *text_;
    return ClipboardStatus::Ok;
  }
  ClipboardStatus SetText(std::string_view text) override {
    if (!available_) return ClipboardStatus::Unavailable;
    text_.emplace(text);
    return ClipboardStatus::Ok;
  }

  void set_available(bool available) { available_ = available; }
  void Clear() { text_.reset(); }

 private:
  bool available_ = true;
  std::optional<std::string> text_;
};

}  // namespace tessarin
