// Compiling the lines of a source's cache into instructions, and finding where a run goes on.
#include "compiled_source.h"

#include <string_view>

#include "language_limits.h"
#include "quick_expressions.h"
#include "scanner.h"
#include "source.h"

namespace tessarin {

namespace {

// The block kind of FOR (the code of NEXT, which closes it); the other blocks' kinds are their keywords' codes.
constexpr int kForBlock = tok::kNext;

// The name tokens of an expression's steps; false when it reads a text (its names are not collected).
bool CollectNames(const QuickExpression& expression, std::vector<std::uint16_t>* names) {
  for (const QuickStep& step : expression.steps) {
    switch (step.kind) {
      case QuickStep::kName:
      case QuickStep::kBinaryName:
      case QuickStep::kElement:
        names->push_back(step.token);
        break;
      case QuickStep::kText:
        return false;
      default:
        break;
    }
  }
  return true;
}

std::int16_t IndexOf(const CachedLine& line, const QuickExpression* expression) {
  return static_cast<std::int16_t>(expression - line.expressions.data());
}

// FOR name = start TO limit [STEP step], each a quick expression (a lone name or constant too). Compiling an
// expression may move the line's others, so each is taken by its index.
bool CompileFor(CachedLine& line, Instruction& in) {
  const std::vector<CachedToken>& tokens = line.tokens;
  if (tokens.size() < 6 || tokens[1].token != tok::kName || !tokens[1].name || tokens[2].token != tok::kEqual)
    return false;
  auto value_at = [&](std::size_t first, std::int16_t* index, std::size_t* end) {
    const QuickExpression* e = QuickValueAt(line, first);
    if (e == nullptr) return false;
    *index = IndexOf(line, e);
    *end = e->end_token;
    return true;
  };
  std::int16_t start = -1, limit = -1, step = -1;
  std::size_t end = 0;
  if (!value_at(3, &start, &end) || tokens[end].token != tok::kTo) return false;
  if (!value_at(end + 1, &limit, &end)) return false;
  if (tokens[end].token == tok::kStep && !value_at(end + 1, &step, &end)) return false;
  if (tokens[end].token != tok::kEndOfLine) return false;
  std::vector<std::uint16_t> names;
  if (!CollectNames(line.expressions[static_cast<std::size_t>(limit)], &names) ||
      (step >= 0 && !CollectNames(line.expressions[static_cast<std::size_t>(step)], &names)))
    return false;
  in.index = start;
  in.limit = limit;
  in.step = step;
  in.for_names = std::move(names);
  return true;
}

Op CompileLine(CachedLine& line, Instruction& in) {
  const std::vector<CachedToken>& tokens = line.tokens;
  const std::size_t n = tokens.size();
  auto ends_at = [&](std::size_t i) { return i < n && tokens[i].token == tok::kEndOfLine; };
  switch (tokens[0].token) {
    case tok::kEndOfLine:
      return Op::kBlank;
    case tok::kName:
      if (const QuickExpression* e = QuickAssignmentAt(line, 0)) {
        in.index = IndexOf(line, e);
        const std::vector<QuickOp>& code = e->code;
        const int second = code.size() == 2 ? code[1].kind : -1;
        const bool update = e->value_expression < 0 && code.size() == 2 && code[0].kind == QuickOp::kName &&
                            (second == QuickOp::kAdd + 1 || second == QuickOp::kAdd + 2 ||
                             second == QuickOp::kSubtract + 1 || second == QuickOp::kSubtract + 2);
        // Names and elements may hold texts: the line's text form, when it has one, is tried when the real one
        // is not taken (compiled last: it may move the line's expressions).
        if (const QuickText* text = QuickTextAssignmentAt(line))
          in.text = static_cast<std::int16_t>(text - line.texts.data());
        return update ? Op::kUpdate : Op::kAssign;
      }
      if (const QuickText* text = QuickTextAssignmentAt(line)) {
        in.index = static_cast<std::int16_t>(text - line.texts.data());
        return Op::kAssignText;
      }
      return Op::kGeneral;
    case tok::kIf:
    case tok::kElseIf:
      if (const QuickExpression* e = QuickConditionAt(line, 1, true)) {
        in.index = IndexOf(line, e);
        return tokens[0].token == tok::kIf ? Op::kIf : Op::kElseIf;
      }
      return Op::kGeneral;
    case tok::kWhile:
      if (const QuickExpression* e = QuickConditionAt(line, 1, false)) {
        in.index = IndexOf(line, e);
        return Op::kWhile;
      }
      return Op::kGeneral;
    case tok::kFor:
      return CompileFor(line, in) ? Op::kFor : Op::kGeneral;
    case tok::kSelect:
      if (n > 2 && tokens[1].token == tok::kCase) {
        // A value may be read as a number and as a text (a name, an element): the run tells which it is.
        if (const QuickExpression* e = QuickConditionAt(line, 2, false)) in.index = IndexOf(line, e);
        if (const QuickText* text = QuickTextValueAt(line, 2))
          in.text = static_cast<std::int16_t>(text - line.texts.data());
        if (in.index >= 0 || in.text >= 0) return Op::kSelect;
      }
      return Op::kGeneral;
    case tok::kElse:
      return ends_at(1) ? Op::kElse : Op::kGeneral;
    case tok::kLoop:
      return ends_at(1) ? Op::kLoop : Op::kGeneral;
    case tok::kEnd: {
      const int kind = n > 1 ? tokens[1].token : 0;
      const bool block = kind == tok::kIf || kind == tok::kWhile || kind == tok::kLoop || kind == tok::kSelect;
      if (!block || !ends_at(2)) return Op::kGeneral;
      in.end_kind = static_cast<std::uint8_t>(kind);
      return Op::kEnd;
    }
    case tok::kNext:
      if (ends_at(1)) return Op::kNext;
      if (n > 1 && tokens[1].token == tok::kName && tokens[1].name && ends_at(2)) {
        in.next_named = true;
        return Op::kNext;
      }
      return Op::kGeneral;
    case tok::kCase:
      if (n > 1 && tokens[1].token == tok::kElse) return ends_at(2) ? Op::kCaseElse : Op::kGeneral;
      if (const QuickCaseList* list = QuickCaseAt(line, 1)) {
        in.index = static_cast<std::int16_t>(list - line.case_lists.data());
        return Op::kCase;
      }
      return Op::kGeneral;
    case tok::kLocal:
      // Plain names only, separated by commas.
      for (std::size_t i = 1;; i += 2) {
        if (i >= n || tokens[i].token != tok::kName) return Op::kGeneral;
        if (ends_at(i + 1)) return Op::kLocal;
        if (i + 1 >= n || tokens[i + 1].token != tok::kComma) return Op::kGeneral;
      }
    case tok::kReturn:
      if (const QuickExpression* e = QuickConditionAt(line, 1, false)) {
        in.index = IndexOf(line, e);
        return Op::kReturn;
      }
      return Op::kGeneral;
    default:
      return Op::kGeneral;
  }
}

}  // namespace

void CompiledSource::Compile(Instruction& in) {
  CachedLine& line = *in.line;
  in.first_token = line.tokens[0].token;
  const int t = in.first_token;
  // Block kinds are the codes of the keywords that open them.
  in.exempt_in = static_cast<std::uint8_t>(t == tok::kCase ? tok::kSelect : (t == tok::kElse || t == tok::kElseIf) ? tok::kIf : 0);
  if (!line.complete) return;  // kPending: asked again once the line has been scanned to its end
  in.opens_block = t == tok::kIf || t == tok::kWhile || t == tok::kLoop || t == tok::kSelect || t == tok::kFor;
  in.op = CompileLine(line, in);
  // A long line's expressions may need more of the stacks than the compiled form keeps free.
  if (line.tokens.size() > static_cast<std::size_t>(kMostCompiledTokens)) in.op = Op::kGeneral;
  if (line.names.size() != line.tokens.size()) line.names.assign(line.tokens.size(), NameCacheEntry{});
  in.ids.assign(line.tokens.size(), kNoValue);
  in.name_tokens.clear();
  for (std::size_t k = 0; k < line.tokens.size(); ++k) {
    if (line.tokens[k].token == tok::kName && line.tokens[k].name) in.name_tokens.push_back(static_cast<std::uint16_t>(k));
  }
  // LOCAL declares its names: it has none to resolve; a line the general way runs reads its names itself.
  if (in.op == Op::kLocal) in.name_tokens.clear();
  in.names = !in.name_tokens.empty() && in.op > Op::kBlank;
  in.names_generation = 0;
}

Instruction* CompiledSource::Of(CachedLine& line) {
  if (line.instruction != nullptr) {
    Instruction* in = line.instruction;
    if (in->op == Op::kPending && line.complete) Compile(*in);
    return in;
  }
  if (line.tokens.empty()) return nullptr;
  Instruction& in = code_.emplace_back();
  in.line = &line;
  in.owner = this;
  in.start = line.start;
  in.next_line = line.next_line;
  line.instruction = &in;
  Compile(in);
  return &in;
}

Instruction* CompiledSource::Landing(std::uint32_t at, bool skipping) {
  // Every line on the way is in the cache, so the walk sees what the statement loop would see.
  for (std::size_t lines = 0; lines <= lines_.size(); ++lines) {
    auto it = lines_.find(at);
    if (it == lines_.end()) return nullptr;
    Instruction* in = Of(it->second);
    if (in == nullptr) return nullptr;
    const int t = in->first_token;
    const bool blank = t == tok::kEndOfLine && it->second.complete;
    if (!blank && (!skipping || (t >= tok::kEnd && t <= tok::kEndOfSource))) return in;
    at = in->next_line;
  }
  return nullptr;
}

void CompiledSource::WorkOutSkip(Instruction& from) {
  // A line on the way that is not in the line cache yet is asked for again next time, a few times.
  from.skip_state = ++from.skip_tries < 8 ? 0 : -1;
  // The kinds of the blocks the walk has opened, as the skipping run would open them.
  constexpr int kMostKinds = 200;
  std::uint8_t kinds[kMostKinds];
  int open = 0;
  int operands = 0;
  int most_blocks = 0;
  int most_operands = 0;
  Instruction* in = After(from, from.next_line, true);
  for (std::size_t lines = 0; lines <= lines_.size(); ++lines) {
    if (in == nullptr || in->op == Op::kPending) return;
    if (in->opens_block) {
      // Inside a skipped region only the kind of block counts, whatever the line's form.
      if (open == kMostKinds) break;
      const int t = in->first_token;
      kinds[open++] = static_cast<std::uint8_t>(t == tok::kFor ? kForBlock : t);
      operands += t == tok::kFor ? 3 : t == tok::kSelect ? 1 : 0;
      if (open > most_blocks) most_blocks = open;
      if (operands > most_operands) most_operands = operands;
    } else if (open == 0) {
      from.skip_to = in;
      from.skip_blocks = static_cast<std::uint8_t>(most_blocks);
      from.skip_operands = static_cast<std::uint16_t>(most_operands);
      from.skip_state = 1;
      return;
    } else {
      // A line that closes or continues one of the region's own blocks; anything else (a mismatched END, a
      // line the compiler does not take) is the statement loop's to pass, and to report.
      const int top = kinds[open - 1];
      if ((in->op == Op::kEnd && in->end_kind == top) || (in->op == Op::kNext && top == kForBlock)) {
        --open;
        operands -= top == kForBlock ? 3 : top == tok::kSelect ? 1 : 0;
      } else if (!(((in->op == Op::kElse || in->op == Op::kElseIf) && top == tok::kIf) ||
                   ((in->op == Op::kCase || in->op == Op::kCaseElse) && top == tok::kSelect))) {
        break;
      }
    }
    in = After(*in, in->next_line, true);
  }
  from.skip_state = -1;
}

void CompiledSource::ResolveNames(Instruction& in, ValueStore& store) {
  const std::uint64_t lazy_key = store.lazy_key();
  // Another call of the same function, the names unchanged: only the names of its frame stand for other slots,
  // unless one of the other names might be a lazy slot of a frame below it.
  if (in.names_generation == store.names_generation() && lazy_key != 0 && in.lazy_layout != 0 &&
      in.lazy_layout == store.lazy_layout() && !ValueStore::Meet(in.other_names, store.lazy_names_below())) {
    const ValueId* frame = store.lazy_frame_slots();
    for (const auto& [token, slot] : in.frame_names) in.ids[token] = frame[slot];
    in.lazy_key = lazy_key;
    return;
  }
  const CachedLine& line = *in.line;
  in.frame_names.clear();
  in.other_names = 0;
  bool whole_frame = lazy_key != 0;
  for (const std::uint16_t k : in.name_tokens) {
    const CachedToken& t = line.tokens[k];
    std::string_view name(line.text.data() + t.start, static_cast<std::size_t>(t.length));
    int slot = -2;
    in.ids[k] = store.FindForCompiled(name.substr(0, kNameSignificant), t.hash, &line.names[k], &slot);
    if (slot >= 0) {
      in.frame_names.emplace_back(k, static_cast<std::uint16_t>(slot));
    } else {
      if (slot == -1) whole_frame = false;
      ValueStore::AddBucket(in.other_names, t.hash);
    }
  }
  in.lazy_layout = whole_frame ? store.lazy_layout() : 0;
  in.lazy_key = lazy_key;
  in.names_generation = store.names_generation();
}

}  // namespace tessarin
