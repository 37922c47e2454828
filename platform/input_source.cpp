// Answers for INPUT read from a file descriptor. The descriptor is only read once poll() says it can be, and
// poll() is never restarted after a signal, so a stop requested by Ctrl+C ends a wait at once; the wait also
// wakes now and then to ask again, for a stop that came just before it began.
#include "input_source.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "text_encoding.h"

namespace tessarin {

namespace {

constexpr int kStopCheckMilliseconds = 100;
constexpr std::size_t kReadChunk = 4096;
// A character of UTF-8 takes at most four bytes; text that is not UTF-8 takes one byte a character.
constexpr std::size_t kAnswerByteLimit = 4 * InputSource::kAnswerLimit;

bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

StreamInputSource::Next StreamInputSource::Peek(std::size_t ahead, char* byte) {
  while (buffer_.size() - taken_ <= ahead) {
    if (at_end_) return Next::End;
    if (StopPending()) return Next::Stopped;
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kStopCheckMilliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) {
      at_end_ = true;
      continue;
    }
    if (taken_ > 0) {
      buffer_.erase(0, taken_);
      taken_ = 0;
    }
    char chunk[kReadChunk];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      at_end_ = true;
    }
  }
  *byte = buffer_[taken_ + ahead];
  return Next::Byte;
}

bool StreamInputSource::ReadLine(std::string* line) {
  line->clear();
  char byte = 0;
  if (Peek(0, &byte) != Next::Byte) return false;
  std::size_t characters = 0;
  for (;;) {
    const Next next = Peek(0, &byte);
    if (next == Next::Stopped) return false;
    if (next == Next::End) break;
    if (byte == '\n') {
      ++taken_;
      break;
    }
    const bool starts = StartsCharacter(byte);
    if ((starts && characters == kAnswerLimit) || line->size() == kAnswerByteLimit) {
      // The rest of the line is skipped; an endless one ends the input.
      std::size_t skipped = 0;
      for (;;) {
        const Next rest = Peek(0, &byte);
        if (rest == Next::Stopped) return false;
        if (rest == Next::End) break;
        ++taken_;
        if (byte == '\n') break;
        if (++skipped > kLineSkipLimit) {
          at_end_ = true;
          buffer_.clear();
          taken_ = 0;
          break;
        }
      }
      break;
    }
    line->push_back(byte);
    ++taken_;
    if (starts) ++characters;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

void StreamInputSource::WritePrompt(std::string_view text) {
  std::string shown = Cp1252ToUtf8(text);
  if (shown.empty() || shown.back() != ' ') shown += ' ';
  std::fputs(shown.c_str(), prompts_);
  std::fflush(prompts_);
}

bool StreamInputSource::ReadAnswer(std::string_view, std::string_view prompt, std::string* answer) {
  if (StopPending()) return false;
  // What was written so far (a line left open) shows before the answer is read.
  std::fflush(stdout);
  if (prompts_ != nullptr) WritePrompt(prompt);
  std::string line;
  if (!ReadLine(&line)) {
    // The prompt's line is ended, so that what follows starts on a line of its own.
    if (prompts_ != nullptr) std::fputc('\n', prompts_);
    return false;
  }
  // Bytes that are not UTF-8 are taken to be the system's own text already.
  std::string text = IsValidUtf8(line) ? Utf8ToCp1252(line) : line;
  if (text.size() > kAnswerLimit) text.resize(kAnswerLimit);
  *answer = std::move(text);
  return true;
}

bool StreamInputSource::AskTryAgain(std::string_view question) {
  if (StopPending()) return false;
  std::fflush(stdout);
  if (prompts_ == nullptr) {
    char byte = 0;
    return Peek(0, &byte) == Next::Byte;
  }
  WritePrompt(std::string(question) + " (Y/N)");
  std::string line;
  if (!ReadLine(&line)) {
    std::fputc('\n', prompts_);
    return false;
  }
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && (line[first] == 'Y' || line[first] == 'y');
}

}  // namespace tessarin
