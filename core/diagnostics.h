// How the core reports: every failure raises one message by code through Diagnostics and returns false.
// The core never formats or writes a message itself; the environment's error report does (and tests fake it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message_codes.h"

namespace tessarin {

// One argument of a message: a text for %s or a number for %d.
class MessageArg {
 public:
  enum class Kind : std::uint8_t { None, Text, Number };

  MessageArg() = default;
  MessageArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
  MessageArg(const char* text) : kind_(Kind::Text), text_(text) {}
  MessageArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
  MessageArg(int number) : kind_(Kind::Number), number_(number) {}

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int number() const { return number_; }

 private:
  Kind kind_ = Kind::None;
  std::string_view text_;
  int number_ = 0;
};

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;

  // Raises the message; always returns false so that callers can `return diagnostics.Raise(...)`.
  virtual bool Raise(MessageCode code, MessageArg first = {}, MessageArg second = {}) = 0;
  // Writes a warning ("Warning: " and the text) without stopping anything.
  virtual void Warn(MessageCode code, MessageArg first = {}, MessageArg second = {}) = 0;
  // Reports a stop between statements (aborted = false) or the abort of a statement in progress (true).
  virtual bool ReportStop(bool aborted) = 0;
  // True once an error or a stop has been reported in this run: every caller then unwinds.
  virtual bool ErrorPending() const = 0;
  // The run driver clears the pending error when a run starts.
  virtual void ClearErrorPending() = 0;
  // "%s is out of range %s." is raised only while a program runs; outside a run the checks fail silently.
  virtual bool ProgramRunning() const = 0;

  // "%s is out of range %s." with the range rendered as "%d..%d". Silent (but still false) outside a run.
  bool RaiseOutOfRange(std::string_view what, long low, long high) {
    if (!ProgramRunning()) return false;
    std::string range = std::to_string(low) + ".." + std::to_string(high);
    return Raise(msg::OutOfRange, what, range);
  }
};

}  // namespace tessarin
