// What an error report needs to know about the run in progress. The interpreter implements it; the error
// report (and its tests) read it when a message is raised.
#pragma once

#include <string>

namespace tessarin {

// The text of the statement that was executing, for the marked source line of an error record.
struct ReportLine {
  enum class State { Available, Unavailable, AtEnd } state = State::Unavailable;
  std::string text;            // from the statement's first character to the end of its source line
  int error_column = 0;        // column in text of the token at which the scanner stood
  int token_length = 0;
  bool statement_starts_line = true;  // the statement's start is the first character of its source or follows CR LF
};

class RunContext {
 public:
  virtual ~RunContext() = default;
  virtual bool HasRunFrame() const = 0;
  virtual bool ProgramRunning() const = 0;
  // Index of the top run frame: 0 when it is the only one (nested runs such as instant commands add more).
  virtual int TopRunFrameIndex() const = 0;
  // The top call frame's location: "PROC name, line 3 in \"file.tsn\"" or "line 3 in \"file.tsn\"".
  virtual std::string FrameLocation() const = 0;
  virtual ReportLine CurrentReportLine() const = 0;
  virtual bool TopFrameEncrypted() const = 0;
  virtual bool DebuggerShown() const { return false; }
};

}  // namespace tessarin
