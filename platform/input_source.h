// Where INPUT gets its answers: the desktop shows the input dialog, a run without a display reads lines from
// standard input. Both also answer INPUT's "try again?" question, since only the source knows whether another
// answer can follow.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace tessarin {

class InputSource {
 public:
  // The most characters an answer may hold (the dialog's edit field).
  static constexpr std::size_t kAnswerLimit = 256;

  virtual ~InputSource() = default;
  // Asks for one answer. True with the typed text for OK; false for Cancel.
  virtual bool ReadAnswer(std::string_view caption, std::string_view prompt, std::string* answer) = 0;
  // INPUT's question after an answer with too few or too many values. True for Yes (ask again).
  virtual bool AskTryAgain(std::string_view question) = 0;
};

// Answers read from a file descriptor (standard input), one line each: its line end (LF or CR LF) removed, UTF-8
// converted to the system's single-byte text, at most kAnswerLimit characters. Like the dialog's edit field,
// which takes no more, a longer line gives its first kAnswerLimit characters and the rest of it is skipped; a
// line that goes on past kLineSkipLimit bytes (an endless stream without line ends) ends the input there. The
// end of the input is Cancel, and so is a stop: `stop_pending` is asked while the source waits, so that a stop
// requested meanwhile ends the wait at once.
//
// Without a prompt stream nothing is written, and the question is answered Yes while there is more to read (so
// that a run can be fed its retries) and No at the end. With one (a person at a terminal), the prompt is
// written there before each answer is read, and the question is asked and answered with a line starting with
// Y for Yes.
class StreamInputSource final : public InputSource {
 public:
  static constexpr std::size_t kLineSkipLimit = std::size_t{1} << 20;

  explicit StreamInputSource(int fd, std::FILE* prompts = nullptr, std::function<bool()> stop_pending = {})
      : fd_(fd), prompts_(prompts), stop_pending_(std::move(stop_pending)) {}
  bool ReadAnswer(std::string_view caption, std::string_view prompt, std::string* answer) override;
  bool AskTryAgain(std::string_view question) override;

 private:
  enum class Next { Byte, End, Stopped };
  // Makes the byte `ahead` places on available (reading and waiting as needed) and gives it in *byte.
  Next Peek(std::size_t ahead, char* byte);
  // Reads one line of at most kAnswerLimit characters into *line; false when nothing could be read.
  bool ReadLine(std::string* line);
  void WritePrompt(std::string_view text);
  bool StopPending() const { return stop_pending_ && stop_pending_(); }

  int fd_;
  std::FILE* prompts_;
  std::function<bool()> stop_pending_;
  std::string buffer_;  // read but not yet taken
  std::size_t taken_ = 0;
  bool at_end_ = false;
};

}  // namespace tessarin
