// The statement executor and expression evaluator as one non-recursive machine.
//
// Statements, expressions and the user functions called inside expressions all run on explicit stacks: the
// syntax stack of parse frames, the block stack of open structured statements and call levels, the operand
// and operator stacks of expressions, and the call frames. No host recursion is used, so every depth limit is
// a count, a run can stop anywhere (inside a function called from an expression, too) and be resumed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "argument_list.h"
#include "diagnostics.h"
#include "language_limits.h"
#include "math_faults.h"
#include "numeric.h"
#include "operators.h"
#include "quick_expressions.h"
#include "scanner.h"
#include "source.h"
#include "system_values.h"
#include "value_store.h"

namespace tessarin {

class Machine;

// What the machine hands to the subsystems that own statements and built-ins. The machine frees the argument
// lists afterwards (intermediates only); a handler that keeps a value moves it first.
class StatementOwners {
 public:
  virtual ~StatementOwners() = default;
  // Asked before every statement and between chunks of long operations: true when the user asked to stop.
  virtual bool PollStop() = 0;
  // PRINT, ROWPRINT, LPRINT, LROWPRINT: the list holds the header (Log number, Form number, USING flag; 0 when
  // not given), the format when USING was given, then each item preceded by its separator code (0 end of the
  // statement, 1 comma, 2 semicolon); a trailing separator ends the list without an item.
  virtual bool ExecutePrint(Machine& machine, int statement, std::span<const OperandEntry> list) = 0;
  // BEEP, IDLE, INPUT, LFLUSH, RANDOMIZE, RESET, SHELL (RUN and EXECUTE are entered by the machine itself).
  virtual bool RunStatementProcedure(Machine& machine, int statement, const ArgumentList& arguments) = 0;
  // RUN: finds the program file (default extension, search path) and gives its source number, or raises and
  // returns 0.
  virtual int OpenRunFile(Machine& machine, const std::string& name) = 0;
  // EXTERNAL declarations, read in steps so that their expressions run on the machine's stacks: each step reads
  // on from the scanner, given the values of the expressions evaluated so far (kEmptyArgument where none stood).
  // Setting *wants_expression asks the machine to evaluate the expression at the scanner, add its value and take
  // the next step. list_index (the operand index of the declaration's list marker) tells declarations apart.
  virtual bool DeclareExternal(Machine& machine, int list_index, std::span<const OperandEntry> values,
                               bool* wants_expression);
  // A call of a procedure or function declared with EXTERNAL; result is null for a PROC.
  virtual bool CallExternal(Machine& machine, ValueId procedure, const ArgumentList& arguments, ValueId* result);
  // A built-in function (kind 19: result stored in *result), procedure (20) or SetProc procedure (21).
  virtual bool CallBuiltin(Machine& machine, int kind, int number, const ArgumentList& arguments,
                           ValueId* result) = 0;
  // Whether Chr$, Left$, Right$ and Mid$ are the string built-ins as the language defines them, so that text
  // assignments may compute them straight from the line cache.
  virtual bool QuickStringBuiltins() const { return false; }
};

// Block kinds are the keyword codes of the statements that open them.
namespace block {
inline constexpr std::uint8_t kIf = 65;
inline constexpr std::uint8_t kWhile = 68;
inline constexpr std::uint8_t kSelect = 69;
inline constexpr std::uint8_t kLoop = 71;
inline constexpr std::uint8_t kFor = 73;  // the code of NEXT
inline constexpr std::uint8_t kFunc = 74;
inline constexpr std::uint8_t kProc = 75;
inline constexpr std::uint8_t kProgram = 76;
inline constexpr std::uint8_t kMacro = 116;

inline constexpr std::uint8_t kComplete = 0x01;
inline constexpr std::uint8_t kSkipping = 0x02;
inline constexpr std::uint8_t kTaken = 0x04;
inline constexpr std::uint8_t kElseSeen = 0x08;
inline constexpr std::uint8_t kOpenedSkipping = 0x10;  // opened inside a skipped region
inline constexpr std::uint8_t kDefinition = 0x20;      // a FUNC/PROC block opened by its definition
}  // namespace block

struct Block {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint32_t start = 0;  // WHILE, LOOP: their own line; FOR: the line after it; calls: the entered line
  ValueId procedure = kNoValue;
  std::uint16_t operator_mark = 0;
  std::uint16_t operand_mark = 0;
  std::uint16_t syntax_mark = 0;
  bool is_call_level() const {
    return kind == block::kProgram || kind == block::kMacro ||
           ((kind == block::kFunc || kind == block::kProc) && !(flags & block::kDefinition));
  }
};

struct CallFrame {
  int source = 0;
  std::uint8_t kind = 0;        // 75 PROC, 74 FUNC, 76 program level, 116 macro level
  std::uint8_t flags = 0;       // 0x01 encrypted
  LineCursor cursor;
  int resume_token = 0;         // token offset in this frame's line at which scanning resumes after a callee
  ReplayMark resume;            // the same token in the line cache, when it was replayed from there
  int arguments = -1;           // operand stack index of this call's list marker (-1: none)
  int operator_base = 0;        // operator stack height below the barrier that separates this call's expressions
  ValueId callee = kNoValue;
  std::uint8_t passed_parameters = 0;
  std::uint8_t passed_modifiers = 0;
};

struct SyntaxFrame {
  std::uint16_t success = 0;
  std::uint16_t failure = 0;
  std::int32_t words[3] = {0, 0, 0};
};

// The operand stack, counting how many of its entries hold each slot: releasing a value asks whether an
// operand still holds it, and the count answers without a scan of the stack in all but the rare cases where
// one does.
class OperandStack {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  OperandEntry operator[](std::size_t i) const { return entries_[i]; }
  OperandEntry back() const { return entries_.back(); }
  const OperandEntry* data() const { return entries_.data(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  [[gnu::always_inline]] void push_back(OperandEntry e) {
    Hold(e, 1);
    entries_.push_back(e);
  }
  [[gnu::always_inline]] void pop_back() {
    Hold(entries_.back(), -1);
    entries_.pop_back();
  }
  // Only ever shrinks the stack.
  void resize(std::size_t n) {
    for (std::size_t i = n; i < entries_.size(); ++i) Hold(entries_[i], -1);
    if (n < entries_.size()) entries_.resize(n);
  }
  void erase(std::size_t i) {
    Hold(entries_[i], -1);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void set(std::size_t i, OperandEntry e) {
    Hold(entries_[i], -1);
    Hold(e, 1);
    entries_[i] = e;
  }
  // Whether some entry may hold id (false: surely none does).
  bool MayHold(ValueId id) const { return id > kSlotCount || held_[id] != 0 || others_ != 0; }

 private:
  [[gnu::always_inline]] void Hold(OperandEntry e, int by) {
    if (e <= 0) return;
    if (e <= kSlotCount) {
      held_[static_cast<std::size_t>(e)] += static_cast<std::uint32_t>(by);
    } else {
      others_ += by;
    }
  }
  std::vector<OperandEntry> entries_;
  std::array<std::uint32_t, kSlotCount + 1> held_{};  // per slot, the entries that hold it
  int others_ = 0;                                    // entries beyond the slots (none are expected)
};

struct StackLimits {
  int call_frames = kCallFrameRunLimit;
  int blocks = kBlockStackRunLimit;
  int syntax = kSyntaxStackRunLimit;
  int operands = kOperandStackRunLimit;
  int operators = kOperatorStackRunLimit;
};

class Machine : public OperandStackProbe {
 public:
  Machine(ValueStore& store, Scanner& scanner, Operators& operators, Diagnostics& diagnostics,
          SourceTable& sources, SystemValues& system, MathFaults& faults, StatementOwners& owners);

  // Runs statements: without resume, enters the call frame that the run driver has pushed; with resume,
  // continues the stopped program at its current statement. step_depth: stop before the next statement whose
  // call depth is at most this (-1: plain run). Returns true when the program ended or a step completed.
  bool ExecuteStatements(bool resume, int step_depth, bool instant);

  // Call frames.
  bool PushCallFrame(int source, std::uint32_t start, int length, std::uint8_t kind);
  int call_depth() const { return static_cast<int>(frames_.size()) - 1; }
  const std::vector<CallFrame>& frames() const { return frames_; }
  const CallFrame* top_frame() const { return frames_.empty() ? nullptr : &frames_.back(); }

  // Run driver support.
  void set_limits(const StackLimits& limits) { limits_ = limits; }
  // After a failure: closes an incomplete top block, restores the stacks to the top block's marks and sets the
  // reading position back to the start of the failing line.
  void SuspendAfterFailure();
  // Moves a stopped program past its current statement without executing it; false (and nothing changed) when
  // no statement follows in its source.
  bool SkipStatement();
  // A stopped program's sources may have changed: every frame reads at most its source's current text.
  void RefreshSourceLengths();
  // Closes the levels of the top frames as long as their source is encrypted.
  void CloseEncryptedLevels();
  // Closes every block and call level of the frames at or above depth (an instant command that failed).
  void CloseLevelsFrom(int depth);
  // Ends all frames and empties every stack (interpreter reset).
  void Reset();
  // The compiled form and quick expressions (computed from cached tokens) on or off; off is only for comparing
  // the two ways in tests.
  void set_quick_expressions(bool on) { quick_expressions_ = on; }
  bool quick_expressions() const { return quick_expressions_; }
  // Binding calls from compiled headers on or off; off is only for comparing the two ways of binding in tests.
  void set_compiled_headers(bool on) { compiled_headers_ = on; }
  // How a call bound from its compiled header declares its parameters: as linked locals, as lazy frame slots
  // flushed at once, or as lazy frame slots (the default; the others are only for comparing the ways in tests).
  enum class FrameSlots : std::uint8_t { kLinked, kFlushed, kLazy };
  void set_frame_slots(FrameSlots way) { frame_slots_ = way; }
  FrameSlots frame_slots() const { return frame_slots_; }

  // The attention word. Before every polled statement the statement loop counts it down, and only when it
  // runs out does it look at why (Attend): a Stop request, the poll of the owners (asked once every
  // poll_interval statements), a step, breakpoints, armed math faults. Whoever gives a reason sets its bit and
  // empties the count, so the next statement attends to it; the normal statement pays one load and a branch.
  enum AttentionReason : std::uint32_t {
    kAttendStop = 0x01,         // a Stop request (STOP, an IDLE cut short, Ctrl+C from another thread)
    kAttendStep = 0x02,         // a step or trace: every statement checks the step depth
    kAttendBreakpoints = 0x04,  // breakpoints are set
  };
  bool stop_requested() const { return attention_reasons_.load(std::memory_order_relaxed) & kAttendStop; }
  // Safe from another thread and from a signal handler.
  // Asks the next statement to poll the owners at once (their own Stop flag was set, maybe from another thread).
  void WakeAttention() { attention_.store(0, std::memory_order_relaxed); }
  void set_stop_requested(bool stop) {
    if (stop) {
      attention_reasons_.fetch_or(kAttendStop, std::memory_order_relaxed);
      attention_.store(0, std::memory_order_relaxed);
    } else {
      attention_reasons_.fetch_and(~std::uint32_t{kAttendStop}, std::memory_order_relaxed);
    }
  }
  // The owners' PollStop is asked once every this many statements (1: before every statement).
  void set_poll_interval(int statements) { poll_interval_ = statements < 1 ? 1 : statements; }
  int poll_interval() const { return poll_interval_; }
  // The system values may have changed (SetSys, RESET): whether math faults are armed is taken afresh.
  void NoteSystemValues();

  // Breakpoints: a run stops before a statement that starts on one of these lines (1-based) of a source, as
  // a completed step does. Never inside an encrypted source or an instant command; the statement a run
  // resumes at does not stop it again.
  struct Breakpoint {
    int source = 0;
    int line = 0;
    bool operator==(const Breakpoint&) const = default;
  };
  void SetBreakpoint(int source, int line, bool on);
  void ClearBreakpoints();
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }
  // Why the last ExecuteStatements returned.
  enum class Pause : std::uint8_t { kNone, kStep, kBreakpoint, kStop };
  Pause last_pause() const { return last_pause_; }
  bool skip() const { return skip_; }
  bool exit_program() const { return exit_program_; }
  bool exit_system() const { return exit_system_; }
  bool instant() const { return instant_; }

  // Stacks, for owners of statements and for the depth report.
  int operand_top() const { return static_cast<int>(operands_.size()); }
  int operator_top() const { return static_cast<int>(operators_.size()); }
  int syntax_top() const { return static_cast<int>(syntax_.size()); }
  int block_top() const { return static_cast<int>(blocks_.size()); }
  const std::vector<Block>& blocks() const { return blocks_; }
  std::string DepthReport() const;

  // OperandStackProbe.
  int FindOperand(ValueId id) const override;
  int OperandTop() const override { return operand_top(); }

  ValueStore& store() { return store_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  Scanner& scanner() { return scanner_; }
  SourceTable& sources() { return sources_; }

  // Block kind names for messages: "IF", "WHILE", ... and the closing texts "END IF", "NEXT".
  static const char* BlockName(int kind);
  static std::string ClosingText(int kind);

 private:
  enum State : std::uint16_t;

  // The machine's main loop.
  bool Run(State entry);

  // Syntax stack.
  bool CallRule(State rule, State on_success, State on_failure);
  void Succeed(State* state);
  void Fail(State* state);

  // Operand and operator stacks.
  bool PushOperand(OperandEntry entry);
  ValueId PopValue();
  bool PushValue(ValueId id) { return id != kNoValue && PushOperand(id); }
  bool PushOperator(int priority, int code);
  bool PushBarrier() { return PushOperator(0, 0); }
  bool PopBarrier();
  bool Reduce(int priority);
  void TruncateOperands(int top);

  // Blocks.
  bool OpenBlock(std::uint8_t kind, std::uint8_t flags, std::uint32_t start);
  // OpenBlock where the room is known to be there.
  [[gnu::always_inline]] void PushBlock(std::uint8_t kind, std::uint8_t flags, std::uint32_t start) {
    Block& b = blocks_.emplace_back();  // the stack never grows past its reserve
    b.kind = kind;
    b.flags = flags;
    b.start = start;
    b.operator_mark = static_cast<std::uint16_t>(operators_.size());
    b.operand_mark = static_cast<std::uint16_t>(operands_.size());
    b.syntax_mark = static_cast<std::uint16_t>(syntax_.size());
    skip_ = (flags & block::kSkipping) != 0;  // SyncSkip, with the new top's flags known
  }
  void CloseTopBlock();
  Block& top_block() { return blocks_.back(); }
  void SyncSkip() { skip_ = !blocks_.empty() && (blocks_.back().flags & block::kSkipping); }
  bool CloseUpTo(int kind, bool for_return);
  int InnermostCallLevel() const;

  // Calls.
  bool CallCheckAndPush(ValueId procedure, bool function, int list_index);
  // EXTERNAL procedures and functions are called at once, without a frame of their own.
  bool IsExternalProcedure(ValueId procedure) const;
  bool CallExternalProcedure(ValueId procedure, int list_index, ValueId* result);
  bool EnterMacro(bool run_file, int list_index);
  bool EnterCall();
  bool BindHeader(CallFrame& frame, const ProcedureInfo& info, int list_index,
                  const std::vector<OperandEntry>& parameters, const std::vector<OperandEntry>& modifiers,
                  bool* binding_failed);
  bool ReturnFromCall();
  bool DeclareProcedure(bool function, ValueId* descriptor);
  bool DefineProcedure(ValueId descriptor, std::uint32_t start);
  int CountOptional(bool modifiers) const;
  ValueId OptionalArgument(bool modifier, ValueId number);
  bool BindArgument(ValueId parameter, OperandEntry argument);
  bool BindExtras(const char* prefix, std::span<const OperandEntry> arguments, int depth);
  void ReadCallerLine();
  std::string FrameSourceName(const CallFrame& frame) const;

  // Pieces of rules.
  bool ParseVariable(ValueId* result);
  bool ExpectEndOfLine();
  bool CheckRealScalar(ValueId id);
  bool PopCondition(bool* truth);
  void TakeBranch(bool truth);
  bool CountArguments(int list_index, ArgumentList* list);
  bool StartStatement(State* next);
  bool StatementCase(State* next);
  bool StatementEnd(State* next);
  bool StatementExit(State* next);
  bool StatementNext(State* next);
  bool StepFor();
  bool ReturnValue(ValueId value, State* next);
  // The statement loop's attention, once the count runs out: what to do before the statement at the scanner.
  enum class Attention : std::uint8_t { kGoOn, kPause, kStopped };
  Attention Attend();
  bool AtBreakpoint();
  // CASE inside SELECT and ELSE or ELSEIF inside IF are parts of the statement before them: no poll, no step.
  bool PollExempt(int t) const {
    return !blocks_.empty() && ((t == tok::kCase && blocks_.back().kind == block::kSelect) ||
                                ((t == tok::kElse || t == tok::kElseIf) && blocks_.back().kind == block::kIf));
  }
  void ArmAttention();
  // Counts one polled statement down; true when it needs attention.
  bool CountDown() {
    const std::int32_t left = attention_.load(std::memory_order_relaxed) - 1;
    attention_.store(left, std::memory_order_relaxed);
    return left <= 0;
  }
  // Runs the compiled form of the source from the statement at the scanner while its instructions allow it (see
  // RunCompiled in machine.cpp).
  // kReturned: a compiled RETURN closed the function's level; the caller's expression goes on at returned_state_.
  enum class CompiledRun : std::uint8_t { kFailed, kStartHere, kStatementLoop, kPaused, kReturned };
  CompiledRun RunCompiled();
  // A compiled `RETURN value`: closes the function's level as the general way's RETURN does; false (nothing
  // changed) when the general way must run the line.
  bool RunReturn(Instruction& in);
  // LOCAL in a call whose parameters are lazy frame slots: its names become lazy slots of that frame too. False,
  // with nothing changed, for the general way to run it (another frame, a name already declared, no free slot).
  bool RunLocal(Instruction& in);
  template <bool kArmed>
  CompiledRun RunCompiledFrom(CompiledSource& code, Instruction* in);
  // Runs one instruction; `next`, the instruction after the line's own next line when the run goes on there
  // (null: not linked yet), becomes the instruction the run goes on at when it is another.
  [[gnu::always_inline]] inline bool RunInstruction(CompiledSource& code, Instruction& in, Instruction*& next,
                                                    std::int32_t& polled);
  // Where the run goes on after `in` at its next line, running or skipping; at `line` after a jump; or, skipping,
  // past the region of lines the skipping walk passes (see Instruction::skip_to). Null, with off_code_ set, when
  // a line on the way is not in the line cache: the cursor then stands on `in` with the line to go on at next.
  [[gnu::always_inline]] Instruction* FollowOf(CompiledSource& code, Instruction& in, bool skipping) {
    Instruction* next = skipping ? in.follow_skip : in.follow;
    return next != nullptr ? next : LandAt(code, in, in.next_line, skipping);
  }
  [[gnu::always_inline]] Instruction* JumpOf(CompiledSource& code, Instruction& in, std::uint32_t line) {
    return in.jump_to == line && in.jump != nullptr ? in.jump : LandAt(code, in, line, false);
  }
  [[gnu::always_inline]] Instruction* SkipOf(CompiledSource& code, Instruction& in) {
    return in.skip_state > 0 && SkipRoom(in) ? in.skip_to : SkipSlowly(code, in);
  }
  bool SkipRoom(const Instruction& in) const {
    return static_cast<int>(blocks_.size()) + in.skip_blocks <= limits_.blocks &&
           static_cast<int>(operands_.size()) + in.skip_operands <= limits_.operands;
  }
  Instruction* LandAt(CompiledSource& code, Instruction& in, std::uint32_t line, bool skipping);
  Instruction* SkipSlowly(CompiledSource& code, Instruction& in);
  bool RunFor(Instruction& in, const QuickScope& scope);
  // NEXT's common case: integer variable, limit and step and a sum within 32 bits, stepped and tested in place,
  // the block closed when the loop ends (*loops false); false (nothing changed) otherwise.
  [[gnu::always_inline]] bool StepIntegerFor(Block& b, bool* loops) {
    ValueDesc& d = store_.desc(static_cast<ValueId>(operands_[b.operand_mark - 3]));
    const ValueDesc& by = store_.desc(static_cast<ValueId>(operands_[b.operand_mark - 1]));
    const ValueDesc& limit = store_.desc(static_cast<ValueId>(operands_[b.operand_mark - 2]));
    if (d.type != ValueType::Integer || by.type != ValueType::Integer || limit.type != ValueType::Integer ||
        !d.defined() || d.is_array())
      return false;
    const std::int64_t sum = static_cast<std::int64_t>(d.payload.integer) + by.payload.integer;
    if (!FitsInt32(sum)) return false;
    d.payload.integer = static_cast<std::int32_t>(sum);
    *loops = by.payload.integer < 0 ? sum >= limit.payload.integer : sum <= limit.payload.integer;
    if (!*loops) CloseTopBlock();
    return true;
  }
  bool RunSelect(CompiledSource& code, Instruction& in, const QuickScope& scope);
  bool RunCase(CompiledSource& code, Instruction& in, const QuickScope& scope, Instruction*& next);
  // The END SELECT that a taken SELECT skips to from the CASE instruction `in` (see Instruction::case_skip).
  Instruction* CaseSkipTarget(CompiledSource& code, Instruction& in);
  Instruction* PassCases(CompiledSource& code, Instruction& in, Block& select);
  void PlaceScanner(CachedLine& line);
  bool StatementNames(int statement);
  bool ForTest(bool* pass);
  // Whether the stacks have room for every entry the general way could make while it computes the quick
  // expression that starts at the line's token `first` (at most two of each stack per token): near a limit only
  // the general way's own entries tell where a stack overflows, so there it computes the expression itself.
  bool RoomForQuick(std::size_t first, const QuickExpression& quick) const {
    const int need = 2 * (static_cast<int>(quick.end_token) - static_cast<int>(first)) + 2;
    return static_cast<int>(operands_.size()) + need <= limits_.operands &&
           static_cast<int>(operators_.size()) + need <= limits_.operators &&
           static_cast<int>(syntax_.size()) + need <= limits_.syntax;
  }
  bool ReportUnavailable(const char* what);
  // ---- Calls of user functions inside expressions, by their plans (compiled_calls.cpp) ----
  // kGeneral: nothing changed, the general way takes the step; kEntered: the callee runs; kDone: the expression
  // is computed and its rule has succeeded; kFailed: an error was raised.
  enum class CallStep : std::uint8_t { kGeneral, kEntered, kDone, kFailed };
  struct PreparedCall {
    ValueId function = kNoValue;
    ScalarNumber numbers[kMostCallArguments];
    ValueId variables[kMostCallArguments] = {};
  };
  CallStep ResumeCallExpression(State* state);
  bool RoomForCallStep(const CallOperand& operand) const;
  ValueId CallOperandVariable(const CachedLine& line, std::uint16_t token);
  bool PrepareCall(CachedLine& line, const CallOperand& call, PreparedCall* prepared);
  CallStep PushCall(CachedLine& line, const CallOperand& call, const PreparedCall& prepared, State* state);
  bool PushLoneOperand(const CachedLine& line, const CallOperand& operand, ValueId variable);
  CallStep FinishCallExpression(std::uint16_t end_token, State* state);
  CallStep RunCallExpression(CachedLine& line, const CallExpression& expression, std::size_t from, State* state);

  ValueStore& store_;
  Scanner& scanner_;
  Operators& operations_;
  Diagnostics& diagnostics_;
  SourceTable& sources_;
  SystemValues& system_;
  MathFaults& faults_;
  StatementOwners& owners_;

  std::vector<SyntaxFrame> syntax_;
  std::vector<Block> blocks_;
  OperandStack operands_;
  struct OperatorEntry {
    std::uint8_t priority;
    std::uint8_t code;
  };
  std::vector<OperatorEntry> operators_;
  std::vector<CallFrame> frames_;
  StackLimits limits_;

  std::int32_t words_[3] = {0, 0, 0};  // the current rule's working words, saved with each frame
  bool skip_ = false;
  bool quick_expressions_ = true;
  std::string quick_text_;  // the buffer of quick text assignments
  QuickScope quick_scope_{store_, system_};
  QuickScope compiled_scope_{store_, system_};  // the compiled form's, with its instruction's names
  // A compiled run's next line is not in the line cache (LandAt found no instruction after this one): the run
  // leaves it.
  Instruction* off_code_ = nullptr;
  // END WHILE and END LOOP going on at their loop's first line at once (see machine.cpp); `polled` counts the
  // compiled run's polled statements that the attention word does not count yet.
  Instruction* LoopAgain(CompiledSource& code, Instruction& end, Block& b, std::int32_t polled);
  // ---- The call path ----
  // Per procedure descriptor, its definition line compiled for the version of the text it belongs to: the line
  // itself (the next call takes it from here instead of the line cache) and, when its header binds without the
  // scanner, the names of its parameters and modifiers as the symbol table stores them. A call binds from here
  // only while every guard holds (the same source, text version, line and counts, a plain source read whole,
  // slots for every name); otherwise the header is read token by token, which finds a moved or changed
  // definition as always.
  struct CompiledHeader {
    struct Name {
      ValueStore::StoredName stored;
      std::uint16_t token = 0;  // its token in the line, where a failure to declare it is reported
    };
    const Source* source = nullptr;
    std::uint64_t version = 0;
    std::uint32_t start = 0;
    CachedLine* line = nullptr;
    bool compiled = false;  // names and counts below are the line's
    std::uint8_t keyword = 0;
    std::uint8_t parameters = 0;
    std::uint8_t modifiers = 0;
    std::uint8_t open_lists = 0;
    std::uint16_t open_tokens[2] = {0, 0};  // the `..` of each list, where a failure to bind its names is reported
    std::vector<Name> names;                // parameters, then modifiers
    std::uint64_t layout = 0;               // what the lazy frames bound from it are known by
  };
  bool CloseFunctionLevel();
  // The index of the FUNC's call level that CloseFunctionLevel closes (0 when it closes nothing).
  std::size_t FunctionLevelToClose() const;
  // Closes it, found at that index.
  void CloseFunctionLevelAt(std::size_t level);
  State returned_state_{};
  bool compiled_headers_ = true;
  FrameSlots frame_slots_ = FrameSlots::kLazy;
  enum class HeaderBinding : std::uint8_t { kGeneral, kBound, kFailed };
  HeaderBinding BindCompiledHeader(CallFrame& frame, const ProcedureInfo& info, CompiledHeader& header,
                                   const std::vector<OperandEntry>& parameters,
                                   const std::vector<OperandEntry>& modifiers);
  static bool CompileHeader(CompiledHeader& header, CachedLine& line, int keyword);
  std::vector<CompiledHeader> headers_ = std::vector<CompiledHeader>(kSlotCount + 1);
  std::vector<OperandEntry> call_parameters_;  // scratch lists of EnterCall
  std::vector<OperandEntry> call_modifiers_;
  std::atomic<std::int32_t> attention_{0};
  std::atomic<std::uint32_t> attention_reasons_{0};
  int poll_interval_ = 1;
  int poll_left_ = 1;       // statements to the next poll while a step or breakpoints attend to every one
  bool faults_on_ = false;  // _FPError is 1: every statement arms the math faults
  std::vector<Breakpoint> breakpoints_;
  // The line starts of the last source a breakpoint was looked for in, with its version.
  const Source* breakpoint_source_ = nullptr;
  std::uint64_t breakpoint_version_ = 0;
  std::vector<std::uint32_t> breakpoint_lines_;
  Pause last_pause_ = Pause::kNone;
  bool instant_ = false;
  bool stop_warned_ = false;
  bool first_statement_ = false;
  bool exit_program_ = false;   // EXIT PROGRAM or EXIT SYSTEM: the run ends at once
  bool exit_system_ = false;
  bool level_ended_ = false;    // the program level of this run has ended
  int step_depth_ = -1;
};

}  // namespace tessarin
