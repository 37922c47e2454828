// A Diagnostics for tests: keeps every message raised, formatted as the user reads it, joined by " | ".
#pragma once

#include <string>
#include <string_view>

#include "diagnostics.h"
#include "message_table.h"

namespace tessarin {

// Appends each raised message to one string that doubles as the error-pending flag, so clearing
// the pending error also discards everything recorded so far. Warnings and stop reports leave no
// trace.
class RecordingDiagnostics : public Diagnostics {
 public:
  bool Raise(MessageCode code, MessageArg first, MessageArg second) override {
    if (!texts.empty()) texts += " | ";
    // Code 0 bypasses the table: the first argument is the whole message and the second is
    // ignored.
    if (code == 0) {
      texts += Render(first);
      return false;
    }
    std::string_view format = MessageSlotText(code - kFirstMessageCode);
    int argument = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
        // The kind of the argument decides its form, not the letter: "%s at %d" with "x" and 5
        // gives "x at 5".
        texts += Render(argument++ == 0 ? first : second);
        ++i;
      } else {
        texts += format[i];
      }
    }
    return false;
  }
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  bool ReportStop(bool) override { return false; }
  bool ErrorPending() const override { return !texts.empty(); }
  void ClearErrorPending() override { texts.clear(); }
  bool ProgramRunning() const override { return running; }

  std::string texts;
  bool running = true;

 private:
  static std::string Render(const MessageArg& arg) {
    if (arg.kind() == MessageArg::Kind::Text) return std::string(arg.text());
    if (arg.kind() == MessageArg::Kind::Number) return std::to_string(arg.number());
    // An argument of another kind makes its placeholder vanish.
    return {};
  }
};

}  // namespace tessarin
