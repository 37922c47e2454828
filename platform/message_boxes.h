// Message boxes and questions: the one way the environment tells the user something or asks a short
// question. The desktop shows real boxes; the headless implementation answers every question with its
// default, so a run without a display never waits for a user.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessarin {

enum class YesNoCancel : std::uint8_t { Yes, No, Cancel };

// The default button of a Yes/No/Cancel question: selector 2 makes the third button (Cancel) the default,
// 7 the second (No), any other value the first (Yes).
constexpr YesNoCancel DefaultYesNoCancel(int default_selector) {
  if (default_selector == 2) return YesNoCancel::Cancel;
  if (default_selector == 7) return YesNoCancel::No;
  return YesNoCancel::Yes;
}

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // A box with the exclamation icon and an OK button.
  virtual void AlertBox(std::string_view text, std::string_view caption) = 0;
  // A Yes/No question; No is the default button when default_no is set. True for Yes.
  virtual bool AskYesNo(bool default_no, std::string_view text) = 0;
  virtual YesNoCancel AskYesNoCancel(int default_selector, std::string_view text) = 0;
  // A Retry/Cancel question. True for Retry.
  virtual bool AskRetryCancel(std::string_view text) = 0;
  // The system beep.
  virtual void Beep() = 0;
};

}  // namespace tessarin
