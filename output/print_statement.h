// PRINT, ROWPRINT, LPRINT and LROWPRINT: turns the list the executor built into text for the current output
// Log. Items are rendered in each type's plain form (reals in their shortest exact decimal form, alpha texts
// as they are, date-times as day number and seconds); the format language and the Log tools build on this.
#pragma once

#include <span>
#include <string>

#include "log_sink.h"
#include "machine.h"

namespace tessarin {

class PrintStatement {
 public:
  PrintStatement(LogSink& print_log, LogSink& error_log) : print_log_(print_log), error_log_(error_log) {}

  bool Execute(Machine& machine, int statement, std::span<const OperandEntry> list);
  // Writes a line left open by a trailing separator (at the end of a run).
  void Flush();

  static std::string RenderReal(double value);
  static std::string RenderValue(const ValueStore& store, ValueId id);

 private:
  LogSink& print_log_;
  LogSink& error_log_;
  LogSink* open_line_ = nullptr;  // the Log whose current line a trailing separator left open
};

}  // namespace tessarin
