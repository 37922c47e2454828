// What a tool keeps as its SetProc and what it hands to it on an event. The tool registry and every family of
// tools use these; the interpreter runs them (Interpreter::InvokeSetProc).
#pragma once

#include <string>

#include "value_store.h"

namespace tessarin {

// What a tool remembers as its SetProc: a procedure (with its definition serial) or the name of a macro file.
struct SetProcValue {
  ValueId procedure = kNoValue;
  Serial serial = 0;
  std::string macro;
  bool empty() const { return procedure == kNoValue && macro.empty(); }
};

// One event for a SetProc, as the tool describes it; the values become the event vector `_auto_vec`.
struct SetProcEvent {
  int code = 0;             // element 1
  int form = 0;             // element 2
  int tool = 0;             // element 3
  int clear_flag = 0;       // element 4: _Log 256, _Form 1024, _Sheet 128, _Chart 32, _Board 64, _Menu 2048
  double values[2] = {0, 0};  // elements 5 and 6
  bool coordinates = false;   // the two values are pixel positions (event 2 outside a Sheet)
  std::string text;           // an optional text passed after the vector
};

// Runs a tool's SetProc for an event (the interpreter, behind the session).
class SetProcRunner {
 public:
  virtual ~SetProcRunner() = default;
  virtual bool InvokeSetProc(SetProcValue& set_proc, const SetProcEvent& event) = 0;
};

}  // namespace tessarin
