// Calls of user functions inside expressions, without the expression states: operands joined by binary operators,
// at least one of them a call `F(a, b)`, the others lone constants or names, each argument a quick expression, a
// lone constant or a lone name (`Fib(n - 1) + Fib(n - 2)`, `IF Below(t, 500) THEN`, `s = s + F(i) * 2`).
//
// The general way parses such an expression token by token. Here its plan, made once from the line's tokens, does
// the same pushes in the same order through the same functions: each operand's value (a constant as a new value, a
// name as the variable itself), each operator reduced and pushed as the general way's operator state does it, a
// call's list marker and barrier, its arguments' values (a quick argument's as the general way's quick path
// computes it), the call's continuation frame with the words the general way saves there, and the entry through
// CallCheckAndPush and EnterCall with the scanner after the call's `)`. So every stack holds what it holds the
// general way, at every point a stop, a step, a limit or a failure can see, and the callee returns into the general
// way's kAfterFunctionReturn as always. There the rest of the plan goes on from the token the caller resumes at: it
// is the general way's own next step whichever way made the call and whatever the line has become meanwhile (a
// line changed while the callee ran is a new line, with plans of its own).
//
// Each step checks first what it needs (the function defined, each argument computable, room on every stack and
// in the symbol space); when something does not hold, the general way takes over at that step, with the stacks and
// the scanner as it would have them there, and reads the same tokens and reports what it reports.
#include <algorithm>

#include "machine.h"
#include "machine_states.h"
#include "operator_priorities.h"
#include "quick_expressions.h"

namespace tessarin {

namespace {

constexpr std::size_t kMostCallOperands = 8;

// The tokens the general way's expression ends at, after an operand.
bool EndsCallExpression(int token) {
  switch (token) {
    case tok::kEndOfLine:
    case tok::kThen:
    case tok::kComma:
    case tok::kSemicolon:
    case tok::kCloseParen:
      return true;
    default:
      return false;
  }
}

bool IsArgumentEnd(int token) { return token == tok::kComma || token == tok::kCloseParen; }

bool IsConstant(const CachedToken& t) {
  return (t.token == tok::kInteger || t.token == tok::kReal) && !t.system_value;
}

// The number a constant token stands for, held as the token holds it.
ScalarNumber ConstantOf(const CachedToken& t) {
  return t.token == tok::kInteger ? ScalarNumber::Integer(t.integer_value) : ScalarNumber::Real(t.real_value);
}

// A lone name: not followed by what would make it something else (an element, a member, a call).
bool IsLoneName(const std::vector<CachedToken>& tokens, std::size_t i) {
  if (tokens[i].token != tok::kName || !tokens[i].name || i + 1 >= tokens.size()) return false;
  const int next = tokens[i + 1].token;
  return next != tok::kOpenParen && next != tok::kOpenBracket && next != tok::kPeriod;
}

// The operand at token *at; on success *at is the token after it.
bool CompileOperand(CachedLine& line, std::size_t* at, CallOperand* out) {
  const std::vector<CachedToken>& tokens = line.tokens;
  std::size_t i = *at;
  if (i + 1 >= tokens.size()) return false;
  if (IsConstant(tokens[i])) {
    out->kind = CallOperand::kConstant;
    out->token = static_cast<std::uint16_t>(i);
    *at = i + 1;
    return true;
  }
  if (IsLoneName(tokens, i)) {
    out->kind = CallOperand::kName;
    out->token = static_cast<std::uint16_t>(i);
    *at = i + 1;
    return true;
  }
  if (tokens[i].token != tok::kName || !tokens[i].name || tokens[i + 1].token != tok::kOpenParen) return false;
  out->kind = CallOperand::kCall;
  out->token = static_cast<std::uint16_t>(i);
  i += 2;
  if (i < tokens.size() && tokens[i].token == tok::kCloseParen) {
    out->close = static_cast<std::uint16_t>(i);
    *at = i + 1;
    return true;
  }
  for (;;) {
    if (i + 1 >= tokens.size() || out->arguments.size() >= kMostCallArguments) return false;
    CallArgument argument;
    argument.token = static_cast<std::uint16_t>(i);
    if (const QuickExpression* quick = QuickExpressionAt(line, i)) {
      if (!IsArgumentEnd(tokens[quick->end_token].token)) return false;
      argument.kind = CallArgument::kQuick;
      argument.expression = static_cast<std::int16_t>(quick - line.expressions.data());
      i = quick->end_token;
    } else if (IsConstant(tokens[i]) && IsArgumentEnd(tokens[i + 1].token)) {
      argument.kind = CallArgument::kConstant;
      ++i;
    } else if (IsLoneName(tokens, i) && IsArgumentEnd(tokens[i + 1].token)) {
      argument.kind = CallArgument::kName;
      ++i;
    } else {
      return false;
    }
    out->arguments.push_back(argument);
    if (tokens[i].token == tok::kCloseParen) break;
    ++i;  // the comma
  }
  out->close = static_cast<std::uint16_t>(i);
  *at = i + 1;
  return true;
}

bool CompileCallExpression(CachedLine& line, std::size_t first, CallExpression* out) {
  const std::vector<CachedToken>& tokens = line.tokens;
  out->first = static_cast<std::uint16_t>(first);
  std::size_t i = first;
  bool calls = false;
  for (;;) {
    if (out->operands.size() >= kMostCallOperands) return false;
    CallOperand& operand = out->operands.emplace_back();
    if (!CompileOperand(line, &i, &operand) || i >= tokens.size()) return false;
    calls = calls || operand.kind == CallOperand::kCall;
    if (BinaryPriority(tokens[i].token) == 0) break;
    ++i;
  }
  if (!calls || !EndsCallExpression(tokens[i].token)) return false;
  out->end_token = static_cast<std::uint16_t>(i);
  return true;
}

}  // namespace

const CallExpression* CallExpressionAt(CachedLine& line, std::size_t first) {
  if (!line.complete || first >= line.tokens.size() || line.names.size() != line.tokens.size()) return nullptr;
  if (line.call_index.size() != line.tokens.size()) line.call_index.assign(line.tokens.size(), -1);
  std::int16_t& index = line.call_index[first];
  if (index == -1) {
    CallExpression expression;
    if (line.calls.size() < 64 && CompileCallExpression(line, first, &expression)) {
      line.calls.push_back(std::move(expression));
      index = static_cast<std::int16_t>(line.calls.size() - 1);
    } else {
      index = -2;
    }
  }
  return index >= 0 ? &line.calls[static_cast<std::size_t>(index)] : nullptr;
}

// Room for everything a step of the plan pushes, far from every limit: near one, only the general way's own
// entries tell where it is met.
bool Machine::RoomForCallStep(const CallOperand& operand) const {
  return static_cast<int>(operands_.size()) + kCompiledHeadroom <= limits_.operands &&
         static_cast<int>(operators_.size()) + kCompiledHeadroom <= limits_.operators &&
         static_cast<int>(syntax_.size()) + kCompiledHeadroom <= limits_.syntax &&
         store_.free_slots() > 2 * static_cast<int>(operand.arguments.size()) + 8;
}

// The variable a lone name stands for, as the general way's operand finds it; kNoValue when the general way must
// look (a name not declared yet, a procedure or function, an alias or reference to one).
ValueId Machine::CallOperandVariable(const CachedLine& line, std::uint16_t token) {
  const ValueId id = QuickVariable(line, token, store_);
  if (id == kNoValue || store_.type(id) == ValueType::Procedure) return kNoValue;
  return store_.Resolve(id);
}

bool Machine::PrepareCall(CachedLine& line, const CallOperand& call, PreparedCall* prepared) {
  if (!RoomForCallStep(call)) return false;
  // The function, as the general way's lookup of its token finds it.
  NameCacheEntry& entry = line.names[call.token];
  ValueId function = entry.id;
  const CachedToken& t = line.tokens[call.token];
  if (!store_.NameCacheCurrent(entry, t.hash)) {
    std::string_view name(line.text.data() + t.start, static_cast<std::size_t>(t.length));
    function = store_.FindNameCached(name.substr(0, kNameSignificant), t.hash, &entry);
  }
  if (function == kNoValue) return false;
  if (store_.type(function) == ValueType::Alias) function = store_.Resolve(function);
  const ValueDesc& d = store_.desc(function);
  if (d.type != ValueType::Procedure || !d.defined() || !d.payload.procedure.function || d.payload.procedure.source < 0)
    return false;
  prepared->function = function;
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    const CallArgument& argument = call.arguments[i];
    switch (argument.kind) {
      case CallArgument::kQuick: {
        const QuickExpression& quick = line.expressions[static_cast<std::size_t>(argument.expression)];
        if (!RoomForQuick(argument.token, quick) || !EvaluateQuick(quick, line, quick_scope_, &prepared->numbers[i]))
          return false;
        break;
      }
      case CallArgument::kConstant:
        prepared->numbers[i] = ConstantOf(line.tokens[argument.token]);
        break;
      case CallArgument::kName:
        prepared->variables[i] = CallOperandVariable(line, argument.token);
        if (prepared->variables[i] == kNoValue) return false;
        break;
    }
  }
  return true;
}

// The call's pushes, as the general way's states make them from its name to its entry.
Machine::CallStep Machine::PushCall(CachedLine& line, const CallOperand& call, const PreparedCall& prepared,
                                    State* state) {
  // PrepareCall found room for the call's entries on every stack and for its new values among the slots, so the
  // pushes need no limit checks of their own. The barrier that the general way pushes around the arguments stays
  // only on an empty operator stack (as its bottom one).
  const int list_index = static_cast<int>(operands_.size());
  operands_.push_back(kListMarker);
  if (operators_.empty()) operators_.push_back({0, 0});
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    ValueId value = kNoValue;
    if (call.arguments[i].kind == CallArgument::kName) {
      value = prepared.variables[i];
    } else {
      value = NewScalarValue(store_, prepared.numbers[i]);
      if (value == kNoValue) return CallStep::kFailed;
    }
    operands_.push_back(value);
  }
  scanner_.JumpToToken(static_cast<std::size_t>(call.close) + 1);
  words_[0] = list_index;
  words_[1] = static_cast<std::int32_t>(prepared.function);
  words_[2] = 1;
  if (!CallCheckAndPush(prepared.function, true, list_index)) return CallStep::kFailed;
  if (!CallRule(kStatementLoop, kAfterFunctionReturn, kAfterFunctionReturn)) {
    frames_.pop_back();
    return CallStep::kFailed;
  }
  if (!EnterCall()) return CallStep::kFailed;
  *state = kStatementLoop;
  return CallStep::kEntered;
}

// A lone operand's value: a new constant, or the variable itself.
bool Machine::PushLoneOperand(const CachedLine& line, const CallOperand& operand, ValueId variable) {
  if (operand.kind == CallOperand::kName) return PushValue(variable);
  return PushValue(NewScalarValue(store_, ConstantOf(line.tokens[operand.token])));
}

// The expression ends: the general way reduces what is pending and its rule succeeds.
Machine::CallStep Machine::FinishCallExpression(std::uint16_t end_token, State* state) {
  if (scanner_.token_index() != end_token) scanner_.JumpToToken(end_token);
  if (!Reduce(1)) return CallStep::kFailed;
  Succeed(state);
  return CallStep::kDone;
}

// The plan's operands from `from` on (each but the first after its operator), until a call is entered or the
// expression is computed. An operand whose needs do not hold hands the rest to the general way: the first one with
// nothing changed (kGeneral), a later one after its operator, as the general way's operand state would find it.
// An operand's needs are looked at only once its operator is pushed, so that its arguments are computed when the
// general way computes them.
Machine::CallStep Machine::RunCallExpression(CachedLine& line, const CallExpression& e, std::size_t from,
                                             State* state) {
  for (std::size_t i = from; i < e.operands.size(); ++i) {
    const CallOperand& operand = e.operands[i];
    if (i > 0) {
      const std::uint16_t op_token = static_cast<std::uint16_t>(operand.token - 1);
      const int t = line.tokens[op_token].token;
      const int priority = BinaryPriority(t);
      // An operator that reduces computes there, and may report there.
      if (!operators_.empty() && operators_.back().priority != 0 && operators_.back().priority >= priority &&
          scanner_.token_index() != op_token)
        scanner_.JumpToToken(op_token);
      if (!RoomForCallStep(operand)) {
        if (scanner_.token_index() != op_token) scanner_.JumpToToken(op_token);
        *state = kExprAfterOperand;
        return CallStep::kDone;
      }
      if (!Reduce(priority) || !PushOperator(priority, t)) return CallStep::kFailed;
      words_[0] = 1;
    }
    PreparedCall prepared;
    ValueId variable = kNoValue;
    bool ready = false;
    if (operand.kind == CallOperand::kCall) {
      ready = PrepareCall(line, operand, &prepared);
    } else {
      ready = RoomForCallStep(operand);
      if (ready && operand.kind == CallOperand::kName) {
        variable = CallOperandVariable(line, operand.token);
        ready = variable != kNoValue;
      }
    }
    if (!ready) {
      if (i == 0) return CallStep::kGeneral;
      scanner_.JumpToToken(operand.token);
      *state = kExprStart;
      return CallStep::kDone;
    }
    if (operand.kind == CallOperand::kCall) return PushCall(line, operand, prepared, state);
    if (!PushLoneOperand(line, operand, variable)) return CallStep::kFailed;
  }
  return FinishCallExpression(e.end_token, state);
}

// At kAfterFunctionReturn, the scanner after the `)` of the call that returned: the rest of the expression when the
// call is one of a plan of the line, or kGeneral with nothing changed.
Machine::CallStep Machine::ResumeCallExpression(State* state) {
  CachedLine* line = scanner_.cached_line();
  if (line == nullptr || line->calls.empty()) return CallStep::kGeneral;
  const std::size_t at = scanner_.token_index();
  for (const CallExpression& e : line->calls) {
    if (at <= e.first || at > e.end_token) continue;
    for (std::size_t i = 0; i < e.operands.size(); ++i) {
      const CallOperand& operand = e.operands[i];
      if (operand.kind == CallOperand::kCall && operand.close + 1u == at) return RunCallExpression(*line, e, i + 1, state);
    }
  }
  return CallStep::kGeneral;
}

}  // namespace tessarin
