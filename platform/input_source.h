// Where INPUT gets its answers: the desktop shows the input dialog, a run without a display reads lines from
// a stream. Both also answer INPUT's "try again?" question, since only the source knows whether another
// answer can follow.
#pragma once

#include <cstdio>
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

// Answers read from a stream, one line each (its line end, LF or CR LF, removed; UTF-8 converted to the
// system's single-byte text). The end of the stream is Cancel. The question is answered Yes while the stream
// has more to read, so that a run can be fed its retries, and No at its end. Nothing is written.
class StreamInputSource final : public InputSource {
 public:
  explicit StreamInputSource(std::FILE* stream) : stream_(stream) {}
  bool ReadAnswer(std::string_view caption, std::string_view prompt, std::string* answer) override;
  bool AskTryAgain(std::string_view question) override;

 private:
  std::FILE* stream_;
};

}  // namespace tessarin
