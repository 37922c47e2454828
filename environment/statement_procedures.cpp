// BEEP, IDLE, INPUT, LFLUSH, RANDOMIZE, RESET and SHELL.
#include "statement_procedures.h"

#include <unistd.h>

#include <charconv>
#include <chrono>

#include "argument_checks.h"
#include "headless_host.h"
#include "message_format.h"
#include "numeric.h"
#include "process_start.h"
#include "scanner.h"

namespace tessarin {

namespace {

// Carries out seven statement procedures. Run picks the method by statement token; the methods
// that take arguments check them, raise a message through the machine's diagnostics when they
// refuse, and return false. INPUT has the longest path: it checks the variables, asks the input
// source, cuts the answer up with SplitInputValues and assigns only once the count fits. IDLE and
// INPUT both look at the machine's stop flag before polling the owners for a stop. RESET's work
// sits in ResetEnvironment, which ends by calling a hook for whatever lies outside the
// interpreter.
constexpr std::string_view kPressEnterWhenReady = "Press ENTER when ready.";
constexpr std::string_view kExpectingValues = "Expecting %d values.";

// SHELL's window styles; -1 runs the command through the command shell.
constexpr int kStyleThroughShell = -1;
bool IsValidShellStyle(int style) {
  return style == 2 || style == 3 || style == 4 || style == 16 || style == kStyleThroughShell;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A number at the start of `field` followed only by blanks.
bool ParseWholeNumber(std::string_view field, double* number) {
  // from_chars takes no '+', and would take words for infinities and NaNs: only a sign and then a digit or a
  // point may start a number here.
  const bool plus = !field.empty() && field[0] == '+';
  // Parsing starts after a '+' but at a '-', which from_chars reads itself. Only d steps past the
  // minus, to look at the character behind it; "+-5" is refused because no minus is skipped after
  // a plus.
  const std::size_t i = plus ? 1 : 0;
  std::size_t d = i;
  if (!plus && d < field.size() && field[d] == '-') ++d;
  // An empty field stops here too, and so becomes empty text instead of the number 0.
  if (d >= field.size() || !(field[d] == '.' || (field[d] >= '0' && field[d] <= '9'))) return false;
  const char* first = field.data() + i;
  const char* last = field.data() + field.size();
  double parsed = 0.0;
  auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
  // A number too large for a double, such as 1e999, also fails here, and the caller then keeps it
  // as text.
  if (error != std::errc()) return false;
  // "12 " is the number 12, while "12 a" and "0x10" leave something other than blanks behind and
  // so count as text.
  for (const char* p = end; p != last; ++p) {
    if (!IsBlank(*p)) return false;
  }
  *number = parsed;
  return true;
}

}  // namespace

// Cuts the text at commas into count values. With count 2, "3, abc" gives the real 3 and the text
// "abc"; "3" is TooFew, "3,4,5" is TooMany, and "3," is Ok with an empty second text. Unless the
// result is Ok, values holds just the fields read so far and must not be assigned.
InputSplit SplitInputValues(std::string_view text, int count, std::vector<InputValue>* values) {
  values->clear();
  std::size_t pos = 0;
  bool more = true;  // a field starts at pos
  for (int n = 0; n < count; ++n) {
    if (!more) return InputSplit::TooFew;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    std::size_t comma;
    InputValue value;
    // Quotes let a value contain commas and keep digits as text: "12" in quotes is not turned into
    // a real.
    if (pos < text.size() && text[pos] == '"') {
      std::size_t close = text.find('"', pos + 1);
      // Without a closing quote the rest of the answer, commas included, is this value, and no
      // field follows it.
      if (close == std::string_view::npos) {
        value.text = std::string(text.substr(pos + 1));
        comma = std::string_view::npos;
      } else {
        value.text = std::string(text.substr(pos + 1, close - pos - 1));
        // Whatever stands between the closing quote and the next comma is dropped. A doubled quote
        // is no escape: the first one closes the value.
        comma = text.find(',', close + 1);
      }
    } else {
      comma = text.find(',', pos);
      std::string_view field = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
      if (ParseWholeNumber(field, &value.number)) {
        value.is_real = true;
      } else {
        // Leading blanks were skipped above, but blanks before the comma stay part of the text.
        value.text = std::string(field);
      }
    }
    values->push_back(std::move(value));
    more = comma != std::string_view::npos;
    if (more) pos = comma + 1;
  }
  // A comma after the last wanted field means that another field begins, even if nothing follows
  // it.
  return more ? InputSplit::TooMany : InputSplit::Ok;
}

StatementProcedures::StatementProcedures(Interpreter& interpreter, StatementOwners& owners, MessageBoxes& message_boxes)
    : interpreter_(interpreter), owners_(owners), message_boxes_(message_boxes) {}

// Accepts the same tokens that Run has cases for. Keep the two switches in step: a token added
// only here would end in Run's UnknownStatementProcedure.
bool StatementProcedures::Handles(int statement) {
  switch (statement) {
    case tok::kBeep:
    case tok::kIdle:
    case tok::kInput:
    case tok::kLflush:
    case tok::kRandomize:
    case tok::kReset:
    case tok::kShell:
      return true;
    default:
      return false;
  }
}

bool StatementProcedures::Run(Machine& machine, int statement, const ArgumentList& arguments) {
  switch (statement) {
    case tok::kBeep:
      return Beep(arguments);
    case tok::kIdle:
      return Idle(machine, arguments);
    case tok::kInput:
      return Input(machine, arguments);
    case tok::kLflush:
      // Without a flush handler LFLUSH succeeds and does nothing.
      return lflush_ ? lflush_() : true;
    case tok::kRandomize:
      return Randomize(machine, arguments);
    case tok::kReset:
      return Reset(machine, arguments);
    case tok::kShell:
      return Shell(machine, arguments);
    default:
      return machine.diagnostics().Raise(msg::UnknownStatementProcedure);
  }
}

// Leaves *result alone on failure, so a default the caller put there survives. Callers return
// false without raising a message of their own.
bool StatementProcedures::ToInt16(Machine& machine, ValueId id, int* result) {
  ArgumentChecks checks(interpreter_.store(), machine.diagnostics());
  std::int16_t value = 0;
  if (!checks.Int16(id, &value)) return false;
  *result = value;
  return true;
}

// Tests for kNoValue before touching the store, so callers can pass an omitted argument directly.
// Undefined values and arrays are not strings here.
bool StatementProcedures::IsString(ValueId id) const {
  if (id == kNoValue) return false;
  const ValueDesc& d = interpreter_.store().desc(id);
  return d.defined() && !d.is_array() && d.type == ValueType::Alpha;
}

bool StatementProcedures::Beep(const ArgumentList&) {
  // Only a terminal makes a sound of the bell character; anywhere else it would be a stray byte.
  if (isatty(STDERR_FILENO)) {
    static const char bell = '\a';
    // The result is dropped on purpose: a bell that could not be written does not fail the
    // statement.
    ssize_t ignored = write(STDERR_FILENO, &bell, 1);
    (void)ignored;
  }
  return true;
}

bool StatementProcedures::Idle(Machine& machine, const ArgumentList& arguments) {
  if (arguments.parameters != 1 || arguments.modifiers != 0) return machine.diagnostics().Raise(msg::SyntaxIdle);
  int seconds = 0;
  if (!ToInt16(machine, arguments.parameter(0), &seconds)) return false;
  // Zero, a negative time or a confined session makes IDLE succeed at once without waiting.
  if (seconds <= 0 || confined_) return true;
  // The poll hands a stop request over once, so what it said is kept.
  bool stopped = false;
  // Once stopped is true the short circuit skips the other tests, so later calls by the wait keep
  // answering true without polling again.
  auto stop = [&] { return stopped = stopped || machine.stop_requested() || owners_.PollStop(); };
  // The 16-bit check above limits the wait to 32767 seconds, a little over nine hours.
  const auto time = std::chrono::milliseconds(std::int64_t{seconds} * 1000);
  if (message_loop_ != nullptr) {
    message_loop_->Wait(time, stop);
  } else {
    HeadlessMessageLoop().Wait(time, stop);
  }
  // A stop during the wait ends the run before the next statement.
  if (stopped) machine.set_stop_requested(true);
  return true;
}

bool StatementProcedures::Randomize(Machine& machine, const ArgumentList& arguments) {
  if (arguments.parameters != 1 || arguments.modifiers != 0) {
    return machine.diagnostics().Raise(msg::SyntaxRandomize);
  }
  int seed = 0;
  if (!ToInt16(machine, arguments.parameter(0), &seed)) return false;
  // The cast loses nothing, because ToInt16 has already held the seed to 16 bits.
  random_.Seed(static_cast<std::int16_t>(seed));
  return true;
}

bool StatementProcedures::Reset(Machine& machine, const ArgumentList& arguments) {
  if (arguments.parameters > 1 || arguments.modifiers != 0) {
    return machine.diagnostics().Raise(msg::ExpectingDParameters, 1);
  }
  // -1 has every bit set, so RESET without a parameter resets all parts; a given number selects
  // them by its bits.
  int flags = -1;
  ValueId given = arguments.parameter(0);
  if (given != kNoValue && !ToInt16(machine, given, &flags)) return false;
  ResetEnvironment(flags);
  return true;
}

// Tests each flag bit on its own. Names go first, then the system values, and the hook runs last
// with the full flags, so it finds the interpreter's part already reset.
void StatementProcedures::ResetEnvironment(int flags) {
  ValueStore& store = interpreter_.store();
  const bool variables = flags & reset_flag::kVariables;
  const bool procedures = flags & reset_flag::kProcedures;
  if (variables || procedures) {
    // Deleting a name removes only it and its members, so a walk over the slots that looks at each one's
    // current kind meets every name exactly once.
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const ValueId id = IdOfSlot(slot);
      if (store.kind(id) != SymbolKind::Named) continue;
      const bool is_procedure = store.type(id) == ValueType::Procedure;
      // The value's type decides which flag applies: with only kProcedures set, procedures are
      // deleted and every other name stays.
      if (is_procedure ? procedures : variables) store.DeleteSymbol(id, /*keep_local=*/true);
    }
  }
  if (flags & reset_flag::kSystemValues) interpreter_.system().ResetToDefaults(home_directory_);
  // In a session this covers the Log roles, the format lists and the tools.
  if (reset_hook_) reset_hook_(flags);
}

bool StatementProcedures::Shell(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.parameters < 1 || arguments.parameters > 2 || arguments.modifiers != 0) {
    return diagnostics.Raise(msg::SyntaxSHELLAs);
  }
  ValueId command = arguments.parameter(0);
  if (!IsString(command)) {
    // Two messages are raised, first what was found in place of the string and then the syntax. A
    // missing command has no value to describe, hence "nothing".
    diagnostics.Raise(msg::ExpectingString,
                      command == kNoValue ? std::string("nothing") : interpreter_.store().DescribeValue(command));
    return diagnostics.Raise(msg::SyntaxSHELLAs);
  }
  // Stays in force when the style is omitted, and starts the command directly, not through the
  // command shell.
  int style = 2;
  ValueId given_style = arguments.parameter(1);
  if (given_style != kNoValue) {
    if (!ToInt16(machine, given_style, &style)) return false;
    if (!IsValidShellStyle(style)) return diagnostics.Raise(msg::ValueRsAppStyleNotValid);
  }
  std::string text(interpreter_.store().Text(command));
  // The confined test comes first, so nothing is started in that case; the program sees the same
  // message as for a failed start. A process starter that has been set takes the place of
  // StartProcess.
  if (confined_ || !(processes_ != nullptr ? processes_->Start(text, style == kStyleThroughShell)
                                     : StartProcess(text, style == kStyleThroughShell)))
    return diagnostics.Raise(msg::UnableCompleteSHELLCommand);
  return true;
}

// Decides whether INPUT may assign to an entry. An undefined one passes, since there is no value
// to protect; a defined one must be a named value of a data type, so scratch results and names of
// other types are refused.
bool StatementProcedures::CheckChangeable(Machine& machine, ValueId id) {
  ValueStore& store = interpreter_.store();
  if (id == kNoValue) return machine.diagnostics().Raise(msg::SyntaxINPUT);
  const ValueDesc& d = store.desc(id);
  if (!d.defined()) return true;
  if (!d.named()) return machine.diagnostics().Raise(msg::UnableChangeScratch, store.DescribeValue(id));
  if (!IsDataType(d.type)) return machine.diagnostics().Raise(msg::UnableChangeNonData, store.DescribeValue(id));
  return true;
}

bool StatementProcedures::Input(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  // Comes before any look at the arguments, so in batch mode even a malformed INPUT gets this
  // message.
  if (batch_mode_) return diagnostics.Raise(msg::UnableSolicitInputBatchMode);
  ValueStore& store = interpreter_.store();
  // With the `;` the parameters are the prompt and caption and the modifiers the variables; without it every
  // entry is a variable.
  const bool has_prompt_part = static_cast<int>(arguments.entries.size()) > arguments.parameters;
  std::string prompt;
  std::string caption = default_title_;
  bool prompt_given = false;
  std::vector<ValueId> variables;
  if (has_prompt_part) {
    if (arguments.parameters > 2) return diagnostics.Raise(msg::SyntaxINPUT);
    for (int i = 0; i < arguments.parameters; ++i) {
      ValueId id = arguments.parameter(i);
      // An omitted prompt or caption keeps its default: the count text or the default title.
      if (id == kNoValue) continue;
      if (!IsString(id)) return diagnostics.Raise(msg::SyntaxINPUT);
      if (i == 0) {
        prompt = std::string(store.Text(id));
        // Kept apart from the text so that an explicitly empty prompt is shown as empty and not
        // replaced by the default.
        prompt_given = true;
      } else {
        caption = std::string(store.Text(id));
      }
    }
    for (int i = 0; i < arguments.modifiers; ++i) variables.push_back(arguments.modifier(i));
  } else {
    for (int i = 0; i < arguments.parameters; ++i) variables.push_back(arguments.parameter(i));
  }
  // The variables keep their values until an answer has been accepted, so that Cancel or a refused retry
  // leaves them as they were.
  for (ValueId id : variables) {
    // The whole list is checked before anything is asked, so a refused third variable is reported
    // before the user has typed an answer.
    if (!CheckChangeable(machine, id)) return false;
  }
  // With nothing to fill, INPUT is just a pause with a message box and never reads from the input
  // source.
  if (variables.empty()) {
    message_boxes_.AlertBox(prompt_given ? std::string_view(prompt) : kPressEnterWhenReady, caption);
    return true;
  }
  const int count = static_cast<int>(variables.size());
  // For three variables this reads "Expecting 3 values."
  if (!prompt_given) prompt = FormatMessageText(kExpectingValues, count);
  std::vector<InputValue> values;
  // Each pass takes one complete answer. Only an Ok split leaves the loop for the assignment; the
  // other exits return without changing a variable.
  for (;;) {
    std::string answer;
    if (input_ == nullptr || !input_->ReadAnswer(caption, prompt, &answer)) {
      // A missing answer can be a plain cancel or the effect of a stop request, so both places
      // that may hold the request are asked.
      if (machine.stop_requested() || owners_.PollStop()) {
        // The stop is reported right here, so the flag is cleared to keep the same request from
        // being acted on again.
        machine.set_stop_requested(false);
        diagnostics.ReportStop(/*aborted=*/true);
        return false;
      }
      // A plain cancel counts as success: the program goes on with its variables unchanged.
      return true;
    }
    InputSplit split = SplitInputValues(answer, count, &values);
    if (split == InputSplit::Ok) break;
    std::string question = FormatMessage(split == InputSplit::TooFew ? msg::ExpectingDInputValuesSeparatedCommas
                                                                     : msg::ExpectingDInputValuesSeparatedCommas1281,
                                         count);
    // input_ cannot be null here, because an answer has just been read through it.
    if (!input_->AskTryAgain(question)) {
      if (machine.stop_requested() || owners_.PollStop()) {
        machine.set_stop_requested(false);
        diagnostics.ReportStop(/*aborted=*/true);
        return false;
      }
      // Unlike cancelling the prompt, declining to try again is an error for the program.
      return diagnostics.Raise(msg::NumberValuesEnteredDidNotMatch);
    }
  }
  return AssignInputValues(variables, values);
}

// Pairs variables and values by position, so values must be at least as long as variables; the Ok
// split in Input ensures that. A failure returns at once, with the earlier variables already
// assigned.
bool StatementProcedures::AssignInputValues(const std::vector<ValueId>& variables,
                                            const std::vector<InputValue>& values) {
  ValueStore& store = interpreter_.store();
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const InputValue& v = values[i];
    // The answer's form sets the type, not the variable's former value: 12 is stored as a real
    // even where text stood before.
    ValueId value = v.is_real ? store.NewReal(v.number) : store.NewAlpha(v.text);
    if (value == kNoValue) return false;
    if (!interpreter_.operators().AssignWhole(variables[i], value)) return false;
  }
  return true;
}

}  // namespace tessarin
