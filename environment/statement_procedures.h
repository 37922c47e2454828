// The statement procedures that the environment owns: BEEP, IDLE, INPUT, LFLUSH, RANDOMIZE, RESET and SHELL.
// The machine hands each one its evaluated argument list; the arguments stay the machine's to free.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "input_source.h"
#include "interpreter.h"
#include "message_boxes.h"
#include "random_generator.h"

namespace tessarin {

// One value of an INPUT answer.
struct InputValue {
  bool is_real = false;
  double number = 0.0;
  std::string text;
  friend bool operator==(const InputValue&, const InputValue&) = default;
};

enum class InputSplit { Ok, TooFew, TooMany };

// Splits an answer into exactly `count` values at commas, left to right: leading blanks are skipped; a value
// that starts with `"` is the text up to the next `"` (the rest of its field is ignored); a number followed
// only by blanks is a real; anything else is the field's text. TooFew when the text runs out first, TooMany
// when a comma follows the last value.
InputSplit SplitInputValues(std::string_view text, int count, std::vector<InputValue>* values);

// RESET's flags.
namespace reset_flag {
inline constexpr int kVariables = 1;
inline constexpr int kProcedures = 4;
inline constexpr int kSystemValues = 16;
}  // namespace reset_flag

class StatementProcedures {
 public:
  // LFLUSH ends the printer document through this (none: there is no printer document to end).
  void set_lflush(std::function<bool()> lflush) { lflush_ = std::move(lflush); }

  StatementProcedures(Interpreter& interpreter, StatementOwners& owners, MessageBoxes& message_boxes);

  // Runs one of the statements above; false (with the message raised) when it failed.
  bool Run(Machine& machine, int statement, const ArgumentList& arguments);
  // True for the statements Run handles.
  static bool Handles(int statement);

  RandomGenerator& random() { return random_; }
  // Without a source every INPUT is answered with Cancel.
  void set_input_source(InputSource* source) { input_ = source; }
  // IDLE waits through the host's message loop, SHELL starts programs through its process start (none: a
  // plain sleep, and the platform's process start).
  void set_message_loop(MessageLoop* loop) { message_loop_ = loop; }
  void set_processes(ProcessStarter* processes) { processes_ = processes; }
  // While the batch test runner works, INPUT refuses to ask.
  void set_batch_mode(bool on) { batch_mode_ = on; }
  bool batch_mode() const { return batch_mode_; }
  void set_home_directory(std::string home) { home_directory_ = std::move(home); }
  void set_default_title(std::string title) { default_title_ = std::move(title); }

  // Runs whose programs must not reach outside (the fuzzer): SHELL starts nothing and IDLE does not wait.
  void set_confined(bool confined) { confined_ = confined; }

  // The environment's reset (RESET's flags).
  void ResetEnvironment(int flags);
  // What the rest of the environment resets with the same flags (tools, Log roles, format lists).
  void set_reset_hook(std::function<void(int)> hook) { reset_hook_ = std::move(hook); }

 private:
  std::function<void(int)> reset_hook_;
  bool Beep(const ArgumentList& arguments);
  bool Idle(Machine& machine, const ArgumentList& arguments);
  bool Input(Machine& machine, const ArgumentList& arguments);
  bool Randomize(Machine& machine, const ArgumentList& arguments);
  bool Reset(Machine& machine, const ArgumentList& arguments);
  bool Shell(Machine& machine, const ArgumentList& arguments);

  // The argument as an Int16 (a real scalar, rounded half away from zero).
  bool ToInt16(Machine& machine, ValueId id, int* result);
  bool IsString(ValueId id) const;
  // Whether INPUT may change the variable, checked without touching its value.
  bool CheckChangeable(Machine& machine, ValueId id);
  bool AssignInputValues(const std::vector<ValueId>& variables, const std::vector<InputValue>& values);

  Interpreter& interpreter_;
  StatementOwners& owners_;
  MessageBoxes& message_boxes_;
  MessageLoop* message_loop_ = nullptr;
  ProcessStarter* processes_ = nullptr;
  bool batch_mode_ = false;
  InputSource* input_ = nullptr;
  RandomGenerator random_;
  std::string home_directory_;
  std::string default_title_ = "Tessarin";
  bool confined_ = false;
  std::function<bool()> lflush_;
};

}  // namespace tessarin
