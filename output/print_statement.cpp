// The PRINT family's items and separators.
#include "print_statement.h"

#include <charconv>
#include <cmath>

#include "numeric.h"
#include "scanner.h"

namespace tessarin {

// Turns a list of values into one piece of text and appends it to the print Log or the error Log.
// Execute reads three header entries, checks the items, renders each through RenderValue, and then
// either ends the line or leaves it open. open_line_ carries that state from one call to the next,
// so a later PRINT to the same Log continues the line. Flush has to follow the last PRINT, or a
// line left open is not ended.
std::string PrintStatement::RenderReal(double value) { return ShortestText(value); }

std::string PrintStatement::RenderValue(const ValueStore& store, ValueId id) {
  const ValueDesc& d = store.desc(id);
  auto scalar = [&](int i) -> std::string {
    switch (d.type) {
      case ValueType::Alpha: return std::string(d.is_array() ? store.GetAlphaElement(id, i) : store.Text(id));
      case ValueType::Integer: return std::to_string(d.payload.integer);
      // The real and date spans begin at the first valid element, so the index is shifted: with
      // start_valid 1, index 3 reads span position 2. GetAlphaElement is given the unshifted
      // index.
      case ValueType::Real: return RenderReal(d.is_array() ? store.RealElements(id)[static_cast<std::size_t>(i - d.start_valid)] : d.payload.real);
      case ValueType::DateTime: {
        DateTime t = d.is_array() ? store.DateElements(id)[static_cast<std::size_t>(i - d.start_valid)] : d.payload.date;
        return std::to_string(t.day) + ":" + std::to_string(t.seconds);
      }
      default: return {};
    }
  };
  if (!d.is_array()) return scalar(0);
  std::string text;
  for (int i = d.start_valid; i <= d.end_valid; ++i) {
    if (i > d.start_valid) text += ' ';
    text += scalar(i);
  }
  return text;
}

bool PrintStatement::Execute(Machine& machine, int statement, std::span<const OperandEntry> list) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  if (statement == tok::kLprint || statement == tok::kLrowprint) return diagnostics.Raise(0, std::string("Printing is not available in this version."));
  if (list.size() < 3) return diagnostics.Raise(msg::InternalErrorFOs5);
  auto header = [&](std::size_t i) { return store.desc(static_cast<ValueId>(list[i])).payload.integer; };
  if (header(2) != 0) return diagnostics.Raise(0, std::string("PRINT USING is not available in this version."));
  int log = header(0);
  LogSink* sink = &print_log_;
  if (log == -2) sink = &error_log_;
  else if (log != 0 && log != -1) return diagnostics.Raise(msg::UnableFindLog);
  list = list.subspan(3);
  // A line left open on the other Log is ended first, since open_line_ can remember just one Log.
  if (open_line_ != nullptr && open_line_ != sink) {
    open_line_->EndLine();
    open_line_ = nullptr;
  }

  // Validate every item before writing anything, so that a failing PRINT writes nothing.
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    auto item = static_cast<ValueId>(list[i + 1]);
    if (item == kNoValue || !store.desc(item).defined()) return diagnostics.Raise(msg::UnablePrintUndefinedVariable);
    if (!IsDataType(store.desc(item).type)) return diagnostics.Raise(msg::UnablePrintUndefinedVariable);
  }
  std::string text;
  int last_separator = 0;
  // Entries alternate separator, item. Separator 0, item 5, separator 1, item 7 gives "5", a tab
  // and "7"; the last item resets last_separator to 0, so the line ends. One more separator 1 at
  // the end has no item, breaks the loop with last_separator 1, and leaves the line open after a
  // tab. An empty list ends the line with no text added.
  for (std::size_t i = 0; i < list.size(); i += 2) {
    auto separator_id = static_cast<ValueId>(list[i]);
    int separator = store.desc(separator_id).payload.integer;
    last_separator = separator;
    if (i + 1 >= list.size()) break;
    if (separator == 1) text += '\t';
    text += RenderValue(store, static_cast<ValueId>(list[i + 1]));
    last_separator = 0;
  }
  sink->AppendText(text);
  if (last_separator == 0) {
    sink->EndLine();
    open_line_ = nullptr;
  } else {
    if (last_separator == 1) sink->AppendText("\t");
    open_line_ = sink;
  }
  return true;
}

void PrintStatement::Flush() {
  if (open_line_ != nullptr) open_line_->EndLine();
  open_line_ = nullptr;
}

}  // namespace tessarin
