// What the fuzz entry points share: message boxes that answer every question with its default, except that a
// fatal report ("FATAL: Internal error ...") ends the fuzz run as a crash, so that an internal consistency
// failure is found like any other fault instead of being answered No and run past.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "headless_message_boxes.h"
#include "message_boxes.h"

namespace tessarin::fuzz {

class FatalCheckingMessageBoxes final : public MessageBoxes {
 public:
  void AlertBox(std::string_view text, std::string_view caption) override { boxes_.AlertBox(text, caption); }
  bool AskYesNo(bool default_no, std::string_view text) override {
    if (text.starts_with("FATAL: ")) Fail(text);
    return boxes_.AskYesNo(default_no, text);
  }
  YesNoCancel AskYesNoCancel(int default_selector, std::string_view text) override {
    return boxes_.AskYesNoCancel(default_selector, text);
  }
  bool AskRetryCancel(std::string_view text) override { return boxes_.AskRetryCancel(text); }
  void Beep() override {}

  [[noreturn]] static void Fail(std::string_view text) {
    std::fprintf(stderr, "fuzz: fatal report: %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }

 private:
  HeadlessMessageBoxes boxes_;
};

}  // namespace tessarin::fuzz
