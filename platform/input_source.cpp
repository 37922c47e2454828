// Answers for INPUT read from a stream.
#include "input_source.h"

#include "text_encoding.h"

namespace tessarin {

bool StreamInputSource::ReadAnswer(std::string_view, std::string_view, std::string* answer) {
  if (stream_ == nullptr) return false;
  // What was written so far (a prompt left open on its line) shows before the answer is read.
  std::fflush(stdout);
  std::string line;
  int c = std::fgetc(stream_);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = std::fgetc(stream_);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Bytes that are not UTF-8 are taken to be the system's own text already.
  std::string text = IsValidUtf8(line) ? Utf8ToCp1252(line) : line;
  if (text.size() > kAnswerLimit) text.resize(kAnswerLimit);
  *answer = std::move(text);
  return true;
}

bool StreamInputSource::AskTryAgain(std::string_view) {
  if (stream_ == nullptr) return false;
  std::fflush(stdout);
  int c = std::fgetc(stream_);
  if (c == EOF) return false;
  std::ungetc(c, stream_);
  return true;
}

}  // namespace tessarin
