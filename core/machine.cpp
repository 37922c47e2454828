// The machine: statements and expressions as numbered parse states on explicit stacks.
//
// Rules of the main loop (Run):
// - `state` is the only control variable. A sub-rule is run by CallRule (which saves the current working
//   words with the two continuations and clears them for the sub-rule) followed by `state = rule`. A rule
//   ends with Succeed or Fail, which restore the caller's words and continue at its continuation.
// - Nothing is cached across a state change except in words_ and on the stacks: a user function called from
//   an expression runs its statements on this same loop, so any C++ local is gone by the time it returns.
// - Every failure raises its message first and then `return false`; the run driver restores the stacks to the
//   top block's marks, so a state never has to undo its own pushes.
// - A call's continuation frame is pushed before the callee's block is opened: the block's syntax mark then
//   lies just above it, and closing the call level leaves that frame on top for Succeed.
#include "machine.h"
#include "machine_states.h"

#include <algorithm>
#include <cfenv>

#include "name_hash.h"
#include "numeric.h"
#include "operator_priorities.h"
#include "quick_expressions.h"

namespace tessarin {

namespace {

bool IsBlockEndKind(int token) {
  return token == tok::kIf || token == tok::kWhile || token == tok::kSelect || token == tok::kLoop ||
         token == tok::kFunc || token == tok::kProc || token == tok::kMacro;
}

}  // namespace

ValueId ArgumentList::parameter(int i) const {
  if (i < 0 || i >= parameters) return kNoValue;
  OperandEntry e = entries[static_cast<std::size_t>(i)];
  return e > 0 ? static_cast<ValueId>(e) : kNoValue;
}

ValueId ArgumentList::modifier(int i) const {
  if (i < 0 || i >= modifiers) return kNoValue;
  OperandEntry e = entries[static_cast<std::size_t>(parameters + 1 + i)];
  return e > 0 ? static_cast<ValueId>(e) : kNoValue;
}

Machine::Machine(ValueStore& store, Scanner& scanner, Operators& operators, Diagnostics& diagnostics,
                 SourceTable& sources, SystemValues& system, MathFaults& faults, StatementOwners& owners)
    : store_(store),
      scanner_(scanner),
      operations_(operators),
      diagnostics_(diagnostics),
      sources_(sources),
      system_(system),
      faults_(faults),
      owners_(owners) {
  // The scanner keeps a pointer to the top frame's cursor: the frame vector must never reallocate.
  frames_.reserve(kCallFrameCount);
  syntax_.reserve(kSyntaxStackSize);
  blocks_.reserve(kBlockStackSize);
  operands_.reserve(kOperandStackSize);
  operators_.reserve(kOperatorStackSize);
  operators_.push_back({0, 0});
  store_.set_operand_probe(this);
}

const char* Machine::BlockName(int kind) {
  switch (kind) {
    case block::kIf: return "IF";
    case block::kWhile: return "WHILE";
    case block::kSelect: return "SELECT";
    case block::kLoop: return "LOOP";
    case tok::kFor:
    case block::kFor: return "FOR";
    case block::kFunc: return "FUNC";
    case block::kProc: return "PROC";
    case block::kProgram: return "PROGRAM";
    case block::kMacro: return "MACRO";
    default: return "??";
  }
}

std::string Machine::ClosingText(int kind) {
  if (kind == block::kFor || kind == tok::kFor) return "NEXT";
  return std::string("END ") + BlockName(kind);
}

std::string Machine::DepthReport() const {
  return "Depths: Call(" + std::to_string(frames_.size()) + "), Stmt(" + std::to_string(blocks_.size()) +
         "), Xrnd(" + std::to_string(operands_.size() + 1) + "), Xtor(" + std::to_string(operators_.size()) +
         "), Synf(" + std::to_string(syntax_.size()) + ")";
}

int Machine::FindOperand(ValueId id) const {
  if (!operands_.MayHold(id)) return -1;
  for (int i = static_cast<int>(operands_.size()) - 1; i >= 0; --i) {
    if (operands_[static_cast<std::size_t>(i)] == id) return i;
  }
  return -1;
}

// ---- Stacks ----

bool Machine::CallRule(State rule, State on_success, State on_failure) {
  (void)rule;
  if (static_cast<int>(syntax_.size()) >= limits_.syntax) return diagnostics_.Raise(msg::SyntaxOverflow);
  SyntaxFrame frame;
  frame.success = on_success;
  frame.failure = on_failure;
  for (int i = 0; i < 3; ++i) frame.words[i] = words_[i];
  syntax_.push_back(frame);
  words_[0] = words_[1] = words_[2] = 0;
  return true;
}

void Machine::Succeed(State* state) {
  SyntaxFrame frame = syntax_.back();
  syntax_.pop_back();
  for (int i = 0; i < 3; ++i) words_[i] = frame.words[i];
  *state = static_cast<State>(frame.success);
}

void Machine::Fail(State* state) {
  SyntaxFrame frame = syntax_.back();
  syntax_.pop_back();
  for (int i = 0; i < 3; ++i) words_[i] = frame.words[i];
  *state = static_cast<State>(frame.failure);
}

bool Machine::PushOperand(OperandEntry entry) {
  if (static_cast<int>(operands_.size()) >= limits_.operands) {
    if (entry > 0) store_.FreeIfIntermediate(static_cast<ValueId>(entry));
    return diagnostics_.Raise(msg::OperandOverflow);
  }
  operands_.push_back(entry);
  return true;
}

ValueId Machine::PopValue() {
  if (operands_.empty()) {
    diagnostics_.Raise(msg::InternalErrorFOs3);
    return kNoValue;
  }
  OperandEntry e = operands_.back();
  operands_.pop_back();
  if (e <= 0) {
    diagnostics_.Raise(msg::InternalErrorFOs4);
    return kNoValue;
  }
  return static_cast<ValueId>(e);
}

bool Machine::PushOperator(int priority, int code) {
  if (static_cast<int>(operators_.size()) >= limits_.operators) return diagnostics_.Raise(msg::OperatorOverflow);
  operators_.push_back({static_cast<std::uint8_t>(priority), static_cast<std::uint8_t>(code)});
  return true;
}

bool Machine::PopBarrier() {
  if (operators_.empty() || operators_.back().priority != 0) return diagnostics_.Raise(msg::InternalErrorFOs2);
  if (operators_.size() > 1) operators_.pop_back();
  return true;
}

bool Machine::Reduce(int priority) {
  while (!operators_.empty() && operators_.back().priority != 0 && operators_.back().priority >= priority) {
    OperatorEntry entry = operators_.back();
    operators_.pop_back();
    int code = entry.code;
    ValueId result = kNoValue;
    if (code == static_cast<std::uint8_t>(op::kNegate) || code == static_cast<std::uint8_t>(op::kPlus) ||
        code == op::kNot) {
      ValueId operand = PopValue();
      if (operand == kNoValue) return false;
      int full = code == static_cast<std::uint8_t>(op::kNegate)  ? op::kNegate
                 : code == static_cast<std::uint8_t>(op::kPlus) ? op::kPlus
                                                                 : op::kNot;
      result = operations_.Prefix(full, operand);
    } else if (op::IsUnit(code)) {
      ValueId operand = PopValue();
      if (operand == kNoValue) return false;
      result = operations_.Postfix(code, operand);
    } else if (BinaryPriority(code) > 0) {
      ValueId right = PopValue();
      if (right == kNoValue) return false;
      ValueId left = PopValue();
      if (left == kNoValue) {
        store_.FreeIfIntermediate(right);
        return false;
      }
      result = operations_.Binary(code, left, right);
    } else {
      return diagnostics_.Raise(msg::InternalErrorFOs1);
    }
    if (result == kNoValue) return false;
    if (!PushValue(result)) return false;
  }
  return true;
}

// One pass from the top: each entry leaves the stack, then its value is freed when it is an intermediate one (a
// release that is not deferred never asks the stack, so the order makes no difference to the store).
void Machine::TruncateOperands(int top) {
  const std::size_t to = top > 0 ? static_cast<std::size_t>(top) : 0;
  while (operands_.size() > to) {
    const OperandEntry e = operands_.back();
    operands_.pop_back();
    if (e > 0) store_.FreeIfIntermediate(static_cast<ValueId>(e));
  }
}

// ---- Blocks ----

bool Machine::OpenBlock(std::uint8_t kind, std::uint8_t flags, std::uint32_t start) {
  if (static_cast<int>(blocks_.size()) >= limits_.blocks) return diagnostics_.Raise(msg::StructuredStatementsNestedTooDeeply);
  PushBlock(kind, flags, start);
  return true;
}

void Machine::CloseTopBlock() {
  if (blocks_.empty()) {
    diagnostics_.Raise(msg::InternalErrorFSu2);
    return;
  }
  Block b = blocks_.back();
  // Most blocks close with nothing of theirs left on the stacks.
  if ((b.kind == block::kIf || b.kind == block::kWhile || b.kind == block::kLoop) && operands_.size() <= b.operand_mark &&
      operators_.size() <= b.operator_mark && syntax_.size() <= b.syntax_mark) {
    blocks_.pop_back();
    SyncSkip();
    return;
  }
  TruncateOperands(b.operand_mark);
  if (operators_.size() > b.operator_mark && b.operator_mark > 0) operators_.resize(b.operator_mark);
  if (syntax_.size() > b.syntax_mark) syntax_.resize(b.syntax_mark);
  if (b.kind == block::kFor) TruncateOperands(static_cast<int>(b.operand_mark) - 3);
  if (b.kind == block::kSelect) TruncateOperands(static_cast<int>(b.operand_mark) - 1);
  blocks_.pop_back();
  if (b.is_call_level()) ReturnFromCall();
  SyncSkip();
}

int Machine::InnermostCallLevel() const {
  for (int i = static_cast<int>(blocks_.size()) - 1; i >= 0; --i) {
    if (blocks_[static_cast<std::size_t>(i)].is_call_level()) return i;
  }
  return -1;
}

bool Machine::CloseUpTo(int kind, bool for_return) {
  int found = -1;
  for (int i = static_cast<int>(blocks_.size()) - 1; i >= 0; --i) {
    const Block& b = blocks_[static_cast<std::size_t>(i)];
    bool call_level = b.is_call_level();
    if (b.kind == kind && (call_level || (kind != block::kFunc && kind != block::kProc))) {
      found = i;
      break;
    }
    if (call_level) {
      if (b.kind == block::kProgram) return diagnostics_.Raise(msg::NoActive, BlockName(kind));
      if (for_return) return diagnostics_.Raise(msg::UnableReturnFromWithin, BlockName(b.kind));
      return diagnostics_.Raise(msg::UnableExitFromWithin, BlockName(kind), BlockName(b.kind));
    }
  }
  if (found < 0) return diagnostics_.Raise(msg::NoActive, BlockName(kind));
  while (static_cast<int>(blocks_.size()) > found) CloseTopBlock();
  return true;
}

// RETURN's common case: the innermost call level is a FUNC's and every block above it leaves nothing on the
// stacks, so closing them is popping them. Closes the call level as CloseUpTo(FUNC) would; false (nothing
// changed) when the state is anything else.
std::size_t Machine::FunctionLevelToClose() const {
  std::size_t i = blocks_.size();
  while (i > 0) {
    const Block& b = blocks_[i - 1];
    if (b.is_call_level()) break;
    if ((b.kind != block::kIf && b.kind != block::kWhile && b.kind != block::kLoop) ||
        operands_.size() > b.operand_mark || operators_.size() > b.operator_mark || syntax_.size() > b.syntax_mark)
      return 0;
    --i;
  }
  if (i == 0 || blocks_[i - 1].kind != block::kFunc) return 0;
  return i;
}

bool Machine::CloseFunctionLevel() {
  const std::size_t i = FunctionLevelToClose();
  if (i == 0) return false;
  CloseFunctionLevelAt(i);
  return true;
}

void Machine::CloseFunctionLevelAt(std::size_t i) {
  const Block level = blocks_[i - 1];
  blocks_.resize(i);
  TruncateOperands(level.operand_mark);
  if (operators_.size() > level.operator_mark && level.operator_mark > 0) operators_.resize(level.operator_mark);
  if (syntax_.size() > level.syntax_mark) syntax_.resize(level.syntax_mark);
  blocks_.pop_back();
  ReturnFromCall();
  SyncSkip();
}

// ---- Small pieces ----

bool Machine::PopCondition(bool* truth) {
  ValueId condition = PopValue();
  if (condition == kNoValue) return false;
  bool ok = CheckRealScalar(condition);
  if (ok) *truth = operations_.Truth(condition);
  store_.FreeIfIntermediate(condition);
  return ok;
}

// A branch of the top IF or SELECT: a true test takes it, a false one skips to the next branch.
void Machine::TakeBranch(bool truth) {
  Block& b = top_block();
  if (truth) {
    b.flags |= block::kTaken;
    b.flags &= ~block::kSkipping;
  } else {
    b.flags |= block::kSkipping;
  }
  SyncSkip();
}

bool Machine::ExpectEndOfLine() {
  if (scanner_.token() != tok::kEndOfLine) return diagnostics_.Raise(msg::ExpectingEndOfLine);
  return true;
}

bool Machine::CheckRealScalar(ValueId id) {
  const ValueDesc& d = store_.desc(id);
  if (!d.defined() || d.is_array() || !IsRealType(d.type))
    return diagnostics_.Raise(msg::ExpectingRealScalar, store_.DescribeValue(id));
  return true;
}

bool Machine::ReportUnavailable(const char* what) {
  return diagnostics_.Raise(0, std::string(what) + " is not available in this version.");
}

bool Machine::CountArguments(int list_index, ArgumentList* list) {
  int first = list_index + 1;
  int count = static_cast<int>(operands_.size()) - first;
  if (count < 0) return diagnostics_.Raise(msg::InternalErrorFOs5);
  list->entries = std::span<const OperandEntry>(operands_.data() + first, static_cast<std::size_t>(count));
  list->parameters = count;
  list->modifiers = 0;
  for (int i = 0; i < count; ++i) {
    if (list->entries[static_cast<std::size_t>(i)] == kModifierMarker) {
      list->parameters = i;
      list->modifiers = count - i - 1;
      break;
    }
  }
  return true;
}

// A variable: a name (resolved through references and aliases), optionally a period and a member name.
bool Machine::ParseVariable(ValueId* result) {
  ValueId id = scanner_.LookupToken(true);
  if (id == kNoValue) return false;
  id = store_.Resolve(id);
  scanner_.NextToken();
  if (scanner_.token() == tok::kPeriod) {
    scanner_.NextToken();
    if (scanner_.token() != tok::kName) return diagnostics_.Raise(msg::ExpectingMemberNameAfterPeriod);
    if (store_.kind(id) == SymbolKind::Member) return diagnostics_.Raise(msg::InvalidVariable);
    ValueId member = store_.FindMember(id, scanner_.TokenName(), true);
    if (member == kNoValue) return false;
    id = member;
    scanner_.NextToken();
  }
  if (scanner_.token() == tok::kOpenParen) return diagnostics_.Raise(msg::UnknownProcedureFunction);
  *result = id;
  return true;
}

// ---- The statement loop ----

bool Machine::ExecuteStatements(bool resume, int step_depth, bool instant) {
  step_depth_ = step_depth;
  instant_ = instant;
  last_pause_ = Pause::kNone;
  if (step_depth >= 0) {
    attention_reasons_.fetch_or(kAttendStep, std::memory_order_relaxed);
  } else {
    attention_reasons_.fetch_and(~std::uint32_t{kAttendStep}, std::memory_order_relaxed);
  }
  faults_on_ = system_.fp_error == 1;
  // The first polled statement of a run polls at once: a Stop asked for while stopped is not lost.
  poll_left_ = 1;
  attention_.store(0, std::memory_order_relaxed);
  quick_scope_.string_builtins = owners_.QuickStringBuiltins();
  compiled_scope_.string_builtins = quick_scope_.string_builtins;
  stop_warned_ = false;
  exit_program_ = false;
  exit_system_ = false;
  level_ended_ = false;
  if (!resume) {
    if (!EnterCall()) return false;
  } else if (!frames_.empty()) {
    RefreshSourceLengths();
    LineCursor& cursor = frames_.back().cursor;
    scanner_.set_cursor(&cursor);
    cursor.next_line = cursor.line_start;
    if (!scanner_.NextStatement() && diagnostics_.ErrorPending()) return false;
  }
  first_statement_ = resume;
  bool ok = Run(kStatementLoop);
  // Whatever the run ended with (a pause, a stop, an error, the end), what comes next sees linked names only.
  store_.Flush();
  if (!ok && !diagnostics_.ErrorPending()) diagnostics_.Raise(msg::UnspecifiedErrorConditionDetected);
  return ok && !diagnostics_.ErrorPending();
}

// ---- Attention ----

void Machine::ArmAttention() {
  const std::uint32_t reasons = attention_reasons_.load(std::memory_order_relaxed);
  attention_.store(reasons != 0 ? 0 : poll_left_, std::memory_order_relaxed);
}

Machine::Attention Machine::Attend() {
  const std::uint32_t reasons = attention_reasons_.load(std::memory_order_relaxed);
  // While a step or breakpoints look at every statement, the polls keep their own count; otherwise the count
  // that ran out was the poll's.
  bool poll_due = true;
  if (reasons & (kAttendStep | kAttendBreakpoints)) poll_due = --poll_left_ <= 0;
  const bool encrypted = frames_.back().flags & 0x01;
  // A pause or a stop shows the names and lets commands use them: the lazy slots become linked records. (What the
  // environment's poll does meanwhile reaches names only through the store, which flushes them when it must.)
  if ((reasons & kAttendStep) && call_depth() <= step_depth_ && !encrypted) {
    store_.Flush();
    last_pause_ = Pause::kStep;
    return Attention::kPause;
  }
  if ((reasons & kAttendBreakpoints) && !instant_ && !encrypted && AtBreakpoint()) {
    store_.Flush();
    last_pause_ = Pause::kBreakpoint;
    return Attention::kPause;
  }
  bool stop = reasons & kAttendStop;
  if (!stop && poll_due) {
    poll_left_ = poll_interval_;
    stop = owners_.PollStop();
  }
  if (stop) {
    store_.Flush();
    set_stop_requested(false);
    last_pause_ = Pause::kStop;
    diagnostics_.ReportStop(false);
    return Attention::kStopped;
  }
  ArmAttention();
  return Attention::kGoOn;
}

bool Machine::AtBreakpoint() {
  const CallFrame& frame = frames_.back();
  const Source* source = frame.cursor.source;
  if (source == nullptr) return false;
  bool any = false;
  for (const Breakpoint& b : breakpoints_) any = any || b.source == frame.source;
  if (!any) return false;
  if (source != breakpoint_source_ || source->version() != breakpoint_version_) {
    // Line starts of this version of the text, so that each statement finds its line by a binary search.
    breakpoint_source_ = source;
    breakpoint_version_ = source->version();
    breakpoint_lines_.assign(1, 0);
    std::string_view text = source->text();
    for (std::uint32_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') breakpoint_lines_.push_back(i + 1);
    }
  }
  const std::uint32_t start = frame.cursor.line_start;
  const int line = static_cast<int>(std::upper_bound(breakpoint_lines_.begin(), breakpoint_lines_.end(), start) -
                                    breakpoint_lines_.begin());
  for (const Breakpoint& b : breakpoints_) {
    if (b.source == frame.source && b.line == line) return true;
  }
  return false;
}

void Machine::SetBreakpoint(int source, int line, bool on) {
  const Breakpoint point{source, line};
  auto it = std::find(breakpoints_.begin(), breakpoints_.end(), point);
  if (on && it == breakpoints_.end()) breakpoints_.push_back(point);
  if (!on && it != breakpoints_.end()) breakpoints_.erase(it);
  if (breakpoints_.empty()) {
    attention_reasons_.fetch_and(~std::uint32_t{kAttendBreakpoints}, std::memory_order_relaxed);
  } else {
    attention_reasons_.fetch_or(kAttendBreakpoints, std::memory_order_relaxed);
    WakeAttention();
  }
}

void Machine::ClearBreakpoints() {
  breakpoints_.clear();
  attention_reasons_.fetch_and(~std::uint32_t{kAttendBreakpoints}, std::memory_order_relaxed);
}

void Machine::NoteSystemValues() { faults_on_ = system_.fp_error == 1; }

bool Machine::Run(State entry) {
  State state = entry;
  for (;;) {
    if (diagnostics_.ErrorPending()) return false;
    switch (state) {
      case kStatementLoop: {
        if (frames_.empty()) return true;
        if (skip_) {
          while (scanner_.token() < tok::kEnd || scanner_.token() > tok::kEndOfSource) {
            scanner_.NextStatement();
            if (diagnostics_.ErrorPending()) return false;
          }
        } else if (first_statement_) {
          first_statement_ = false;
        } else if (!PollExempt(scanner_.token()) && CountDown()) {
          const Attention attention = Attend();
          if (attention == Attention::kPause) return true;
          if (attention == Attention::kStopped) return false;
        }
        // Only an armed statement needs clean flags: unarmed, a fault is only counted where it happens.
        if (faults_on_) {
          faults_.set_armed(true);
          MathFaults::ClearFlags();
        }
        words_[0] = words_[1] = words_[2] = 0;
        if (quick_expressions_) {
          const CompiledRun run = RunCompiled();
          if (run == CompiledRun::kFailed) return false;
          if (run == CompiledRun::kPaused) return true;
          if (run == CompiledRun::kStatementLoop) {
            state = kStatementLoop;
            continue;
          }
          if (run == CompiledRun::kReturned) {
            state = returned_state_;
            continue;
          }
        }
        if (!StartStatement(&state)) return false;
        if (exit_program_ || level_ended_) return true;
        continue;
      }

      case kStatementEnd: {
        faults_.set_armed(false);
        if (frames_.empty()) return true;
        if (!skip_ && scanner_.token() != tok::kEndOfLine) return diagnostics_.Raise(msg::ExpectingEndOfLine);
        if (!blocks_.empty()) blocks_.back().flags |= block::kComplete;
        scanner_.NextStatement();
        state = kStatementLoop;
        continue;
      }

      case kAfterProcCall:
        state = kStatementEnd;
        continue;

      // ---- Assignment: target [ [index] | [low : high] ] = value ----
      case kAssignIndex1:
        if (scanner_.token() == tok::kColon) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kAssignIndex2, kAssignIndexMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (scanner_.token() != tok::kCloseBracket) return diagnostics_.Raise(msg::SyntaxAssignment);
        scanner_.NextToken();
        words_[0] = 1;
        state = kAssignEquals;
        continue;

      case kAssignIndex2:
        if (scanner_.token() != tok::kCloseBracket) return diagnostics_.Raise(msg::SyntaxAssignment);
        scanner_.NextToken();
        words_[0] = 2;
        state = kAssignEquals;
        continue;

      case kAssignIndexMissing:
        return diagnostics_.Raise(msg::SyntaxAssignment);

      case kAssignEquals:
        if (scanner_.token() != tok::kEqual) return diagnostics_.Raise(msg::ExpectingEquals);
        scanner_.NextToken();
        if (!CallRule(kExprStart, kAssignValue, kAssignValueMissing)) return false;
        state = kExprStart;
        continue;

      case kAssignValueMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionAssignment);

      case kAssignValue: {
        ValueId value = PopValue();
        if (value == kNoValue) return false;
        bool ok = false;
        if (words_[0] == 0) {
          ValueId target = PopValue();
          ok = target != kNoValue && operations_.AssignWhole(target, value);
        } else if (words_[0] == 1) {
          ValueId index = PopValue();
          ValueId target = index == kNoValue ? kNoValue : PopValue();
          ok = target != kNoValue && operations_.AssignElement(target, index, value);
        } else {
          ValueId high = PopValue();
          ValueId low = high == kNoValue ? kNoValue : PopValue();
          ValueId target = low == kNoValue ? kNoValue : PopValue();
          ok = target != kNoValue && operations_.AssignSubrange(target, low, high, value);
        }
        if (!ok) return false;
        if (faults_.armed() && !faults_.CheckFloatFlags()) return false;
        state = kStatementEnd;
        continue;
      }

      // ---- IF, ELSEIF, WHILE conditions ----
      case kIfCondition: {
        bool truth = false;
        if (!PopCondition(&truth)) return false;
        if (scanner_.token() != tok::kThen) return diagnostics_.Raise(msg::THENRequired);
        scanner_.NextToken();
        if (!ExpectEndOfLine()) return false;
        TakeBranch(truth);
        state = kStatementEnd;
        continue;
      }

      case kWhileCondition: {
        bool truth = false;
        if (!PopCondition(&truth)) return false;
        if (!truth) top_block().flags |= block::kSkipping;
        SyncSkip();
        state = kStatementEnd;
        continue;
      }

      case kExpressionRequired:
        return diagnostics_.Raise(msg::ExpressionRequired);

      // ---- FOR variable = start TO limit [STEP step] ----
      case kForStart: {
        ValueId start = PopValue();
        if (start == kNoValue) return false;
        if (!CheckRealScalar(start)) {
          store_.FreeIfIntermediate(start);
          return false;
        }
        const Block& b = top_block();
        auto variable = static_cast<ValueId>(operands_[b.operand_mark - 3]);
        if (!operations_.AssignWhole(variable, start)) return false;
        if (scanner_.token() != tok::kTo) return diagnostics_.Raise(msg::SyntaxFor);
        scanner_.NextToken();
        if (!CallRule(kExprStart, kForLimit, kForMissing)) return false;
        state = kExprStart;
        continue;
      }

      case kForLimit: {
        if (operands_.empty() || operands_.back() <= 0) return diagnostics_.Raise(msg::InternalErrorFOs4);
        if (!CheckRealScalar(static_cast<ValueId>(operands_.back()))) return false;
        if (scanner_.token() == tok::kStep) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kForStep, kForMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (!PushValue(store_.NewInteger(1))) return false;
        state = kForStep;
        continue;
      }

      case kForMissing:
        return diagnostics_.Raise(msg::ExpressionRequired);

      case kForStep: {
        ValueId step = PopValue();
        if (step == kNoValue) return false;
        ValueId limit = PopValue();
        if (limit == kNoValue) {
          store_.FreeIfIntermediate(step);
          return false;
        }
        if (!CheckRealScalar(step)) {
          store_.FreeIfIntermediate(step);
          store_.FreeIfIntermediate(limit);
          return false;
        }
        // The limit and step are evaluated once: a variable is copied so that changing it in the body
        // changes nothing.
        if (store_.desc(limit).named()) limit = store_.MoveOrCopyValue(limit, kNoValue);
        if (limit == kNoValue) {
          store_.FreeIfIntermediate(step);
          return false;
        }
        if (store_.desc(step).named()) step = store_.MoveOrCopyValue(step, kNoValue);
        if (step == kNoValue) {
          store_.FreeIfIntermediate(limit);
          return false;
        }
        const Block& b = top_block();
        auto variable = static_cast<ValueId>(operands_[b.operand_mark - 3]);
        bool all_integer = store_.type(variable) == ValueType::Integer && store_.type(limit) == ValueType::Integer &&
                           store_.type(step) == ValueType::Integer;
        if (!all_integer) {
          store_.ConvertToDouble(variable);
          store_.ConvertToDouble(limit);
          store_.ConvertToDouble(step);
        }
        operands_.set(b.operand_mark - 2, limit);
        operands_.set(b.operand_mark - 1, step);
        bool pass = false;
        if (!ForTest(&pass)) return false;
        if (!pass) top_block().flags |= block::kSkipping;
        SyncSkip();
        state = kStatementEnd;
        continue;
      }

      // ---- SELECT CASE value ----
      case kSelectValue: {
        ValueId value = PopValue();
        if (value == kNoValue) return false;
        const ValueDesc& d = store_.desc(value);
        if (!d.defined() || d.is_array() || !IsDataType(d.type)) {
          diagnostics_.Raise(msg::ExpectingScalar, store_.DescribeValue(value));
          store_.FreeIfIntermediate(value);
          return false;
        }
        if (d.named()) value = store_.MoveOrCopyValue(value, kNoValue);
        if (value == kNoValue) return false;
        operands_.set(top_block().operand_mark - 1, value);
        if (!ExpectEndOfLine()) return false;
        std::uint32_t select_line = frames_.back().cursor.line_start;
        scanner_.NextStatement();
        if (diagnostics_.ErrorPending()) return false;
        if (scanner_.token() != tok::kCase && scanner_.token() != tok::kEnd) {
          // Reported at the SELECT line.
          frames_.back().cursor.next_line = select_line;
          scanner_.FetchLine();
          return diagnostics_.Raise(msg::SELECTStatementFollowedCASEStatement);
        }
        top_block().flags |= block::kComplete | block::kSkipping;
        SyncSkip();
        state = kStatementLoop;
        continue;
      }

      case kSelectMissing:
        return diagnostics_.Raise(msg::SyntaxSelect);

      // ---- CASE tests: test {, test} ----
      case kCaseTest:
        if (scanner_.token() == tok::kIs) {
          scanner_.NextToken();
          int relop = scanner_.token();
          if (relop < tok::kNotEqual || relop > tok::kLessEqual) return diagnostics_.Raise(msg::SyntaxCaseTest);
          words_[2] = relop;
          scanner_.NextToken();
          if (!CallRule(kExprStart, kCaseIsValue, kCaseSyntax)) return false;
          state = kExprStart;
          continue;
        }
        if (!CallRule(kExprStart, kCaseValue, words_[1] ? kCaseMissing : kCaseFirstMissing)) return false;
        state = kExprStart;
        continue;

      case kCaseIsValue:
      case kCaseValue: {
        if (state == kCaseValue && scanner_.token() == tok::kTo) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kCaseHigh, kCaseSyntax)) return false;
          state = kExprStart;
          continue;
        }
        ValueId value = PopValue();
        if (value == kNoValue) return false;
        auto select = static_cast<ValueId>(operands_[top_block().operand_mark - 1]);
        bool result = false;
        int relop = state == kCaseIsValue ? words_[2] : op::kEqual;
        if (!operations_.CompareWithSelect(select, relop, value, &result)) return false;
        if (result) words_[0] = 1;
        state = kCaseNext;
        continue;
      }

      case kCaseHigh: {
        ValueId high = PopValue();
        if (high == kNoValue) return false;
        ValueId low = PopValue();
        if (low == kNoValue) {
          store_.FreeIfIntermediate(high);
          return false;
        }
        auto select = static_cast<ValueId>(operands_[top_block().operand_mark - 1]);
        bool above = false;
        bool below = false;
        if (!operations_.CompareWithSelect(select, op::kGreaterEqual, low, &above)) {
          store_.FreeIfIntermediate(high);
          return false;
        }
        if (!operations_.CompareWithSelect(select, op::kLessEqual, high, &below)) return false;
        if (above && below) words_[0] = 1;
        state = kCaseNext;
        continue;
      }

      case kCaseNext: {
        if (scanner_.token() == tok::kComma) {
          scanner_.NextToken();
          words_[1] = 1;
          state = kCaseTest;
          continue;
        }
        if (!ExpectEndOfLine()) return false;
        TakeBranch(words_[0] != 0);
        state = kStatementEnd;
        continue;
      }

      case kCaseFirstMissing:
        return diagnostics_.Raise(msg::CASEStatementRequiresTestListELSE);
      case kCaseMissing:
        return diagnostics_.Raise(msg::ExpectingCASETest);
      case kCaseSyntax:
        return diagnostics_.Raise(msg::SyntaxCaseTest);

      // ---- RETURN value ----
      case kReturnValue: {
        ValueId value = PopValue();
        if (value == kNoValue) return false;
        if (!ReturnValue(value, &state)) return false;
        continue;
      }

      // ---- STOP USING message [, levels] ----
      case kStopMessage:
        if (scanner_.token() == tok::kComma) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kStopLevels, kExpressionRequired)) return false;
          state = kExprStart;
          continue;
        }
        if (!PushValue(store_.NewInteger(0))) return false;
        state = kStopLevels;
        continue;

      case kStopLevels: {
        ValueId levels = PopValue();
        if (levels == kNoValue) return false;
        ValueId message = PopValue();
        if (message == kNoValue) {
          store_.FreeIfIntermediate(levels);
          return false;
        }
        if (!CheckRealScalar(levels)) {
          store_.FreeIfIntermediate(levels);
          store_.FreeIfIntermediate(message);
          return false;
        }
        auto count = RoundedInRange(store_.NumberOf(levels), -32768, 32767);
        store_.FreeIfIntermediate(levels);
        const ValueDesc& d = store_.desc(message);
        if (!d.defined() || d.is_array() || d.type != ValueType::Alpha) {
          diagnostics_.Raise(msg::ExpectingString, store_.DescribeValue(message));
          store_.FreeIfIntermediate(message);
          return false;
        }
        if (!count) {
          store_.FreeIfIntermediate(message);
          return diagnostics_.Raise(msg::NumberOutOfInt16Range);
        }
        std::string text(store_.Text(message));
        store_.FreeIfIntermediate(message);
        if (!ExpectEndOfLine()) return false;
        // Close call levels until the depth has dropped by the count (never below the program level), so that
        // the message is reported at the caller that many levels up.
        for (long n = *count; n > 0; --n) {
          int level = InnermostCallLevel();
          if (level < 0 || blocks_[static_cast<std::size_t>(level)].kind == block::kProgram) break;
          while (static_cast<int>(blocks_.size()) > level) CloseTopBlock();
        }
        return diagnostics_.Raise(msg::PlainText, text);
      }

      // ---- Call statements ----
      case kCallArgsDone: {
        // words_: [0] list index, [1] built-in number or user descriptor, [2] token kind (20, 21) or 0 for a user PROC.
        if (!PopBarrier()) return false;
        if (!ExpectEndOfLine()) return false;
        int list_index = words_[0];
        if (words_[2] != 0) {
          ArgumentList list;
          if (!CountArguments(list_index, &list)) return false;
          ValueId ignored = kNoValue;
          if (!owners_.CallBuiltin(*this, words_[2], words_[1], list, &ignored)) return false;
          NoteSystemValues();
          TruncateOperands(list_index);
          state = kStatementEnd;
          continue;
        }
        auto procedure = static_cast<ValueId>(words_[1]);
        if (IsExternalProcedure(procedure)) {
          if (!CallExternalProcedure(procedure, list_index, nullptr)) return false;
          state = kStatementEnd;
          continue;
        }
        if (!CallCheckAndPush(procedure, false, list_index)) return false;
        if (!CallRule(kStatementLoop, kAfterProcCall, kAfterProcCall)) {
          frames_.pop_back();
          return false;
        }
        if (!EnterCall()) return false;
        state = kStatementLoop;
        continue;
      }

      // ---- EXTERNAL: its owner reads the declaration; the machine evaluates the expressions it asks for ----
      case kExternalStep: {
        // words_: [0] list index.
        const int list_index = words_[0];
        const auto first = static_cast<std::size_t>(list_index) + 1;
        std::span<const OperandEntry> values(operands_.data() + first, operands_.size() - first);
        bool wants_expression = false;
        if (!owners_.DeclareExternal(*this, list_index, values, &wants_expression)) return false;
        if (wants_expression) {
          if (!CallRule(kExprStart, kExternalStep, kExternalMissing)) return false;
          state = kExprStart;
          continue;
        }
        TruncateOperands(list_index);
        state = kStatementEnd;
        continue;
      }

      case kExternalMissing:
        if (!PushOperand(kEmptyArgument)) return false;
        state = kExternalStep;
        continue;

      case kSetProcArgument:
        if (scanner_.token() != tok::kCloseParen) return diagnostics_.Raise(msg::ExpectingCloseParen);
        scanner_.NextToken();
        state = kCallArgsDone;
        continue;

      case kSetProcMissing:
        if (scanner_.token() != tok::kCloseParen) return diagnostics_.Raise(msg::ExpectingCloseParen);
        if (!PushOperand(kEmptyArgument)) return false;
        scanner_.NextToken();
        state = kCallArgsDone;
        continue;

      // ---- Lists of statements handed to their owners ----
      // words_: [0] statement token, [1] list index, [2] 1 once a `;` was seen.
      case kProcListItem:
        if (scanner_.token() == tok::kComma) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kProcListItem, kProcListMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (scanner_.token() == tok::kSemicolon && words_[0] == tok::kInput && !words_[2]) {
          words_[2] = 1;
          if (!PushOperand(kModifierMarker)) return false;
          scanner_.NextToken();
          if (scanner_.token() == tok::kEndOfLine) {
            state = kProcListDone;
            continue;
          }
          if (!CallRule(kExprStart, kProcListItem, kProcListMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (words_[0] == tok::kRun && scanner_.token() == tok::kOpenParen &&
            static_cast<int>(operands_.size()) == words_[1] + 2) {
          if (!PushBarrier()) return false;
          scanner_.NextToken();
          if (!CallRule(kArgsStart, kRunArgsDone, kRunArgsDone)) return false;
          state = kArgsStart;
          continue;
        }
        state = kProcListDone;
        continue;

      case kRunArgsDone:
        if (!PopBarrier()) return false;
        state = kProcListDone;
        continue;

      case kProcListFirstMissing:
        switch (words_[0]) {
          case tok::kIdle: return diagnostics_.Raise(msg::SyntaxIdle);
          case tok::kRandomize: return diagnostics_.Raise(msg::SyntaxRandomize);
          case tok::kShell: return diagnostics_.Raise(msg::SyntaxSHELLAs);
          case tok::kExecute:
          case tok::kRun: return diagnostics_.Raise(msg::ExpressionRequired);
          case tok::kInput:
            if (scanner_.token() == tok::kSemicolon) {
              if (!PushOperand(kModifierMarker)) return false;
              words_[2] = 1;
              scanner_.NextToken();
              if (scanner_.token() != tok::kEndOfLine) {
                if (!CallRule(kExprStart, kProcListItem, kProcListMissing)) return false;
                state = kExprStart;
                continue;
              }
            }
            state = kProcListDone;
            continue;
          default:  // RESET without flags
            state = kProcListDone;
            continue;
        }

      case kProcListMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionAfterS, ",");

      case kProcListDone: {
        if (!ExpectEndOfLine()) return false;
        if (words_[0] == tok::kRun || words_[0] == tok::kExecute) {
          if (!EnterMacro(words_[0] == tok::kRun, words_[1])) return false;
          state = kStatementLoop;
          continue;
        }
        ArgumentList list;
        if (!CountArguments(words_[1], &list)) return false;
        if (!owners_.RunStatementProcedure(*this, words_[0], list)) return false;
        NoteSystemValues();
        TruncateOperands(words_[1]);
        if (exit_program_ || level_ended_) return true;
        state = kStatementEnd;
        continue;
      }

      // ---- PRINT family ----
      // words_: [0] statement token, [1] list index, [2] -1 before the first item. The list starts with the header:
      // the Log number, the Form number (0 when not given) and the USING flag, as integer-held values.
      case kPrintLog: {
        if (scanner_.token() == tok::kComma) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kPrintForm, kPrintLogMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (!PushValue(store_.NewInteger(0))) return false;
        state = kPrintForm;
        continue;
      }

      case kPrintForm: {
        if (scanner_.token() != tok::kSemicolon) return diagnostics_.Raise(msg::PrintLogClauseRequires);
        ValueId form = PopValue();
        ValueId log = form == kNoValue ? kNoValue : PopValue();
        if (log == kNoValue) return false;
        bool ok = true;
        long numbers[2] = {0, 0};
        ValueId ids[2] = {log, form};
        for (int i = 0; i < 2 && ok; ++i) {
          const ValueDesc& d = store_.desc(ids[i]);
          if (!d.defined() || d.is_array() || !IsRealType(d.type)) {
            diagnostics_.Raise(msg::ExpectingRealScalar, store_.DescribeValue(ids[i]));
            ok = false;
          } else if (auto n = RoundedInRange(store_.NumberOf(ids[i]), -32768, 32767)) {
            numbers[i] = *n;
          } else {
            diagnostics_.Raise(msg::NumberOutOfInt16Range);
            ok = false;
          }
        }
        store_.FreeIfIntermediate(log);
        store_.FreeIfIntermediate(form);
        if (!ok) return diagnostics_.Raise(msg::PrintLogClauseRequires);
        const std::size_t header = static_cast<std::size_t>(words_[1]) + 1;
        store_.SetInteger(static_cast<ValueId>(operands_[header]), static_cast<std::int32_t>(numbers[0]));
        store_.SetInteger(static_cast<ValueId>(operands_[header + 1]), static_cast<std::int32_t>(numbers[1]));
        scanner_.NextToken();
        if (scanner_.token() == tok::kUsing) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kPrintUsing, kPrintUsingMissing)) return false;
          state = kExprStart;
          continue;
        }
        state = kPrintItem;
        words_[2] = -1;  // no item parsed yet
        continue;
      }

      case kPrintLogMissing:
        return diagnostics_.Raise(msg::PrintLogClauseRequires);
      case kPrintUsingMissing:
        return diagnostics_.Raise(msg::UsingRequiresFormat);

      case kPrintUsing: {
        if (scanner_.token() != tok::kSemicolon) return diagnostics_.Raise(msg::UsingRequiresFormat);
        store_.SetInteger(static_cast<ValueId>(operands_[static_cast<std::size_t>(words_[1]) + 3]), 1);  // USING
        scanner_.NextToken();
        words_[2] = -1;
        state = kPrintItem;
        continue;
      }

      case kPrintItem: {
        // words_[2]: -1 before the first item, else 1 after an item.
        int t = scanner_.token();
        if (words_[2] == -1) {
          if (t == tok::kEndOfLine) {
            if (!PushValue(store_.NewInteger(0))) return false;
            state = kPrintDone;
            continue;
          }
          if (!PushValue(store_.NewInteger(2))) return false;
          words_[2] = 1;
          if (!CallRule(kExprStart, kPrintItem, kPrintItemMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (t == tok::kComma || t == tok::kSemicolon) {
          scanner_.NextToken();
          if (!PushValue(store_.NewInteger(t == tok::kComma ? 1 : 2))) return false;
          if (scanner_.token() == tok::kEndOfLine) {
            state = kPrintDone;
            continue;
          }
          if (!CallRule(kExprStart, kPrintItem, kPrintItemMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (t == tok::kEndOfLine) {
          if (!PushValue(store_.NewInteger(0))) return false;
          state = kPrintDone;
          continue;
        }
        // Items that follow one another directly are separated as by a semicolon.
        if (!PushValue(store_.NewInteger(2))) return false;
        if (!CallRule(kExprStart, kPrintItem, kPrintNoMoreItems)) return false;
        state = kExprStart;
        continue;
      }

      case kPrintItemMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionPrint);

      case kPrintNoMoreItems:
        return diagnostics_.Raise(msg::ExpectingEndOfLine);

      case kPrintDone: {
        if (!ExpectEndOfLine()) return false;
        int first = words_[1] + 1;
        std::span<const OperandEntry> list(operands_.data() + first, operands_.size() - static_cast<std::size_t>(first));
        if (!owners_.ExecutePrint(*this, words_[0], list)) return false;
        TruncateOperands(words_[1]);
        state = kStatementEnd;
        continue;
      }

      // ---- Argument lists ----
      case kArgsStart:
        if (scanner_.token() == tok::kCloseParen) {
          scanner_.NextToken();
          Succeed(&state);
          continue;
        }
        if (scanner_.token() == tok::kSemicolon) {
          if (!PushOperand(kModifierMarker)) return false;
          scanner_.NextToken();
          state = kArgsModifierStart;
          continue;
        }
        if (!CallRule(kExprStart, kArgsAfterParameter, kArgsNoParameter)) return false;
        state = kExprStart;
        continue;

      case kArgsAfterParameter:
        switch (scanner_.token()) {
          case tok::kComma:
            scanner_.NextToken();
            if (!CallRule(kExprStart, kArgsAfterParameter, kArgsMissingAfterComma)) return false;
            state = kExprStart;
            continue;
          case tok::kSemicolon:
            if (!PushOperand(kModifierMarker)) return false;
            scanner_.NextToken();
            state = kArgsModifierStart;
            continue;
          case tok::kCloseParen:
            scanner_.NextToken();
            Succeed(&state);
            continue;
          default:
            return diagnostics_.Raise(msg::ExpectingCloseParen);
        }

      case kArgsModifierStart:
        if (scanner_.token() == tok::kCloseParen) {
          scanner_.NextToken();
          Succeed(&state);
          continue;
        }
        if (!CallRule(kExprStart, kArgsAfterModifier, kArgsNoModifier)) return false;
        state = kExprStart;
        continue;

      case kArgsAfterModifier:
        if (scanner_.token() == tok::kComma) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kArgsAfterModifier, kArgsMissingAfterComma)) return false;
          state = kExprStart;
          continue;
        }
        if (scanner_.token() == tok::kCloseParen) {
          scanner_.NextToken();
          Succeed(&state);
          continue;
        }
        return diagnostics_.Raise(msg::ExpectingCloseParen);

      case kArgsNoParameter:
      case kArgsNoModifier:
        return diagnostics_.Raise(msg::ExpectingCloseParen);

      case kArgsMissingAfterComma:
        return diagnostics_.Raise(msg::ExpectingExpressionAfterS, ",");

      // ---- Expressions ----
      // words_[0]: 1 once a prefix or binary operator is waiting for its operand.
      case kExprStart: {
        // A whole expression of real scalars is computed from its cached tokens at once, when it can be.
        if (words_[0] == 0 && quick_expressions_) {
          if (CachedLine* line = scanner_.cached_line()) {
            const std::size_t first = scanner_.token_index();
            const QuickExpression* quick = QuickExpressionAt(*line, first);
            if (quick != nullptr && RoomForQuick(first, *quick)) {
              ScalarNumber value;
              if (EvaluateQuick(*quick, *line, quick_scope_, &value)) {
                if (!PushValue(NewScalarValue(store_, value))) return false;
                scanner_.JumpToToken(quick->end_token);
                state = kExprAfterOperand;
                continue;
              }
            } else if (quick == nullptr) {
              if (const CallExpression* calls = CallExpressionAt(*line, first)) {
                const CallStep step = RunCallExpression(*line, *calls, 0, &state);
                if (step == CallStep::kFailed) return false;
                if (step != CallStep::kGeneral) continue;
              }
            }
          }
        }
        int t = scanner_.token();
        if (t == tok::kMinus || t == tok::kPlus) {
          if (!PushOperator(kPrefixSignPriority, t == tok::kMinus ? op::kNegate & 0xFF : op::kPlus & 0xFF)) return false;
          words_[0] = 1;
          scanner_.NextToken();
          continue;
        }
        if (t == tok::kNot) {
          if (!PushOperator(kNotPriority, op::kNot)) return false;
          words_[0] = 1;
          scanner_.NextToken();
          continue;
        }
        state = kExprOperand;
        continue;
      }

      case kExprOperand: {
        int t = scanner_.token();
        if (t == tok::kName) {
          scanner_.LookupToken(true);
          if (diagnostics_.ErrorPending()) return false;
          t = scanner_.token();
        }
        switch (t) {
          case tok::kOpenParen:
            if (!PushBarrier()) return false;
            scanner_.NextToken();
            if (!CallRule(kExprStart, kParenClose, kParenMissing)) return false;
            state = kExprStart;
            continue;
          case tok::kInteger:
            if (!PushValue(store_.NewInteger(scanner_.integer_value()))) return false;
            scanner_.NextToken();
            state = kExprAfterOperand;
            continue;
          case tok::kReal:
            if (!PushValue(store_.NewReal(scanner_.real_value()))) return false;
            scanner_.NextToken();
            state = kExprAfterOperand;
            continue;
          case tok::kString:
            if (!PushValue(store_.NewAlpha(scanner_.StringValue()))) return false;
            scanner_.NextToken();
            state = kExprAfterOperand;
            continue;
          case tok::kFunction: {
            ValueId user = scanner_.symbol();
            words_[1] = user != kNoValue ? user : scanner_.builtin_number();
            words_[2] = user != kNoValue ? 1 : 0;
            words_[0] = static_cast<std::int32_t>(operands_.size());
            if (!PushOperand(kListMarker)) return false;
            if (!PushBarrier()) return false;
            scanner_.NextToken();
            if (scanner_.token() == tok::kOpenParen) {
              scanner_.NextToken();
              if (!CallRule(kArgsStart, kFunctionArgsDone, kFunctionArgsDone)) return false;
              state = kArgsStart;
              continue;
            }
            state = kFunctionArgsDone;
            continue;
          }
          case tok::kProcedure:
          case tok::kSetProc:
            return diagnostics_.Raise(msg::ProcedureNotUsedExpression);
          case tok::kPointer:
            scanner_.NextToken();
            if (scanner_.token() != tok::kOpenParen) return diagnostics_.Raise(msg::ExpectingOpenParen);
            if (!PushBarrier()) return false;
            scanner_.NextToken();
            if (!CallRule(kExprStart, kPointerArgument, kPointerMissing)) return false;
            state = kExprStart;
            continue;
          case tok::kIf:
            if (!PushBarrier()) return false;
            scanner_.NextToken();
            if (!CallRule(kExprStart, kConditionalCondition, kConditionalMissing)) return false;
            state = kExprStart;
            continue;
          case tok::kOpenBrace:
            if (!PushBarrier()) return false;
            words_[1] = 0;
            scanner_.NextToken();
            if (!CallRule(kExprStart, kConstructElement, kConstructFirstMissing)) return false;
            state = kExprStart;
            continue;
          case tok::kQNOptParams:
          case tok::kQNOptMods: {
            scanner_.NextToken();
            if (scanner_.token() == tok::kOpenParen) {
              scanner_.NextToken();
              if (scanner_.token() != tok::kCloseParen) return diagnostics_.Raise(msg::ExpectingCloseParen);
              scanner_.NextToken();
            }
            if (!PushValue(store_.NewInteger(CountOptional(t == tok::kQNOptMods)))) return false;
            state = kExprAfterOperand;
            continue;
          }
          case tok::kQOptParam:
          case tok::kQOptMod:
            words_[1] = t;
            scanner_.NextToken();
            if (scanner_.token() != tok::kOpenParen)
              return diagnostics_.Raise(t == tok::kQOptParam ? msg::SyntaxQOptParam : msg::SyntaxQOptMod);
            if (!PushBarrier()) return false;
            scanner_.NextToken();
            if (!CallRule(kExprStart, kOptionalArgument, kOptionalMissing)) return false;
            state = kExprStart;
            continue;
          case tok::kQVar: {
            scanner_.NextToken();
            if (scanner_.token() != tok::kOpenParen) return diagnostics_.Raise(msg::ExpectingOpenParen);
            scanner_.NextToken();
            ValueId name = kNoValue;
            if (scanner_.token() == tok::kName) {
              if (!ParseVariable(&name)) return false;
            } else if ((scanner_.token() == tok::kFunction || scanner_.token() == tok::kProcedure) &&
                       scanner_.symbol() != kNoValue) {
              name = scanner_.symbol();
              scanner_.NextToken();
            } else {
              return diagnostics_.Raise(msg::SyntaxQVar);
            }
            if (!PushValue(name)) return false;
            if (scanner_.token() == tok::kComma) {
              if (!PushBarrier()) return false;
              scanner_.NextToken();
              if (!CallRule(kExprStart, kQVarQuery, kQVarMissing)) return false;
              state = kExprStart;
              continue;
            }
            if (!PushValue(store_.NewInteger(0))) return false;
            if (!PushBarrier()) return false;
            state = kQVarQuery;
            continue;
          }
          case tok::kName: {
            ValueId variable = kNoValue;
            if (!ParseVariable(&variable)) return false;
            if (!PushValue(variable)) return false;
            state = kExprAfterOperand;
            continue;
          }
          default:
            if (words_[0]) return diagnostics_.Raise(msg::InvalidExpression);
            Fail(&state);
            continue;
        }
      }

      case kExprAfterOperand: {
        int t = scanner_.token();
        if (t == tok::kOpenBracket) {
          if (!PushBarrier()) return false;
          scanner_.NextToken();
          if (scanner_.token() == tok::kPlus || scanner_.token() == tok::kMinus) {
            words_[1] = scanner_.token() == tok::kMinus ? 2 : 1;
            scanner_.NextToken();
            if (!CallRule(kExprStart, kShiftAmount, kSubscriptMissing)) return false;
          } else {
            if (!CallRule(kExprStart, kSubscriptFirst, kSubscriptMissing)) return false;
          }
          state = kExprStart;
          continue;
        }
        if (op::IsUnit(t)) {
          if (!Reduce(kUnitPriority)) return false;
          if (!PushOperator(kUnitPriority, t)) return false;
          scanner_.NextToken();
          continue;
        }
        int priority = BinaryPriority(t);
        if (priority > 0) {
          if (!Reduce(priority)) return false;
          if (!PushOperator(priority, t)) return false;
          scanner_.NextToken();
          words_[0] = 1;
          state = kExprStart;
          continue;
        }
        if (!Reduce(1)) return false;
        Succeed(&state);
        continue;
      }

      case kParenClose:
        if (scanner_.token() != tok::kCloseParen) return diagnostics_.Raise(msg::ExpectingCloseParen);
        if (!PopBarrier()) return false;
        scanner_.NextToken();
        state = kExprAfterOperand;
        continue;

      case kParenMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionAfterS, "(");

      case kFunctionArgsDone: {
        if (!PopBarrier()) return false;
        int list_index = words_[0];
        if (words_[2] == 1) {
          auto function = static_cast<ValueId>(words_[1]);
          if (IsExternalProcedure(function)) {
            ValueId result = kNoValue;
            if (!CallExternalProcedure(function, list_index, &result)) return false;
            if (!PushValue(result)) return false;
            state = kExprAfterOperand;
            continue;
          }
          if (!CallCheckAndPush(function, true, list_index)) return false;
          if (!CallRule(kStatementLoop, kAfterFunctionReturn, kAfterFunctionReturn)) {
            frames_.pop_back();
            return false;
          }
          if (!EnterCall()) return false;
          state = kStatementLoop;
          continue;
        }
        ArgumentList list;
        if (!CountArguments(list_index, &list)) return false;
        ValueId result = kNoValue;
        if (!owners_.CallBuiltin(*this, tok::kFunction, words_[1], list, &result)) return false;
        NoteSystemValues();
        TruncateOperands(list_index);
        if (result == kNoValue) return diagnostics_.Raise(msg::FunctionReturnedUndefinedResult);
        if (!PushValue(result)) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kAfterFunctionReturn:
        if (quick_expressions_) {
          const CallStep step = ResumeCallExpression(&state);
          if (step == CallStep::kFailed) return false;
          if (step != CallStep::kGeneral) continue;
        }
        state = kExprAfterOperand;
        continue;

      case kPointerArgument: {
        if (scanner_.token() != tok::kCloseParen) return diagnostics_.Raise(msg::ExpectingCloseParen);
        if (!PopBarrier()) return false;
        scanner_.NextToken();
        ValueId value = PopValue();
        if (value == kNoValue) return false;
        ValueId operands[1] = {value};
        ValueId result = operations_.Elementwise(60, operands);
        if (!PushValue(result)) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kPointerMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionAfterS, "(");

      case kConditionalCondition:
        if (scanner_.token() != tok::kThen) return diagnostics_.Raise(msg::SyntaxConditionalExpression);
        scanner_.NextToken();
        if (!CallRule(kExprStart, kConditionalTrue, kConditionalMissing)) return false;
        state = kExprStart;
        continue;

      case kConditionalTrue:
        if (scanner_.token() != tok::kElse) return diagnostics_.Raise(msg::SyntaxConditionalExpression);
        scanner_.NextToken();
        if (!CallRule(kExprStart, kConditionalFalse, kConditionalMissing)) return false;
        state = kExprStart;
        continue;

      case kConditionalFalse: {
        if (!PopBarrier()) return false;
        ValueId when_false = PopValue();
        ValueId when_true = when_false == kNoValue ? kNoValue : PopValue();
        ValueId condition = when_true == kNoValue ? kNoValue : PopValue();
        if (condition == kNoValue) return false;
        ValueId result = operations_.Conditional(condition, when_true, when_false);
        if (!PushValue(result)) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kConditionalMissing:
        return diagnostics_.Raise(msg::SyntaxConditionalExpression);

      case kConstructElement: {
        ++words_[1];
        if (scanner_.token() == tok::kComma) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kConstructElement, kConstructMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (scanner_.token() != tok::kCloseBrace) return diagnostics_.Raise(msg::ExpectingCloseBrace);
        scanner_.NextToken();
        if (!PopBarrier()) return false;
        int count = words_[1];
        int first = static_cast<int>(operands_.size()) - count;
        std::vector<ValueId> elements;
        elements.reserve(static_cast<std::size_t>(count));
        for (int i = first; i < static_cast<int>(operands_.size()); ++i) {
          elements.push_back(static_cast<ValueId>(operands_[static_cast<std::size_t>(i)]));
        }
        operands_.resize(static_cast<std::size_t>(first));
        ValueId result = operations_.Construct(elements);
        if (!PushValue(result)) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kConstructFirstMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionAfterS, "{");
      case kConstructMissing:
        return diagnostics_.Raise(msg::ExpectingExpressionAfterS, ",");

      case kOptionalArgument: {
        bool modifier = words_[1] == tok::kQOptMod;
        if (scanner_.token() != tok::kCloseParen)
          return diagnostics_.Raise(modifier ? msg::SyntaxQOptMod : msg::SyntaxQOptParam);
        if (!PopBarrier()) return false;
        scanner_.NextToken();
        ValueId number = PopValue();
        if (number == kNoValue) return false;
        ValueId variable = OptionalArgument(modifier, number);
        if (variable == kNoValue) return false;
        if (!PushValue(variable)) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kOptionalMissing:
        return diagnostics_.Raise(words_[1] == tok::kQOptMod ? msg::SyntaxQOptMod : msg::SyntaxQOptParam);

      case kQVarQuery: {
        if (scanner_.token() != tok::kCloseParen) return diagnostics_.Raise(msg::SyntaxQVar);
        if (!PopBarrier()) return false;
        scanner_.NextToken();
        ValueId query = PopValue();
        ValueId name = query == kNoValue ? kNoValue : PopValue();
        if (name == kNoValue) return false;
        if (!CheckRealScalar(query)) {
          store_.FreeIfIntermediate(query);
          return diagnostics_.Raise(msg::SyntaxQVar);
        }
        auto number = RoundedInRange(store_.NumberOf(query), -32768, 32767);
        store_.FreeIfIntermediate(query);
        if (!number) {
          diagnostics_.Raise(msg::NumberOutOfInt16Range);
          return diagnostics_.Raise(msg::SyntaxQVar);
        }
        bool plain = frames_.empty() || !(frames_.back().flags & 0x01);
        ValueId result = store_.NameQuery(name, static_cast<int>(*number), plain);
        if (!PushValue(result)) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kQVarMissing:
        return diagnostics_.Raise(msg::SyntaxQVar);

      case kSubscriptFirst: {
        if (scanner_.token() == tok::kColon) {
          scanner_.NextToken();
          if (!CallRule(kExprStart, kSubscriptHigh, kSubscriptMissing)) return false;
          state = kExprStart;
          continue;
        }
        if (scanner_.token() != tok::kCloseBracket) return diagnostics_.Raise(msg::SubscriptSyntax);
        scanner_.NextToken();
        if (!PopBarrier()) return false;
        ValueId index = PopValue();
        ValueId array = index == kNoValue ? kNoValue : PopValue();
        if (array == kNoValue) return false;
        if (!PushValue(operations_.Subscript(array, index))) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kSubscriptHigh: {
        if (scanner_.token() != tok::kCloseBracket) return diagnostics_.Raise(msg::SubscriptSyntax);
        scanner_.NextToken();
        if (!PopBarrier()) return false;
        ValueId high = PopValue();
        ValueId low = high == kNoValue ? kNoValue : PopValue();
        ValueId array = low == kNoValue ? kNoValue : PopValue();
        if (array == kNoValue) return false;
        if (!PushValue(operations_.Range(array, low, high))) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kShiftAmount: {
        if (scanner_.token() != tok::kCloseBracket) return diagnostics_.Raise(msg::SubscriptSyntax);
        scanner_.NextToken();
        if (!PopBarrier()) return false;
        ValueId amount = PopValue();
        ValueId array = amount == kNoValue ? kNoValue : PopValue();
        if (array == kNoValue) return false;
        if (!PushValue(operations_.Shift(array, amount, words_[1] == 2))) return false;
        state = kExprAfterOperand;
        continue;
      }

      case kSubscriptMissing:
        return diagnostics_.Raise(msg::SubscriptSyntax);

      default:
        return diagnostics_.Raise(msg::InternalErrorFSe1);
    }
  }
}

// ---- Statements by first token ----

// RETURN with its value: the function's levels close and the value goes to the caller's expression.
bool Machine::ReturnValue(ValueId value, State* next) {
  if (!ExpectEndOfLine()) {
    store_.FreeIfIntermediate(value);
    return false;
  }
  if (!store_.desc(value).defined()) {
    store_.FreeIfIntermediate(value);
    return diagnostics_.Raise(msg::UnableRETURNUndefinedValue);
  }
  // The result is a value, not a variable: a named value is copied into a new intermediate first. (Only
  // locals would need it for the purge, but a global handed back as itself would change under the caller's
  // expression when a later call assigns it.)
  if (store_.desc(value).named()) {
    value = store_.MoveOrCopyValue(value, kNoValue);
    if (value == kNoValue) return false;
  }
  if (!CloseFunctionLevel() && !CloseUpTo(block::kFunc, true)) {
    store_.FreeIfIntermediate(value);
    return false;
  }
  if (diagnostics_.ErrorPending()) {
    store_.FreeIfIntermediate(value);
    return false;
  }
  if (!PushValue(value)) return false;
  Succeed(next);
  return true;
}

// ---- The compiled form ----
//
// A loop of simple statements spends most of its time fetching lines and replaying tokens. The source's compiled
// form (compiled_source.h) has one instruction per line, linked to the instruction the run goes on at, and the
// dispatch loop below runs them one after the other without the scanner, doing exactly what the statement loop and
// the statement would do: the same block records and flags, the same attention word before every polled
// statement, skipped lines passed by their links as the skipping walk passes them. The first instruction that
// needs the general way (or that may have to report something) ends the run: the scanner is then placed on that
// line's first token and the statement loop goes on with it. Nothing here raises an error but a fault of NEXT,
// which the general way's own StepFor reports; a statement that would is left to the general way, with nothing
// changed.

void Machine::PlaceScanner(CachedLine& line) { scanner_.PlaceAt(line); }

Instruction* Machine::CaseSkipTarget(CompiledSource& code, Instruction& from) {
  if (from.case_skip == 0) {
    // A line on the way that is not in the line cache yet is asked for again next time, a few times.
    from.case_skip = ++from.case_skip_tries < 8 ? 0 : -1;
    bool else_seen = false;
    Instruction* in = &from;
    // Every instruction on the way is one the skipping run stops at: CASE lines of its own, and an END SELECT;
    // anything else (a block opened or closed) leaves the way to the dispatch loop.
    for (int lines = 0; lines < 4096; ++lines) {
      if (in->op == Op::kPending) break;
      if (in->op == Op::kCase || in->op == Op::kCaseElse) {
        if (else_seen) {
          from.case_skip = -1;
          break;
        }
        else_seen = in->op == Op::kCaseElse;
      } else if (in->op == Op::kEnd && in != &from && in->line->tokens[1].token == block::kSelect) {
        from.case_skip = 1;
        from.case_skip_else = else_seen;
        from.case_end = in;
        break;
      } else {
        from.case_skip = -1;
        break;
      }
      Instruction* next = code.After(*in, in->next_line, true);
      if (next == nullptr) break;
      in = next;
    }
  }
  return from.case_skip > 0 ? from.case_end : nullptr;
}

// A SELECT whose branch was taken, at a CASE line that keeps it skipping: goes on at its END SELECT at once, as
// passing each of the CASE lines on the way would (they only keep the block skipping and a CASE ELSE marks it
// seen); the lines between them are skipped lines. Neither CASE lines of a SELECT nor skipped lines are polled.
// Returns the END SELECT, or null when the lines on the way are not all of that kind.
Instruction* Machine::PassCases(CompiledSource& code, Instruction& in, Block& select) {
  if (in.case_skip < 0) return nullptr;
  Instruction* end = in.case_skip > 0 ? in.case_end : CaseSkipTarget(code, in);
  if (end != nullptr && in.case_skip_else) select.flags |= block::kElseSeen;
  return end;
}

// FOR name = start TO limit [STEP step], not skipping: as the general way's FOR states do it, or false with nothing
// changed.
bool Machine::RunFor(Instruction& in, const QuickScope& scope) {
  CachedLine& line = *in.line;
  if (static_cast<int>(blocks_.size()) >= limits_.blocks ||
      static_cast<int>(operands_.size()) + 3 + kCompiledHeadroom > limits_.operands)
    return false;
  const ValueId variable = ScopeVariable(line, 1, scope);
  if (variable == kNoValue) return false;
  {
    const ValueDesc& t = store_.desc(variable);
    if (!t.named() || t.type == ValueType::Procedure || (t.defined() && !IsDataType(t.type))) return false;
  }
  // The general way assigns the variable before it computes the limit and the step.
  for (std::uint16_t token : in.for_names) {
    if (ScopeVariable(line, token, scope) == variable) return false;
  }
  const QuickExpression& start = line.expressions[static_cast<std::size_t>(in.index)];
  const QuickExpression& limit = line.expressions[static_cast<std::size_t>(in.limit)];
  const QuickExpression* step = in.step >= 0 ? &line.expressions[static_cast<std::size_t>(in.step)] : nullptr;
  // The limit and the step take a slot each; with little room left the general way meets the limit itself.
  if (store_.free_slots() <= start.room + limit.room + (step != nullptr ? step->room : 0) + 4) return false;
  ScalarNumber first;
  ScalarNumber last;
  ScalarNumber by = ScalarNumber::Integer(1);
  if (!EvaluateQuick(start, line, scope, &first) || !EvaluateQuick(limit, line, scope, &last) ||
      (step != nullptr && !EvaluateQuick(*step, line, scope, &by)))
    return false;
  // The assignment, as a quick assignment makes it: a variable that held a real keeps its own format.
  {
    const ValueDesc& t = store_.desc(variable);
    const bool keep_format = t.defined() && IsRealType(t.type);
    store_.SetNumber(variable, first.integer, first.i, first.d);
    if (!keep_format) store_.set_format_ref(variable, 0);
  }
  const ValueId limit_value = NewQuickValue(limit, line, scope, last);
  const ValueId step_value = step != nullptr ? NewQuickValue(*step, line, scope, by) : store_.NewInteger(1);
  if (limit_value == kNoValue || step_value == kNoValue) return diagnostics_.Raise(msg::InternalErrorFSu2);
  if (!(store_.type(variable) == ValueType::Integer && store_.type(limit_value) == ValueType::Integer &&
        store_.type(step_value) == ValueType::Integer)) {
    store_.ConvertToDouble(variable);
    store_.ConvertToDouble(limit_value);
    store_.ConvertToDouble(step_value);
  }
  operands_.push_back(variable);
  operands_.push_back(limit_value);
  operands_.push_back(step_value);
  OpenBlock(block::kFor, block::kComplete, in.next_line);  // room: checked above
  bool pass = false;
  ForTest(&pass);
  if (!pass) top_block().flags |= block::kSkipping;
  SyncSkip();
  return true;
}

// SELECT CASE value, not skipping: the block keeps a copy of the value in the operand below its mark, as the
// general way's SELECT keeps it (a variable's value copied with its format, an element with its array's).
[[gnu::always_inline]] inline bool Machine::RunSelect(CompiledSource& code, Instruction& in, const QuickScope& scope) {
  if (static_cast<int>(blocks_.size()) >= limits_.blocks ||
      static_cast<int>(operands_.size()) + 1 + kCompiledHeadroom > limits_.operands || !store_.HasFreeSlot())
    return false;
  CachedLine& line = *in.line;
  const QuickExpression* number_form = in.index >= 0 ? &line.expressions[static_cast<std::size_t>(in.index)] : nullptr;
  const QuickText* text = in.text >= 0 ? &line.texts[static_cast<std::size_t>(in.text)] : nullptr;
  ScalarNumber number;
  std::string_view value;
  std::uint16_t format = 0;
  bool is_text = false;
  if (number_form != nullptr && number_form->steps.size() == 1 && number_form->steps[0].kind == QuickStep::kName) {
    // A lone name, the most common value: its variable read at once, a number or a text, copied with its format.
    if (store_.free_slots() <= number_form->room) return false;
    const ValueId variable = ScopeVariable(line, number_form->steps[0].token, scope);
    if (variable == kNoValue) return false;
    const ValueDesc& d = store_.desc(variable);
    if (!d.defined() || d.is_array()) return false;
    if (d.type == ValueType::Alpha) {
      is_text = true;
      value = store_.Text(variable);
    } else if (IsRealType(d.type)) {
      number = ScalarOf(d);
    } else {
      return false;
    }
    format = store_.format_ref(variable);
  } else if (text != nullptr && (number_form == nullptr || QuickTextIsText(*text, line, scope))) {
    if (!QuickTextValue(*text, line, scope, quick_text_, &value)) return false;
    is_text = true;
    format = QuickTextFormat(*text, line, scope);
  } else if (number_form == nullptr || !EvaluateQuick(*number_form, line, scope, &number)) {
    return false;
  }
  // The next statement must be a CASE or the END: the general way reports anything else at this line.
  const Instruction* following = code.After(in, in.next_line, false);
  if (following == nullptr || (following->first_token != tok::kCase && following->first_token != tok::kEnd))
    return false;
  // A slot is free: checked above.
  const ValueId held =
      is_text ? store_.NewAlpha(value) : NewScalarValue(store_, number);
  if (held == kNoValue) {
    PlaceScanner(line);  // no memory for the text: reported at this line
    return false;
  }
  if (format != 0) store_.set_format_ref(held, format);
  operands_.push_back(held);
  PushBlock(block::kSelect, block::kComplete | block::kSkipping, in.start);  // room: checked above
  return true;
}

// CASE tests and CASE ELSE: as the general way's StatementCase and its test states do them.
[[gnu::always_inline]] inline bool Machine::RunCase(CompiledSource& code, Instruction& in, const QuickScope& scope,
                                                    Instruction*& next) {
  if (blocks_.empty() || top_block().kind != block::kSelect) return false;
  Block& b = top_block();
  if (!(b.flags & block::kOpenedSkipping) && (b.flags & block::kElseSeen)) return false;
  if (in.op == Op::kCaseElse) b.flags |= block::kElseSeen;
  if (b.flags & block::kTaken) {
    // A branch was taken: skipping to END SELECT, at once when only CASE lines are on the way.
    b.flags |= block::kSkipping;
    skip_ = true;
    next = PassCases(code, in, b);
    if (next == nullptr) next = SkipOf(code, in);
    return true;
  }
  if (in.op == Op::kCaseElse) {
    b.flags |= block::kTaken;
    b.flags &= ~block::kSkipping;
    skip_ = false;
    return true;
  }
  const OperandEntry select = operands_[b.operand_mark - 1];
  if (select <= 0) return false;
  const auto id = static_cast<ValueId>(select);
  const ValueDesc& d = store_.desc(id);
  if (!d.defined() || d.is_array()) return false;
  const CachedLine& line = *in.line;
  const QuickCaseList& list = line.case_lists[static_cast<std::size_t>(in.index)];
  bool passed = false;
  if (d.type == ValueType::Integer && list.intervals) {
    // The general way holds each constant in a slot of its own: close to the end of the space only it can tell.
    if (store_.free_slots() <= list.room) return false;
    passed = PassesIntervals(list, d.payload.integer);
  } else if (IsRealType(d.type)) {
    if (!EvaluateQuickCase(list, line, scope, ScalarOf(d), &passed)) return false;
  } else if (d.type == ValueType::Alpha) {
    // A number against a text, and every other mixed comparison, is the general way's to report.
    if (!EvaluateQuickTextCase(list, line, scope, store_.Text(id), quick_text_, &passed))
      return false;
  } else {
    return false;
  }
  TakeBranch(passed);
  if (!passed) next = SkipOf(code, in);
  return true;
}

// Runs one instruction as its statement would, or returns false with nothing changed. A block it opens is
// complete at once (the statement loop marks the top block complete after every statement; every block below
// the top one already is).
inline bool Machine::RunInstruction(CompiledSource& code, Instruction& in, Instruction*& next, std::int32_t& polled) {
  CachedLine& line = *in.line;
  const bool skipping = skip_;
  const std::uint8_t skipped_flags = block::kComplete | block::kSkipping | block::kTaken | block::kOpenedSkipping;
  const auto room = [this] { return static_cast<int>(blocks_.size()) < limits_.blocks; };
again:
  if (skipping && in.opens_block) {
    // Inside a skipped region only the kind of block counts; a FOR and a SELECT keep their operands below it.
    if (!room()) return false;
    switch (in.first_token) {
      case tok::kFor:
        if (static_cast<int>(operands_.size()) + 3 > limits_.operands) return false;
        for (int i = 0; i < 3; ++i) operands_.push_back(kEmptyArgument);
        PushBlock(block::kFor, skipped_flags, in.next_line);
        break;
      case tok::kSelect:
        if (static_cast<int>(operands_.size()) >= limits_.operands) return false;
        operands_.push_back(kEmptyArgument);
        PushBlock(block::kSelect, skipped_flags, in.start);
        break;
      default:
        PushBlock(in.first_token, skipped_flags, in.start);
        break;
    }
    next = SkipOf(code, in);
    return true;
  }
  // The names of the line, resolved once for every generation of the store's names.
  if (in.names && !NamesHold(in, store_)) CompiledSource::ResolveNames(in, store_);
  compiled_scope_.ids = in.ids.data();
  const QuickScope& scope = compiled_scope_;
  switch (in.op) {
    case Op::kPending:
      if (!line.complete) return false;
      code.Complete(in);
      if (in.op == Op::kPending) return false;
      goto again;

    case Op::kGeneral:
    case Op::kBlank:
    case Op::kReturn:
      return false;

    case Op::kUpdate: {
      // The variable read and written where it is, when the name is its own record holding a number and both
      // names are the same record; anything else as any assignment.
      if (skipping) return false;
      const QuickExpression& e = line.expressions[static_cast<std::size_t>(in.index)];
      const QuickOp& operation = e.code[1];
      const ValueId own = in.ids[0];
      if (own != kNoValue && in.ids[e.code[0].token] == own && store_.free_slots() > e.room) {
        ValueDesc& t = store_.desc(own);
        constexpr std::uint8_t kHeld = flag::kNamed | flag::kDefined;
        if ((t.flags & (kHeld | flag::kArray)) == kHeld && IsRealType(t.type)) {
          ScalarNumber a = ScalarOf(t);
          ScalarNumber b = operation.constant;
          if ((operation.kind == QuickOp::kAdd + 1 || operation.kind == QuickOp::kSubtract + 1 ||
               ReadScalar(line, operation.token, scope, &b)) &&
              (operation.kind <= QuickOp::kAdd + 2 ? ApplyBinary(op::kAdd, a, b) : ApplyBinary(op::kSubtract, a, b))) {
            t.type = a.integer ? ValueType::Integer : ValueType::Real;
            if (a.integer) {
              t.payload.integer = a.i;
            } else {
              t.payload.real = a.d;
            }
            return true;
          }
        }
      }
      if (AssignQuick(e, line, 0, scope)) return true;
      return in.text >= 0 && scope.string_builtins &&
             AssignQuickText(line.texts[static_cast<std::size_t>(in.text)], line, scope, quick_text_);
    }

    case Op::kAssign: {
      if (skipping) return false;
      const QuickExpression& e = line.expressions[static_cast<std::size_t>(in.index)];
      if (e.value_expression >= 0 ? AssignElementQuick(e, line, 0, scope) : AssignQuick(e, line, 0, scope)) return true;
      // The same line read as a text (its names or elements hold texts).
      return in.text >= 0 && scope.string_builtins &&
             AssignQuickText(line.texts[static_cast<std::size_t>(in.text)], line, scope, quick_text_);
    }

    case Op::kAssignText:
      return !skipping && scope.string_builtins &&
             AssignQuickText(line.texts[static_cast<std::size_t>(in.index)], line, scope, quick_text_);

    case Op::kIf:
    case Op::kWhile: {
      if (!room()) return false;
      ScalarNumber value;
      if (!EvaluateQuickInline(line.expressions[static_cast<std::size_t>(in.index)], line, scope, &value)) return false;
      // The block as opening it and taking its branch (IF) or skipping its body (WHILE) would leave it.
      const bool truth = value.value() != 0;
      const bool is_if = in.op == Op::kIf;
      PushBlock(is_if ? block::kIf : block::kWhile,
                block::kComplete | (truth ? (is_if ? block::kTaken : 0) : block::kSkipping), in.start);
      if (!truth) next = SkipOf(code, in);
      return true;
    }

    case Op::kFor:
      if (skipping || !RunFor(in, scope)) return false;
      if (skip_) next = SkipOf(code, in);
      return true;

    case Op::kLoop:
      if (!room()) return false;
      PushBlock(block::kLoop, block::kComplete, in.start);
      return true;

    case Op::kSelect:
      if (!RunSelect(code, in, scope)) return false;
      next = FollowOf(code, in, true);  // the first CASE line
      return true;

    case Op::kElse:
    case Op::kElseIf: {
      if (blocks_.empty() || top_block().kind != block::kIf) return false;
      Block& b = top_block();
      if (!(b.flags & block::kOpenedSkipping) && (b.flags & block::kElseSeen)) return false;
      if (b.flags & block::kTaken) {
        // A branch was taken: skipping to END IF.
        if (in.op == Op::kElse) b.flags |= block::kElseSeen;
        b.flags |= block::kSkipping;
        skip_ = true;
        next = SkipOf(code, in);
      } else if (in.op == Op::kElse) {
        b.flags &= ~block::kSkipping;
        b.flags |= block::kElseSeen | block::kTaken;
        skip_ = false;
      } else {
        ScalarNumber value;
        if (!EvaluateQuickInline(line.expressions[static_cast<std::size_t>(in.index)], line, scope, &value)) return false;
        // As clearing the block's skipping and taking the branch leave it.
        if (value.value() != 0) {
          b.flags = static_cast<std::uint8_t>((b.flags & ~block::kSkipping) | block::kTaken);
          skip_ = false;
        } else {
          b.flags |= block::kSkipping;
          skip_ = true;
          next = SkipOf(code, in);
        }
      }
      return true;
    }

    case Op::kEnd: {
      if (blocks_.empty()) return false;
      Block& b = top_block();
      if (b.kind != in.end_kind) return false;
      // A loop that is run goes back to its first line.
      const bool loops = (b.kind == block::kWhile || b.kind == block::kLoop) && !skipping;
      if (loops) {
        Instruction* again = LoopAgain(code, in, b, polled);
        if (again != nullptr || off_code_ != nullptr) {
          ++polled;  // the loop's first line
          next = again;
          return true;
        }
      }
      const std::uint32_t start = b.start;
      if (b.kind != block::kSelect && operands_.size() <= b.operand_mark && operators_.size() <= b.operator_mark &&
          syntax_.size() <= b.syntax_mark) {
        // Most blocks close with nothing of theirs left on the stacks (CloseTopBlock's own first case).
        blocks_.pop_back();
      } else if (b.kind == block::kSelect && operands_.size() == b.operand_mark &&
                 operators_.size() <= b.operator_mark && syntax_.size() <= b.syntax_mark) {
        // END SELECT with the value alone above the block's stacks: freed as CloseTopBlock frees it.
        const OperandEntry held = operands_.back();
        operands_.pop_back();
        if (held > 0) store_.FreeIfIntermediate(static_cast<ValueId>(held));
        blocks_.pop_back();
      } else {
        CloseTopBlock();
      }
      SyncSkip();
      if (loops) {
        next = JumpOf(code, in, start);
      } else if (skip_) {
        next = SkipOf(code, in);
      }
      return true;
    }

    case Op::kNext: {
      if (blocks_.empty() || top_block().kind != block::kFor) return false;
      if (skipping) {
        CloseTopBlock();
        if (skip_) next = SkipOf(code, in);
        return true;
      }
      Block& b = top_block();
      const std::uint32_t start = b.start;
      const auto variable = static_cast<ValueId>(operands_[b.operand_mark - 3]);
      if (in.next_named && ScopeVariable(line, 1, scope) != variable) return false;
      bool loops = false;
      if (!faults_.armed() && StepIntegerFor(b, &loops)) {
        if (loops) next = JumpOf(code, in, start);
        return true;
      }
      const ValueDesc& d = store_.desc(variable);
      if (!d.defined() || d.is_array() || !IsRealType(d.type)) return false;
      // A fault of the step is reported with the whole statement read, as the general way reads it.
      if (faults_.armed()) {
        PlaceScanner(line);
        scanner_.JumpToToken(static_cast<std::uint16_t>(line.tokens.size() - 1));
      }
      const std::size_t depth = blocks_.size();
      if (!StepFor()) return false;
      // Still open: the loop goes on at the line after FOR.
      if (blocks_.size() == depth) next = JumpOf(code, in, start);
      return true;
    }

    case Op::kCaseElse:
    case Op::kCase:
      return RunCase(code, in, scope, next);

    case Op::kLocal:
      return !skipping && RunLocal(in);
  }
  __builtin_unreachable();
}

Machine::CompiledRun Machine::RunCompiled() {
  CachedLine* line = scanner_.cached_line();
  if (line == nullptr || scanner_.token_index() != 0) return CompiledRun::kStartHere;
  LineCursor& cursor = frames_.back().cursor;
  Source* source = cursor.source;
  // Only a frame that reads the whole text shares the cache.
  if (source == nullptr || source->encrypted() || cursor.length < source->text().size()) return CompiledRun::kStartHere;
  // Close to a stack's limit only the general way's own entries can tell where it overflows (an expression's
  // operands, operators and rules): the compiled form runs only with room for any expression it takes.
  if (static_cast<int>(operands_.size()) + kCompiledHeadroom > limits_.operands ||
      static_cast<int>(operators_.size()) + kCompiledHeadroom > limits_.operators ||
      static_cast<int>(syntax_.size()) + kCompiledHeadroom > limits_.syntax)
    return CompiledRun::kStartHere;
  CompiledSource& code = source->compiled();
  Instruction* in = code.Of(*line);
  if (in == nullptr || in->owner != &code || (in->op <= Op::kGeneral && !(skip_ && in->opens_block)))
    return CompiledRun::kStartHere;
  return faults_on_ ? RunCompiledFrom<true>(code, in) : RunCompiledFrom<false>(code, in);
}

// RETURN with a quick value, as the general way's RETURN runs it: the value becomes a new intermediate, the blocks
// above the FUNC's level and the level itself close, the caller's line is read again and the value goes to the
// caller's expression. Everything the general way could report (no slot left, a stack near its limit, a level
// that is not a plain FUNC's) sends the line to the general way before anything changes.
bool Machine::RunReturn(Instruction& in) {
  const std::size_t level = skip_ || !store_.HasFreeSlot() ? 0 : FunctionLevelToClose();
  if (level == 0) return false;
  CachedLine& line = *in.line;
  const QuickExpression& quick = line.expressions[static_cast<std::size_t>(in.index)];
  if (!RoomForQuick(1, quick)) return false;
  if (in.names && !NamesHold(in, store_)) CompiledSource::ResolveNames(in, store_);
  compiled_scope_.ids = in.ids.data();
  const QuickScope& scope = compiled_scope_;
  ScalarNumber result;
  if (!EvaluateQuick(quick, line, scope, &result)) return false;
  const ValueId value = NewQuickValue(quick, line, scope, result);  // a slot is free: checked above
  CloseFunctionLevelAt(level);
  if (diagnostics_.ErrorPending()) {
    store_.FreeIfIntermediate(value);
    return true;  // the run fails at the statement loop's check, as the general way's does
  }
  if (!PushValue(value)) return true;
  Succeed(&returned_state_);
  return true;
}

Instruction* Machine::LandAt(CompiledSource& code, Instruction& in, std::uint32_t line, bool skipping) {
  if (Instruction* next = code.After(in, line, skipping)) return next;
  LineCursor& cursor = frames_.back().cursor;
  cursor.line_start = in.start;
  cursor.next_line = line;
  off_code_ = &in;
  return nullptr;
}

// END WHILE or END LOOP, run, going back to a compiled WHILE or LOOP whose statement would not be attended to
// (no poll due, no step, no breakpoints, no armed faults): the loop's first line runs at once on the block as it
// stands. Closing the block and opening it again would leave it as it is (nothing of theirs above its marks, the
// same line, complete), so only a failed WHILE test changes it, to skipping. Returns the instruction after the
// first line (null with off_code_ set when it is not in the cache); null with nothing changed when the loop must
// go round the general way (the block closed, its first line reached as any other).
Instruction* Machine::LoopAgain(CompiledSource& code, Instruction& end, Block& b, std::int32_t polled) {
  if (faults_on_ || polled + 1 >= attention_.load(std::memory_order_relaxed) || b.flags != block::kComplete ||
      operands_.size() != b.operand_mark || operators_.size() != b.operator_mark || syntax_.size() != b.syntax_mark)
    return nullptr;
  Instruction* head = end.jump_to == b.start ? end.jump : nullptr;
  if (head == nullptr) return nullptr;
  if (head->op == Op::kLoop) return FollowOf(code, *head, false);
  if (head->op != Op::kWhile) return nullptr;
  if (head->names && !NamesHold(*head, store_)) CompiledSource::ResolveNames(*head, store_);
  compiled_scope_.ids = head->ids.data();
  CachedLine& line = *head->line;
  ScalarNumber value;
  if (!EvaluateQuickInline(line.expressions[static_cast<std::size_t>(head->index)], line, compiled_scope_, &value))
    return nullptr;
  if (value.value() != 0) return FollowOf(code, *head, false);
  b.flags |= block::kSkipping;
  skip_ = true;
  return SkipOf(code, *head);
}

Instruction* Machine::SkipSlowly(CompiledSource& code, Instruction& in) {
  if (in.skip_state == 0) code.WorkOutSkip(in);
  if (in.skip_state > 0 && SkipRoom(in)) return in.skip_to;
  // Close to a limit, the skipping walk opens the region's blocks one by one, where it meets it.
  return FollowOf(code, in, true);
}

// The dispatch loop, with math faults armed for every statement (_FPError 1) or never. Each instruction hands over
// the next one; the frame's cursor and the scanner are placed on a line only where something can look at them:
// when the run leaves the compiled form (a line it does not take, an error, a pause, a RETURN) and before the
// attention is attended to. The polled statements are counted apart (`polled`) and taken off the attention word
// where the run attends or leaves: a Stop from another thread empties the word, which the next polled statement
// sees.
template <bool kArmed>
Machine::CompiledRun Machine::RunCompiledFrom(CompiledSource& code, Instruction* in) {
  LineCursor& cursor = frames_.back().cursor;
  bool moved = false;
  std::int32_t polled = 0;
  const auto settle = [&] {
    if (polled != 0) attention_.store(attention_.load(std::memory_order_relaxed) - polled, std::memory_order_relaxed);
    polled = 0;
  };
  const auto place_cursor = [&] {
    cursor.line_start = in->start;
    cursor.next_line = in->next_line;
  };
  off_code_ = nullptr;
  for (;;) {
    // The statement loop's work before this statement is done.
    Instruction* next = in->follow;
    if (!RunInstruction(code, *in, next, polled)) {
      settle();
      if (diagnostics_.ErrorPending()) {  // a fault reported by NEXT
        if (moved) place_cursor();
        return CompiledRun::kFailed;
      }
      // RETURN ends the run in the caller's expression (RunInstruction leaves it alone).
      if (in->op == Op::kReturn && !kArmed) {
        if (moved) place_cursor();
        if (RunReturn(*in)) return CompiledRun::kReturned;
      }
      if (moved) {
        PlaceScanner(*in->line);
        words_[0] = words_[1] = words_[2] = 0;
      }
      return CompiledRun::kStartHere;
    }
    // An armed assignment reports a fault at its end, as the general way's does.
    if (kArmed && (in->op == Op::kAssign || in->op == Op::kUpdate || in->op == Op::kAssignText) && faults_.armed() &&
        !faults_.CheckFloatFlags()) {
      settle();
      return CompiledRun::kFailed;
    }
    // The next statement, as the statement loop finds it: blank lines passed, skipped lines passed over.
    if (next == nullptr) [[unlikely]] {
      if (off_code_ == nullptr) next = LandAt(code, *in, in->next_line, false);
      if (next == nullptr) {
        settle();
        scanner_.NextStatementAfter(*off_code_->line);
        return CompiledRun::kStatementLoop;
      }
    }
    moved = true;
    in = next;
    if (!skip_ && (in->exempt_in == 0 || blocks_.empty() || blocks_.back().kind != in->exempt_in) &&
        ++polled >= attention_.load(std::memory_order_relaxed)) {
      settle();
      PlaceScanner(*in->line);
      const Attention attention = Attend();
      if (attention == Attention::kStopped) return CompiledRun::kFailed;
      if (attention == Attention::kPause) return CompiledRun::kPaused;
    }
    // With _FPError 1 every statement is armed with clean flags, as the statement loop arms each statement, and
    // the scanner stands on it, so that a fault names it.
    if (kArmed) {
      PlaceScanner(*in->line);
      faults_.set_armed(true);
      MathFaults::ClearFlags();
    }
  }
}

bool Machine::StartStatement(State* next) {
  int t = scanner_.token();
  if (t == tok::kName) {
    scanner_.LookupToken(true);
    if (diagnostics_.ErrorPending()) return false;
    t = scanner_.token();
  }
  const bool skipping = skip_;
  const std::uint8_t skipped_flags = block::kSkipping | block::kTaken | block::kOpenedSkipping;
  LineCursor& cursor = frames_.back().cursor;

  switch (t) {
    case tok::kFunction:
      return diagnostics_.Raise(msg::FunctionsOnlyUsedExpression);

    case tok::kProcedure:
    case tok::kSetProc: {
      ValueId user = scanner_.symbol();
      words_[0] = static_cast<std::int32_t>(operands_.size());
      words_[1] = user != kNoValue ? user : scanner_.builtin_number();
      words_[2] = user != kNoValue ? 0 : t;
      if (!PushOperand(kListMarker)) return false;
      if (!PushBarrier()) return false;
      scanner_.NextToken();
      if (t == tok::kSetProc) {
        if (scanner_.token() == tok::kOpenParen) {
          scanner_.NextToken();
          if (scanner_.token() == tok::kName) scanner_.LookupToken(false);
          if ((scanner_.token() == tok::kProcedure || scanner_.token() == tok::kFunction) &&
              scanner_.symbol() != kNoValue) {
            if (!PushOperand(scanner_.symbol())) return false;
            scanner_.NextToken();
            *next = kSetProcArgument;
            return true;
          }
          if (!CallRule(kExprStart, kSetProcArgument, kSetProcMissing)) return false;
          *next = kExprStart;
          return true;
        }
        if (!PushOperand(kEmptyArgument)) return false;
        *next = kCallArgsDone;
        return true;
      }
      if (scanner_.token() == tok::kOpenParen) {
        scanner_.NextToken();
        if (!CallRule(kArgsStart, kCallArgsDone, kCallArgsDone)) return false;
        *next = kArgsStart;
        return true;
      }
      if (scanner_.token() != tok::kEndOfLine) return diagnostics_.Raise(msg::ExpectingParameterListEndLine);
      *next = kCallArgsDone;
      return true;
    }

    case tok::kIf:
      if (skipping) {
        if (!OpenBlock(block::kIf, skipped_flags, cursor.line_start)) return false;
        scanner_.SkipRestOfLine();
        *next = kStatementEnd;
        return true;
      }
      if (!OpenBlock(block::kIf, 0, cursor.line_start)) return false;
      scanner_.NextToken();
      if (!CallRule(kExprStart, kIfCondition, kExpressionRequired)) return false;
      *next = kExprStart;
      return true;

    case tok::kElseIf:
    case tok::kElse: {
      if (blocks_.empty() || top_block().kind != block::kIf)
        return diagnostics_.Raise(t == tok::kElse ? msg::ELSEOnlyUsedIFStatement : msg::ELSEIFOnlyUsedIFStatement);
      Block& b = top_block();
      if (!(b.flags & block::kOpenedSkipping) && (b.flags & block::kElseSeen))
        return diagnostics_.Raise(msg::ExpectingS, "END IF");
      if (b.flags & block::kTaken) {
        if (t == tok::kElse) b.flags |= block::kElseSeen;
        b.flags |= block::kSkipping;
        SyncSkip();
        scanner_.SkipRestOfLine();
        *next = kStatementEnd;
        return true;
      }
      b.flags &= ~block::kSkipping;
      SyncSkip();
      scanner_.NextToken();
      if (t == tok::kElse) {
        b.flags |= block::kElseSeen | block::kTaken;
        *next = kStatementEnd;
        return true;
      }
      if (!CallRule(kExprStart, kIfCondition, kExpressionRequired)) return false;
      *next = kExprStart;
      return true;
    }

    case tok::kWhile:
      if (!OpenBlock(block::kWhile, skipping ? skipped_flags : 0, cursor.line_start)) return false;
      if (skipping) {
        scanner_.SkipRestOfLine();
        *next = kStatementEnd;
        return true;
      }
      scanner_.NextToken();
      if (!CallRule(kExprStart, kWhileCondition, kExpressionRequired)) return false;
      *next = kExprStart;
      return true;

    case tok::kLoop:
      if (!OpenBlock(block::kLoop, skipping ? skipped_flags : 0, cursor.line_start)) return false;
      if (skipping) scanner_.SkipRestOfLine(); else scanner_.NextToken();
      *next = kStatementEnd;
      return true;

    case tok::kFor: {
      for (int i = 0; i < 3; ++i) {
        if (!PushOperand(kEmptyArgument)) return false;
      }
      if (!OpenBlock(block::kFor, skipping ? skipped_flags : 0, cursor.next_line)) {
        operands_.resize(operands_.size() - 3);
        return false;
      }
      if (skipping) {
        scanner_.SkipRestOfLine();
        *next = kStatementEnd;
        return true;
      }
      scanner_.NextToken();
      if (scanner_.token() != tok::kName) return diagnostics_.Raise(msg::SyntaxFor);
      ValueId variable = kNoValue;
      if (!ParseVariable(&variable)) return false;
      operands_.set(top_block().operand_mark - 3, variable);
      if (scanner_.token() != tok::kEqual) return diagnostics_.Raise(msg::SyntaxFor);
      scanner_.NextToken();
      if (!CallRule(kExprStart, kForStart, kForMissing)) return false;
      *next = kExprStart;
      return true;
    }

    case tok::kNext:
      return StatementNext(next);

    case tok::kSelect: {
      if (!PushOperand(kEmptyArgument)) return false;
      if (!OpenBlock(block::kSelect, skipping ? skipped_flags : 0, cursor.line_start)) {
        operands_.pop_back();
        return false;
      }
      if (skipping) {
        scanner_.SkipRestOfLine();
        *next = kStatementEnd;
        return true;
      }
      scanner_.NextToken();
      if (scanner_.token() != tok::kCase) return diagnostics_.Raise(msg::SyntaxSelect);
      scanner_.NextToken();
      if (!CallRule(kExprStart, kSelectValue, kSelectMissing)) return false;
      *next = kExprStart;
      return true;
    }

    case tok::kCase:
      return StatementCase(next);

    case tok::kEnd:
    case tok::kEndOfSource:
      return StatementEnd(next);

    case tok::kExit:
      return StatementExit(next);

    case tok::kFunc:
    case tok::kProc: {
      if (skipping) {
        if (!OpenBlock(static_cast<std::uint8_t>(t), skipped_flags | block::kDefinition, cursor.line_start)) return false;
        scanner_.SkipRestOfLine();
        *next = kStatementEnd;
        return true;
      }
      std::uint32_t line_start = cursor.line_start;
      ValueId descriptor = kNoValue;
      if (!DeclareProcedure(t == tok::kFunc, &descriptor)) return false;
      if (!OpenBlock(static_cast<std::uint8_t>(t), block::kSkipping | block::kDefinition, line_start)) return false;
      top_block().procedure = descriptor;
      *next = kStatementEnd;
      return true;
    }

    case tok::kReturn:
      scanner_.NextToken();
      if (!CallRule(kExprStart, kReturnValue, kExpressionRequired)) return false;
      *next = kExprStart;
      return true;

    case tok::kStop:
      scanner_.NextToken();
      if (scanner_.token() == tok::kUsing) {
        scanner_.NextToken();
        if (!CallRule(kExprStart, kStopMessage, kExpressionRequired)) return false;
        *next = kExprStart;
        return true;
      }
      if (!ExpectEndOfLine()) return false;
      if (instant_) {
        if (!stop_warned_) diagnostics_.Warn(msg::STOPIgnoredInstantMode);
        stop_warned_ = true;
      } else {
        set_stop_requested(true);
      }
      *next = kStatementEnd;
      return true;

    case tok::kClear:
    case tok::kLocal:
    case tok::kExport:
      if (!StatementNames(t)) return false;
      *next = kStatementEnd;
      return true;

    case tok::kExternal:
      scanner_.NextToken();
      words_[0] = static_cast<std::int32_t>(operands_.size());
      if (!PushOperand(kListMarker)) return false;
      *next = kExternalStep;
      return true;

    case tok::kBeep:
    case tok::kLflush:
    case tok::kIdle:
    case tok::kRandomize:
    case tok::kReset:
    case tok::kShell:
    case tok::kInput:
    case tok::kExecute:
    case tok::kRun: {
      words_[0] = t;
      words_[1] = static_cast<std::int32_t>(operands_.size());
      words_[2] = 0;
      if (!PushOperand(kListMarker)) return false;
      scanner_.NextToken();
      if (t == tok::kBeep || t == tok::kLflush) {
        *next = kProcListDone;
        return true;
      }
      if (!CallRule(kExprStart, kProcListItem, kProcListFirstMissing)) return false;
      *next = kExprStart;
      return true;
    }

    case tok::kPrint:
    case tok::kRowprint:
    case tok::kLprint:
    case tok::kLrowprint: {
      words_[0] = t;
      words_[1] = static_cast<std::int32_t>(operands_.size());
      if (!PushOperand(kListMarker)) return false;
      // The header: Log number and Form number (0 when not given) and the USING flag.
      for (int i = 0; i < 3; ++i) {
        if (!PushValue(store_.NewInteger(0))) return false;
      }
      scanner_.NextToken();
      if (scanner_.token() == tok::kHash) {
        scanner_.NextToken();
        if (!CallRule(kExprStart, kPrintLog, kPrintLogMissing)) return false;
        *next = kExprStart;
        return true;
      }
      if (scanner_.token() == tok::kUsing) {
        scanner_.NextToken();
        if (!CallRule(kExprStart, kPrintUsing, kPrintUsingMissing)) return false;
        *next = kExprStart;
        return true;
      }
      words_[2] = -1;
      *next = kPrintItem;
      return true;
    }

    case tok::kName: {
      ValueId target = kNoValue;
      if (!ParseVariable(&target)) return false;
      if (!PushValue(target)) return false;
      if (scanner_.token() == tok::kOpenBracket) {
        scanner_.NextToken();
        if (!CallRule(kExprStart, kAssignIndex1, kAssignIndexMissing)) return false;
        *next = kExprStart;
        return true;
      }
      words_[0] = 0;
      *next = kAssignEquals;
      return true;
    }

    default:
      return diagnostics_.Raise(msg::UnknownStatement);
  }
}

bool Machine::StatementCase(State* next) {
  if (blocks_.empty() || top_block().kind != block::kSelect) return diagnostics_.Raise(msg::CASEOnlyUsedSELECTStatement);
  Block& b = top_block();
  if (!(b.flags & block::kOpenedSkipping) && (b.flags & block::kElseSeen))
    return diagnostics_.Raise(msg::ExpectingS, "END SELECT");
  scanner_.NextToken();
  if (scanner_.token() == tok::kElse) {
    b.flags |= block::kElseSeen;
    if (b.flags & block::kTaken) {
      b.flags |= block::kSkipping;
      scanner_.SkipRestOfLine();
    } else {
      b.flags |= block::kTaken;
      b.flags &= ~block::kSkipping;
      scanner_.NextToken();
    }
    SyncSkip();
    *next = kStatementEnd;
    return true;
  }
  if (b.flags & block::kTaken) {
    b.flags |= block::kSkipping;
    SyncSkip();
    scanner_.SkipRestOfLine();
    *next = kStatementEnd;
    return true;
  }
  words_[0] = 0;
  words_[1] = 0;
  *next = kCaseTest;
  return true;
}

bool Machine::StatementEnd(State* next) {
  if (blocks_.empty()) return diagnostics_.Raise(msg::InternalErrorFSu2);
  Block& b = top_block();
  if (scanner_.token() == tok::kEndOfSource) {
    if (b.kind != block::kProgram && b.kind != block::kMacro)
      return diagnostics_.Raise(msg::ExpectingFoundEOF, ClosingText(b.kind));
    bool program = b.kind == block::kProgram;
    CloseTopBlock();
    if (diagnostics_.ErrorPending()) return false;
    if (program) {
      // The run (or the instant command) is over; any frames left belong to a stopped program below it.
      level_ended_ = true;
      *next = kStatementLoop;
      return true;
    }
    if (syntax_.empty()) return diagnostics_.Raise(msg::InternalErrorFSe1);
    Succeed(next);
    return true;
  }
  scanner_.NextToken();
  int kind = scanner_.token();
  if (!IsBlockEndKind(kind) || kind != b.kind) return diagnostics_.Raise(msg::ExpectingS, ClosingText(b.kind));
  if (skip_) {
    bool define = (b.flags & block::kDefinition) && !(b.flags & block::kOpenedSkipping);
    ValueId procedure = b.procedure;
    std::uint32_t start = b.start;
    CloseTopBlock();
    if (define && !DefineProcedure(procedure, start)) return false;
    scanner_.SkipRestOfLine();
    *next = kStatementEnd;
    return true;
  }
  scanner_.NextToken();
  switch (kind) {
    case block::kIf:
    case block::kSelect:
      CloseTopBlock();
      break;
    case block::kWhile:
    case block::kLoop:
      frames_.back().cursor.next_line = b.start;
      CloseTopBlock();
      break;
    case block::kFunc:
      return diagnostics_.Raise(msg::UnableLeaveFunctionWithoutRETURN);
    case block::kProc:
    case block::kMacro:
      if (!ExpectEndOfLine()) return false;
      if (!CloseUpTo(kind, false)) return false;
      Succeed(next);
      return true;
    default:
      return diagnostics_.Raise(msg::InternalErrorESeSL2);
  }
  *next = kStatementEnd;
  return true;
}

bool Machine::StatementNext(State* next) {
  if (blocks_.empty() || top_block().kind != block::kFor)
    return diagnostics_.Raise(msg::ExpectingS, ClosingText(blocks_.empty() ? 0 : top_block().kind));
  if (skip_) {
    CloseTopBlock();
    scanner_.SkipRestOfLine();
    *next = kStatementEnd;
    return true;
  }
  Block& b = top_block();
  auto variable = static_cast<ValueId>(operands_[b.operand_mark - 3]);
  scanner_.NextToken();
  if (scanner_.token() != tok::kEndOfLine) {
    if (scanner_.token() != tok::kName) return diagnostics_.Raise(msg::NEXTControlVariableDoesNotMatch);
    ValueId named = kNoValue;
    if (!ParseVariable(&named)) return false;
    if (named != variable) return diagnostics_.Raise(msg::NEXTControlVariableDoesNotMatch);
  }
  if (!StepFor()) return false;
  *next = kStatementEnd;
  return true;
}

// NEXT of the top FOR block: steps its variable, then goes back to the line after FOR or closes the block.
bool Machine::StepFor() {
  Block& b = top_block();
  auto variable = static_cast<ValueId>(operands_[b.operand_mark - 3]);
  ValueDesc& d = store_.desc(variable);
  if (!d.defined() || d.is_array() || !IsRealType(d.type)) return diagnostics_.Raise(msg::IndexVariableNoLongerRealScalar);
  auto step = static_cast<ValueId>(operands_[b.operand_mark - 1]);
  // Integer variable, limit and step, and a sum within 32 bits, as it mostly is: stepped and tested in place.
  bool loops = false;
  if (StepIntegerFor(b, &loops)) {
    if (loops) frames_.back().cursor.next_line = b.start;
    return true;
  }
  if (store_.type(variable) != store_.type(step)) {
    store_.ConvertToDouble(variable);
    store_.ConvertToDouble(step);
  }
  if (store_.type(variable) == ValueType::Integer) {
    std::int64_t sum = static_cast<std::int64_t>(store_.desc(variable).payload.integer) + store_.desc(step).payload.integer;
    if (FitsInt32(sum)) {
      store_.SetNumber(variable, true, static_cast<std::int32_t>(sum), 0.0);
    } else {
      // An integer step past 32 bits continues in doubles instead of wrapping.
      store_.ConvertToDouble(variable);
      store_.ConvertToDouble(step);
      store_.SetReal(variable, static_cast<double>(sum));
    }
  } else {
    MathFaults::ClearFlags();
    store_.SetNumber(variable, false, 0, store_.NumberOf(variable) + store_.NumberOf(step));
    if (!faults_.CheckFloatFlags()) return false;
  }
  bool pass = false;
  if (!ForTest(&pass)) return false;
  if (pass) {
    frames_.back().cursor.next_line = top_block().start;
  } else {
    CloseTopBlock();
  }
  return true;
}

bool Machine::ForTest(bool* pass) {
  const Block& b = top_block();
  auto variable = static_cast<ValueId>(operands_[b.operand_mark - 3]);
  auto limit = static_cast<ValueId>(operands_[b.operand_mark - 2]);
  auto step = static_cast<ValueId>(operands_[b.operand_mark - 1]);
  if (store_.type(variable) == ValueType::Integer && store_.type(limit) == ValueType::Integer &&
      store_.type(step) == ValueType::Integer) {
    std::int32_t v = store_.desc(variable).payload.integer;
    std::int32_t l = store_.desc(limit).payload.integer;
    *pass = store_.desc(step).payload.integer < 0 ? v >= l : v <= l;
    return true;
  }
  double v = store_.NumberOf(variable);
  double l = store_.NumberOf(limit);
  *pass = store_.NumberOf(step) < 0.0 ? v >= l : v <= l;
  return true;
}

bool Machine::StatementExit(State* next) {
  scanner_.NextToken();
  int t = scanner_.token();
  switch (t) {
    case tok::kIf:
    case tok::kWhile:
    case tok::kSelect:
    case tok::kLoop:
    case tok::kFor: {
      int wanted = t == tok::kFor ? block::kFor : t;
      int found = -1;
      for (int i = static_cast<int>(blocks_.size()) - 1; i >= 0; --i) {
        const Block& b = blocks_[static_cast<std::size_t>(i)];
        if (b.kind == wanted) {
          found = i;
          break;
        }
        if (b.is_call_level()) return diagnostics_.Raise(msg::NoActiveWithin, BlockName(wanted), BlockName(b.kind));
      }
      if (found < 0) return diagnostics_.Raise(msg::NoActiveWithin, BlockName(wanted), BlockName(block::kProgram));
      scanner_.NextToken();
      if (!ExpectEndOfLine()) return false;
      for (int i = static_cast<int>(blocks_.size()) - 1; i >= found; --i) {
        Block& b = blocks_[static_cast<std::size_t>(i)];
        if (b.kind == block::kIf || b.kind == block::kWhile || b.kind == block::kSelect || b.kind == block::kLoop ||
            b.kind == block::kFor)
          b.flags |= block::kSkipping;
      }
      skip_ = true;
      *next = kStatementEnd;
      return true;
    }
    case tok::kFunc:
      return diagnostics_.Raise(msg::FunctionsExitedRETURNStatement);
    case tok::kProc:
    case tok::kMacro:
      scanner_.NextToken();
      if (!ExpectEndOfLine()) return false;
      if (!CloseUpTo(t, false)) return false;
      Succeed(next);
      return true;
    case tok::kProgram:
    case tok::kSystem:
      scanner_.NextToken();
      if (!ExpectEndOfLine()) return false;
      exit_system_ = t == tok::kSystem;
      exit_program_ = true;
      *next = kStatementLoop;
      return true;
    default:
      return diagnostics_.Raise(msg::UnknownStatement);
  }
}

// CLEAR, LOCAL and EXPORT: lists of names.
bool Machine::StatementNames(int statement) {
  scanner_.NextToken();
  bool first = true;
  for (;;) {
    int t = scanner_.token();
    if (statement == tok::kClear) {
      if (t == tok::kName) {
        ValueId id = scanner_.LookupToken(false);
        scanner_.NextToken();
        if (scanner_.token() == tok::kPeriod) {
          scanner_.NextToken();
          if (scanner_.token() != tok::kName) return diagnostics_.Raise(msg::ExpectingMemberNameAfterPeriod);
          if (id != kNoValue) {
            ValueId family = store_.Resolve(id);
            id = store_.kind(family) == SymbolKind::Member ? kNoValue : store_.FindMember(family, scanner_.TokenName(), false);
            if (diagnostics_.ErrorPending()) return false;
          }
          scanner_.NextToken();
        }
        if (id != kNoValue) store_.DeleteSymbol(id, true);
      } else if ((t == tok::kFunction || t == tok::kProcedure) && scanner_.symbol() != kNoValue) {
        store_.DeleteSymbol(scanner_.symbol(), true);
        scanner_.NextToken();
      } else {
        return diagnostics_.Raise(msg::ExpectingNameCLEAR);
      }
    } else {
      if (t != tok::kName) {
        if (first && t == tok::kEndOfLine)
          return diagnostics_.Raise(statement == tok::kLocal ? msg::SyntaxLocal : msg::SyntaxExport);
        return diagnostics_.Raise(statement == tok::kLocal ? msg::ExpectingVariableName : msg::SyntaxExport);
      }
      if (statement == tok::kLocal) {
        if (scanner_.DeclareToken(call_depth()) == kNoValue) return false;
      }
      // EXPORT links a private name to its plain spelling; in a plain source it only checks its syntax.
      if (statement == tok::kExport && store_.encrypted()) {
        if (!store_.ExportName(scanner_.TokenName(), scanner_.hash())) return false;
      }
      scanner_.NextToken();
    }
    first = false;
    if (scanner_.token() != tok::kComma) break;
    scanner_.NextToken();
  }
  return true;
}

}  // namespace tessarin
