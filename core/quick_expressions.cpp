// Compiling and computing quick expressions. The compiler follows the machine's operator priorities and its
// reduction rule (an operator reduces every pending one of the same or a higher priority), so the order of the
// steps is the order in which the machine would apply them.
#include "quick_expressions.h"

#include <algorithm>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "builtin_names.h"
#include "language_limits.h"
#include "numeric.h"
#include "operator_priorities.h"
#include "scanner.h"
#include "text_search.h"

namespace tessarin {

namespace {

constexpr std::size_t kMostPending = 32;

// `^` takes the general way.
constexpr int QuickPriority(int token) { return token == tok::kPower ? 0 : BinaryPriority(token); }

// Tokens after which the expression is complete and the machine's caller goes on.
bool EndsExpression(int token) {
  switch (token) {
    case tok::kEndOfLine:
    case tok::kThen:
    case tok::kTo:
    case tok::kStep:
    case tok::kComma:
    case tok::kSemicolon:
    case tok::kCloseParen:
    case tok::kCloseBracket:
    case tok::kCloseBrace:
    case tok::kColon:
    case tok::kElse:
      return true;
    default:
      return false;
  }
}

// How deep quick expressions and text pieces may nest in one another.
constexpr int kMostNesting = 8;

constexpr std::size_t kMostTextPieces = 16;

const QuickExpression* CompiledAt(CachedLine& line, std::size_t first, int depth = 0);
int CompileTextPiece(CachedLine& line, std::size_t* at, QuickText* text, int depth);
void FinishText(const CachedLine& line, QuickText* text);

struct Pending {
  int priority;  // 0: an opening parenthesis or bracket
  QuickStep step;  // for a bracket: the kElement step it ends with
  bool bracket = false;
};

// A constant or name that a binary operator takes at once becomes one step with it.
void Fuse(std::vector<QuickStep>& steps) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    QuickStep step = steps[i];
    if (i + 1 < steps.size() && steps[i + 1].kind == QuickStep::kBinary &&
        (step.kind == QuickStep::kConstant || step.kind == QuickStep::kName)) {
      step.kind = step.kind == QuickStep::kConstant ? QuickStep::kBinaryConstant : QuickStep::kBinaryName;
      step.code = steps[i + 1].code;
      ++i;
    }
    steps[out++] = step;
  }
  steps.resize(out);
}

// The operation kind of a binary operator: those with integer and double cases of their own have kinds of their
// own, the rest are kBinary with the operator beside it.
QuickOp::Kind BinaryKind(int code) {
  switch (code) {
    case op::kAdd: return QuickOp::kAdd;
    case op::kSubtract: return QuickOp::kSubtract;
    case op::kMultiply: return QuickOp::kMultiply;
    case op::kMod: return QuickOp::kMod;
    case op::kLess: return QuickOp::kLess;
    case op::kLessEqual: return QuickOp::kLessEqual;
    case op::kGreater: return QuickOp::kGreater;
    case op::kGreaterEqual: return QuickOp::kGreaterEqual;
    case op::kEqual: return QuickOp::kEqual;
    case op::kNotEqual: return QuickOp::kNotEqual;
    default: return QuickOp::kBinary;
  }
}

// The expression's steps as operations over registers: the value stack's positions become registers fixed when
// compiling, a sign or NOT of a constant is folded into the constant, and a constant or a name that is a binary
// operator's right operand becomes the operator's own operand.
void MakeCode(QuickExpression* expression) {
  std::vector<QuickOp>& code = expression->code;
  code.clear();
  int top = 0;
  for (const QuickStep& step : expression->steps) {
    QuickOp op;
    op.code = step.code;
    op.token = step.token;
    op.constant = step.constant;
    switch (step.kind) {
      case QuickStep::kConstant:
      case QuickStep::kName:
      case QuickStep::kText:
        op.kind = step.kind == QuickStep::kConstant ? QuickOp::kConstant
                  : step.kind == QuickStep::kName   ? QuickOp::kName
                                                    : QuickOp::kText;
        op.dst = static_cast<std::uint8_t>(top++);
        break;
      case QuickStep::kElement:
        op.kind = QuickOp::kElement;
        op.dst = static_cast<std::uint8_t>(top - 1);
        if (!code.empty() && code.back().kind == QuickOp::kName && code.back().dst == op.dst) {
          // The index is a lone name: read where the element is read.
          code.back().kind = QuickOp::kNameElement;
          code.back().array = step.token;
          continue;
        }
        break;
      case QuickStep::kPrefix:
        op.dst = static_cast<std::uint8_t>(top - 1);
        if (!code.empty() && code.back().kind == QuickOp::kConstant && code.back().dst == op.dst) {
          // The prefix operators compute the same from a constant every time.
          code.back().constant = ScalarPrefix(step.code, code.back().constant);
          continue;
        }
        op.kind = QuickOp::kPrefix;
        break;
      case QuickStep::kBinary: {
        --top;
        op.dst = static_cast<std::uint8_t>(top - 1);
        const int kind = BinaryKind(step.code);
        op.kind = static_cast<QuickOp::Kind>(kind);
        // The right operand, just loaded into the next register, is taken by the operator at once.
        if (!code.empty() && code.back().dst == op.dst + 1 &&
            (code.back().kind == QuickOp::kConstant || code.back().kind == QuickOp::kName)) {
          op.kind = static_cast<QuickOp::Kind>(kind + (code.back().kind == QuickOp::kConstant ? 1 : 2));
          op.token = code.back().token;
          op.constant = code.back().constant;
          code.pop_back();
        }
        break;
      }
      case QuickStep::kBinaryConstant:
      case QuickStep::kBinaryName:
        op.dst = static_cast<std::uint8_t>(top - 1);
        op.kind = static_cast<QuickOp::Kind>(BinaryKind(step.code) + (step.kind == QuickStep::kBinaryConstant ? 1 : 2));
        break;
    }
    code.push_back(op);
  }
  for (QuickOp& op : code) op.value = QuickRegister::OfConstant(op.constant);
  expression->shape = QuickExpression::kCode;
  if (code.size() == 1) {
    if (code[0].kind == QuickOp::kConstant) expression->shape = QuickExpression::kConstant;
    if (code[0].kind == QuickOp::kName) expression->shape = QuickExpression::kName;
    if (code[0].kind == QuickOp::kNameElement) expression->shape = QuickExpression::kNameElement;
  } else if (code.size() == 2) {
    const int second = code[1].kind;
    const bool compare = second >= QuickOp::kLess && second < QuickOp::kEnd;
    if (code[0].kind == QuickOp::kName && compare && (second - QuickOp::kLess) % 3 != 0) {
      expression->shape = (second - QuickOp::kLess) % 3 == 1 ? QuickExpression::kCompareConstant
                                                              : QuickExpression::kCompareName;
    } else if (code[0].kind == QuickOp::kNameElement && compare && (second - QuickOp::kLess) % 3 == 1) {
      expression->shape = QuickExpression::kElementCompare;
    }
  }
}

// Len, Asc or InStr of text pieces (and InStr's start) as a kText step; false when the call is not quick.
bool CompileTextFunction(CachedLine& line, std::size_t* at, QuickStep* step, int depth) {
  const std::vector<CachedToken>& tokens = line.tokens;
  std::size_t i = *at;
  const int code = tokens[i].builtin_code;
  const int texts = code == builtin_function::InStr ? 2 : 1;
  if (i + 1 >= tokens.size() || tokens[i + 1].token != tok::kOpenParen) return false;
  i += 2;
  QuickText text;
  for (int k = 0; k < texts; ++k) {
    if (k > 0) {
      if (tokens[i].token != tok::kComma) return false;
      ++i;
    }
    const int piece = CompileTextPiece(line, &i, &text, depth + 1);
    if (piece < 0) return false;
    text.joined.push_back(static_cast<std::uint8_t>(piece));
  }
  if (code == builtin_function::InStr && tokens[i].token == tok::kComma) {
    const QuickExpression* start = CompiledAt(line, i + 1, depth + 1);
    if (start == nullptr) return false;
    text.start = line.quick[i + 1];
    i = start->end_token;
  }
  if (tokens[i].token != tok::kCloseParen) return false;
  text.end_token = static_cast<std::uint16_t>(i);
  FinishText(line, &text);
  line.texts.push_back(std::move(text));
  step->kind = QuickStep::kText;
  step->code = static_cast<std::uint8_t>(code);
  step->token = static_cast<std::uint16_t>(line.texts.size() - 1);
  *at = i + 1;
  return true;
}

bool Compile(CachedLine& line, std::size_t first, QuickExpression* out, int depth) {
  if (depth > kMostNesting) return false;
  const std::vector<CachedToken>& tokens = line.tokens;
  std::vector<Pending> pending;
  std::size_t values = 0;
  std::size_t i = first;
  auto reduce = [&](int priority) {
    while (!pending.empty() && pending.back().priority != 0 && pending.back().priority >= priority) {
      const QuickStep step = pending.back().step;
      pending.pop_back();
      if (step.kind == QuickStep::kBinary) --values;
      out->steps.push_back(step);
    }
  };
  auto open = [&](bool bracket) {
    for (const Pending& p : pending) {
      if (p.priority == 0 && p.bracket == bracket) return true;
    }
    return false;
  };
  for (;;) {
    // Prefix operators and opening parentheses, then an operand.
    for (;;) {
      if (i >= tokens.size()) return false;
      const int t = tokens[i].token;
      if (t == tok::kMinus || t == tok::kPlus) {
        pending.push_back({kPrefixSignPriority, {QuickStep::kPrefix,
                                                 static_cast<std::uint8_t>(t == tok::kMinus ? op::kNegate : op::kPlus), 0}});
      } else if (t == tok::kNot) {
        pending.push_back({kNotPriority, {QuickStep::kPrefix, static_cast<std::uint8_t>(op::kNot), 0}});
      } else if (t == tok::kOpenParen) {
        pending.push_back({0, {}});
      } else {
        break;
      }
      ++i;
    }
    const CachedToken& operand = tokens[i];
    if (operand.token == tok::kName && operand.name && i + 1 < tokens.size() &&
        tokens[i + 1].token == tok::kOpenBracket) {
      // An element of an array: the subscript is an expression of its own. A sign right after the bracket makes
      // a shift, which takes the general way.
      if (i + 2 >= tokens.size() || tokens[i + 2].token == tok::kPlus || tokens[i + 2].token == tok::kMinus) return false;
      pending.push_back({0, {QuickStep::kElement, 0, static_cast<std::uint16_t>(i)}, true});
      i += 2;
      continue;
    }
    const bool text_function =
        operand.token == tok::kFunction && !operand.name &&
        (operand.builtin_code == builtin_function::Len || operand.builtin_code == builtin_function::Asc ||
         operand.builtin_code == builtin_function::InStr);
    if (text_function) {
      QuickStep step;
      if (!CompileTextFunction(line, &i, &step, depth)) return false;
      out->steps.push_back(step);
      --i;  // the closing parenthesis, passed below like any operand
    } else if (operand.token == tok::kInteger || operand.token == tok::kReal) {
      const bool integer = operand.token == tok::kInteger;
      out->steps.push_back({QuickStep::kConstant, 0, static_cast<std::uint16_t>(i),
                            integer ? ScalarNumber::Integer(operand.integer_value) : ScalarNumber::Real(operand.real_value)});
    } else if (operand.token == tok::kName && operand.name) {
      out->steps.push_back({QuickStep::kName, 0, static_cast<std::uint16_t>(i)});
    } else {
      return false;
    }
    if (++values > kMostPending) return false;
    if (values > out->depth) out->depth = static_cast<std::uint8_t>(values);
    ++i;
    // Closing parentheses and brackets, then a binary operator or the end.
    for (;;) {
      if (i >= tokens.size()) return false;
      const int t = tokens[i].token;
      if (t == tok::kCloseParen || t == tok::kCloseBracket) {
        const bool bracket = t == tok::kCloseBracket;
        if (!open(bracket)) break;  // the caller's
        reduce(1);
        if (pending.empty() || pending.back().bracket != bracket) return false;
        if (bracket) out->steps.push_back(pending.back().step);
        pending.pop_back();
        ++i;
        // An element followed by another subscript or a member takes the general way.
        if (bracket && i < tokens.size() && (tokens[i].token == tok::kOpenBracket || tokens[i].token == tok::kPeriod))
          return false;
        continue;
      }
      break;
    }
    const int t = tokens[i].token;
    const int priority = QuickPriority(t);
    if (priority > 0) {
      reduce(priority);
      pending.push_back({priority, {QuickStep::kBinary, static_cast<std::uint8_t>(t), 0}});
      ++i;
      continue;
    }
    if (!EndsExpression(t)) return false;
    for (const Pending& p : pending) {
      if (p.priority == 0) return false;  // an unclosed parenthesis or bracket (a range takes the general way)
    }
    reduce(1);
    if (values != 1) return false;
    out->end_token = static_cast<std::uint16_t>(i);
    out->room = static_cast<std::uint16_t>(std::min<std::size_t>(2 * out->steps.size() + 2, 0xFFFF));
    Fuse(out->steps);
    MakeCode(out);
    return true;
  }
}

void PrepareLine(CachedLine& line) {
  const std::size_t n = line.tokens.size();
  if (line.quick.size() == n && line.case_index.size() == n && line.names.size() == n) return;
  if (line.quick.size() != n) line.quick.assign(n, -1);
  if (line.assignments.size() != n) line.assignments.assign(n, -1);
  if (line.names.size() != n) line.names.assign(n, NameCacheEntry{});
  if (line.case_index.size() != n) line.case_index.assign(n, -1);
}

const QuickExpression* CompiledAt(CachedLine& line, std::size_t first, int depth) {
  // Once the line is prepared (which only a complete line is), a token that was tried answers at once.
  if (first < line.quick.size() && line.quick[first] != -1) {
    const std::int16_t index = line.quick[first];
    return index >= 0 ? &line.expressions[static_cast<std::size_t>(index)] : nullptr;
  }
  if (!line.complete || first >= line.tokens.size()) return nullptr;
  PrepareLine(line);
  std::int16_t& index = line.quick[first];
  if (index == -1) {
    QuickExpression expression;
    if (Compile(line, first, &expression, depth)) {
      line.expressions.push_back(std::move(expression));
      index = static_cast<std::int16_t>(line.expressions.size() - 1);
    } else {
      index = -2;
    }
  }
  return index >= 0 ? &line.expressions[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

const QuickExpression* QuickExpressionAt(CachedLine& line, std::size_t first) {
  // A lone name must stay the variable itself (an argument passed by reference, a value printed with its own
  // format), and a lone constant gains nothing: both take the general way (a lone Len, Asc or InStr does not).
  const QuickExpression* expression = CompiledAt(line, first);
  return expression != nullptr && (expression->steps.size() > 1 || expression->steps[0].kind == QuickStep::kText)
             ? expression
             : nullptr;
}

const QuickExpression* QuickValueAt(CachedLine& line, std::size_t first) { return CompiledAt(line, first); }

const QuickExpression* QuickConditionAt(CachedLine& line, std::size_t first, bool then) {
  const QuickExpression* expression = CompiledAt(line, first);
  if (expression == nullptr) return nullptr;
  const std::vector<CachedToken>& tokens = line.tokens;
  std::size_t end = expression->end_token;
  if (then) {
    if (tokens[end].token != tok::kThen || end + 1 >= tokens.size()) return nullptr;
    ++end;
  }
  return tokens[end].token == tok::kEndOfLine ? expression : nullptr;
}

const QuickExpression* QuickAssignmentAt(CachedLine& line, std::size_t first) {
  if (!line.complete || first + 2 >= line.tokens.size()) return nullptr;
  PrepareLine(line);
  std::int16_t& index = line.assignments[first];
  if (index == -1) {
    index = -2;
    const std::vector<CachedToken>& tokens = line.tokens;
    QuickExpression expression;
    if (tokens[first].token != tok::kName || !tokens[first].name) return nullptr;
    if (tokens[first + 1].token == tok::kEqual) {
      if (Compile(line, first + 2, &expression, 0) && tokens[expression.end_token].token == tok::kEndOfLine) {
        line.expressions.push_back(std::move(expression));
        index = static_cast<std::int16_t>(line.expressions.size() - 1);
      }
    } else if (tokens[first + 1].token == tok::kOpenBracket) {
      // name [ index ] = value
      QuickExpression value;
      if (Compile(line, first + 2, &expression, 0) && tokens[expression.end_token].token == tok::kCloseBracket &&
          expression.end_token + 2u < tokens.size() && tokens[expression.end_token + 1u].token == tok::kEqual &&
          Compile(line, expression.end_token + 2u, &value, 0) && tokens[value.end_token].token == tok::kEndOfLine) {
        expression.end_token = value.end_token;
        line.expressions.push_back(std::move(value));
        expression.value_expression = static_cast<std::int16_t>(line.expressions.size() - 1);
        line.expressions.push_back(std::move(expression));
        index = static_cast<std::int16_t>(line.expressions.size() - 1);
      }
    }
  }
  return index >= 0 ? &line.expressions[static_cast<std::size_t>(index)] : nullptr;
}

namespace {

// Compiles the text piece that starts at token *at into text->pieces and moves *at past it; the piece's index, or
// -1 when it is not quick.
int CompileTextPiece(CachedLine& line, std::size_t* at, QuickText* text, int depth) {
  const std::vector<CachedToken>& tokens = line.tokens;
  std::size_t i = *at;
  if (depth > kMostNesting || i + 1 >= tokens.size() || text->pieces.size() >= kMostTextPieces) return -1;
  const CachedToken& t = tokens[i];
  QuickTextPiece piece;
  if (t.token == tok::kString) {
    piece.constant = StringConstantValue(std::string_view(line.text).substr(static_cast<std::size_t>(t.start),
                                                                            static_cast<std::size_t>(t.length)),
                                         t.doubled_quotes);
    ++i;
  } else if (t.token == tok::kName && t.name && tokens[i + 1].token == tok::kOpenBracket) {
    // An element of a text array: the subscript is a real expression of its own. A sign right after the bracket
    // makes a shift, and another subscript or a member after it something else: the general way's.
    if (i + 2 >= tokens.size() || tokens[i + 2].token == tok::kPlus || tokens[i + 2].token == tok::kMinus) return -1;
    const QuickExpression* index = CompiledAt(line, i + 2, depth + 1);
    if (index == nullptr || tokens[index->end_token].token != tok::kCloseBracket) return -1;
    piece.kind = QuickTextPiece::kElement;
    piece.token = static_cast<std::uint16_t>(i);
    piece.first = line.quick[i + 2];
    i = index->end_token + 1u;
    if (i >= tokens.size() || tokens[i].token == tok::kOpenBracket || tokens[i].token == tok::kPeriod) return -1;
  } else if (t.token == tok::kName && t.name) {
    piece.kind = QuickTextPiece::kName;
    piece.token = static_cast<std::uint16_t>(i);
    ++i;
  } else if (t.token == tok::kFunction && !t.name) {
    switch (t.builtin_code) {
      case builtin_function::ChrS: piece.kind = QuickTextPiece::kChr; break;
      case builtin_function::LeftS: piece.kind = QuickTextPiece::kLeft; break;
      case builtin_function::RightS: piece.kind = QuickTextPiece::kRight; break;
      case builtin_function::MidS: piece.kind = QuickTextPiece::kMid; break;
      default: return -1;
    }
    if (tokens[i + 1].token != tok::kOpenParen) return -1;
    i += 2;
    // A real argument ends at a comma or at the call's closing parenthesis.
    auto real = [&](std::int16_t* index) {
      const QuickExpression* e = CompiledAt(line, i, depth + 1);
      if (e == nullptr) return false;
      *index = line.quick[i];
      i = e->end_token;
      return tokens[i].token == tok::kComma || tokens[i].token == tok::kCloseParen;
    };
    auto comma = [&] {
      if (tokens[i].token != tok::kComma) return false;
      ++i;
      return true;
    };
    if (piece.kind == QuickTextPiece::kChr) {
      if (!real(&piece.first)) return -1;
    } else {
      const int inner = CompileTextPiece(line, &i, text, depth + 1);
      if (inner < 0 || !comma() || !real(&piece.first)) return -1;
      piece.text = static_cast<std::int16_t>(inner);
      if (piece.kind == QuickTextPiece::kMid && comma() && !real(&piece.second)) return -1;
    }
    if (tokens[i].token != tok::kCloseParen) return -1;
    ++i;
  } else {
    return -1;
  }
  if (text->pieces.size() >= kMostTextPieces) return -1;
  text->pieces.push_back(std::move(piece));
  *at = i;
  return static_cast<int>(text->pieces.size() - 1);
}

void FinishText(const CachedLine& line, QuickText* text) {
  std::size_t room = 2 * text->pieces.size() + 2;
  auto add = [&](std::int16_t index) {
    if (index >= 0) room += line.expressions[static_cast<std::size_t>(index)].room;
  };
  for (const QuickTextPiece& piece : text->pieces) {
    add(piece.first);
    add(piece.second);
    if (piece.kind != QuickTextPiece::kConstant && piece.kind != QuickTextPiece::kName &&
        piece.kind != QuickTextPiece::kElement)
      text->builtins = true;
  }
  add(text->start);
  text->room = static_cast<std::uint16_t>(std::min<std::size_t>(room, 0xFFFF));
}

// The pieces joined by `+` that start at token *at, as a new text of the line; its index (with *at moved past
// it), or -1 when they are not quick.
int CompileTextExpression(CachedLine& line, std::size_t* at) {
  const std::vector<CachedToken>& tokens = line.tokens;
  QuickText text;
  std::size_t i = *at;
  for (;;) {
    const int piece = CompileTextPiece(line, &i, &text, 0);
    if (piece < 0 || i >= tokens.size()) return -1;
    text.joined.push_back(static_cast<std::uint8_t>(piece));
    if (tokens[i].token != tok::kPlus) break;
    ++i;
  }
  text.end_token = static_cast<std::uint16_t>(i);
  FinishText(line, &text);
  line.texts.push_back(std::move(text));
  *at = i;
  return static_cast<int>(line.texts.size() - 1);
}

// A text made of one piece that reads a variable (a name or an element): the piece.
const QuickTextPiece* LoneVariablePiece(const QuickText& text) {
  if (text.joined.size() != 1 || text.pieces.size() != 1) return nullptr;
  const QuickTextPiece& piece = text.pieces[0];
  return piece.kind == QuickTextPiece::kName || piece.kind == QuickTextPiece::kElement ? &piece : nullptr;
}

}  // namespace

const QuickText* QuickTextAssignmentAt(CachedLine& line) {
  const std::vector<CachedToken>& tokens = line.tokens;
  if (!line.complete || tokens.size() < 4 || tokens[0].token != tok::kName || !tokens[0].name ||
      tokens[1].token != tok::kEqual)
    return nullptr;
  PrepareLine(line);
  std::size_t at = 2;
  const int index = CompileTextExpression(line, &at);
  if (index < 0 || tokens[at].token != tok::kEndOfLine) return nullptr;
  const QuickText& text = line.texts[static_cast<std::size_t>(index)];
  // A lone name or constant is a copy that keeps its own format: the general way's. (A lone element gives the
  // target its array's format: see AssignQuickText.)
  if (text.joined.size() == 1 && text.pieces.size() == 1 &&
      (text.pieces[0].kind == QuickTextPiece::kName || text.pieces[0].kind == QuickTextPiece::kConstant))
    return nullptr;
  return &text;
}

const QuickText* QuickTextValueAt(CachedLine& line, std::size_t first) {
  if (!line.complete || first >= line.tokens.size()) return nullptr;
  PrepareLine(line);
  std::size_t at = first;
  const int index = CompileTextExpression(line, &at);
  if (index < 0 || line.tokens[at].token != tok::kEndOfLine) return nullptr;
  return &line.texts[static_cast<std::size_t>(index)];
}

std::uint16_t QuickTextFormat(const QuickText& text, const CachedLine& line, const QuickScope& scope) {
  const QuickTextPiece* piece = LoneVariablePiece(text);
  if (piece == nullptr) return 0;
  const ValueId id = ScopeVariable(line, piece->token, scope);
  return id == kNoValue ? 0 : scope.store.format_ref(id);
}

bool QuickTextIsText(const QuickText& text, const CachedLine& line, const QuickScope& scope) {
  const QuickTextPiece& first = text.pieces[text.joined[0]];
  if (first.kind != QuickTextPiece::kName && first.kind != QuickTextPiece::kElement) return true;
  const ValueId id = ScopeVariable(line, first.token, scope);
  return id != kNoValue && scope.store.type(id) == ValueType::Alpha;
}

namespace {

// Whether the general way's slots for an expression of this many steps are surely free: each step may hold a
// constant and a result at once.
inline bool HasRoomFor(const ValueStore& store, std::size_t steps) {
  return store.free_slots() > static_cast<int>(2 * steps + 2);
}

// Len, Asc or InStr (code) of a kText step's text.
bool TextFunctionValue(const QuickText& text, int code, const CachedLine& line, const QuickScope& scope,
                       std::int32_t* value);

}  // namespace

namespace {

// A variable read into a register, as ReadScalar reads it.
[[gnu::always_inline]] inline bool ReadRegister(const CachedLine& line, std::uint16_t token, const QuickScope& scope,
                                                QuickRegister* value) {
  if (scope.ids != nullptr) [[likely]] {
    const ValueId own = scope.ids[token];
    if (own == kNoValue) return false;
    const ValueDesc& d = scope.store.desc(own);
    if ((d.flags & (flag::kDefined | flag::kArray)) == flag::kDefined) {
      if (d.type == ValueType::Integer) {
        value->w = d.payload.integer;
        value->kind = QuickRegister::kInteger;
        return true;
      }
      if (d.type == ValueType::Real) {
        value->d = d.payload.real;
        value->kind = QuickRegister::kDouble;
        return true;
      }
    }
  }
  ScalarNumber x;
  if (!ReadScalar(line, token, scope, &x)) return false;
  *value = QuickRegister::Of(x);
  return true;
}

// The element the index in `at` names, read in its place, as ReadElement reads it.
[[gnu::always_inline]] inline bool ReadElementRegister(const CachedLine& line, std::uint16_t token,
                                                       const QuickScope& scope, QuickRegister* at) {
  const ValueStore& store = scope.store;
  const ValueId id = ScopeRealArray(line, token, scope);
  if (id == kNoValue) return false;
  const ValueDesc& d = store.desc(id);
  long index = 0;
  if (at->kind != QuickRegister::kDouble) {
    if (at->w < d.start_valid || at->w > d.end_valid) return false;
    index = static_cast<long>(at->w);
  } else {
    const std::optional<long> rounded = RoundedInRange(at->d, d.start_valid, d.end_valid);
    if (!rounded) return false;
    index = *rounded;
  }
  at->d = store.RealElementData(id)[static_cast<std::size_t>(index - d.start_valid)];
  at->kind = QuickRegister::kDouble;
  return true;
}

// a = a op b, as the operators compute it (see ApplyBinary); false when the general way must compute it. Whole
// numbers are added, subtracted, multiplied, divided with remainder and compared as integers wherever the double
// way would give exactly the same double; the rest as the operators compute it.
[[gnu::always_inline]] inline bool ApplyRegister(int code, QuickRegister& a, const QuickRegister& b) {
  // Whole numbers are held within 2^53 (2^53 itself goes the double way, as the remainder of doubles takes it).
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  const auto exact = [](std::int64_t v) { return static_cast<std::uint64_t>(v + (kExact - 1)) < 2 * kExact - 1; };
  const unsigned kinds = a.kind | b.kind;
  if (kinds <= QuickRegister::kWhole) {
    const std::int64_t x = a.w;
    const std::int64_t y = b.w;
    const bool integers = kinds == QuickRegister::kInteger;
    switch (code) {
      case op::kAdd:
      case op::kSubtract: {
        const std::int64_t r = code == op::kAdd ? x + y : x - y;
        // Integers beyond 32 bits become a real, exact within 2^53 (a zero sum is a positive zero).
        if (integers && FitsInt32(r)) {
          a.w = r;
          return true;
        }
        if (exact(r)) {
          a.w = r;
          a.kind = QuickRegister::kWhole;
          return true;
        }
        break;
      }
      case op::kMultiply: {
        // Integers multiply as integers only within 16 bits; beyond, as doubles. A zero product may be a
        // negative zero: the double way's.
        if (integers && FitsInt16(x) && FitsInt16(y)) {
          a.w = x * y;
          return true;
        }
        std::int64_t r = 0;
        if (!__builtin_mul_overflow(x, y, &r) && r != 0 && exact(r)) {
          a.w = r;
          a.kind = QuickRegister::kWhole;
          return true;
        }
        break;
      }
      case op::kMod:
        if (integers) {
          // The most negative integer MOD -1 goes the double way, like its quotient.
          if (y != 0 && FitsInt32(x / y)) {
            a.w = x % y;
            return true;
          }
        } else if (y != 0) {
          // As the remainder of doubles: a zero remainder of a negative number is a negative zero.
          const std::int64_t r = x % y;
          if (r != 0 || x >= 0) {
            a.w = r;
            a.kind = QuickRegister::kWhole;
            return true;
          }
        }
        break;
      case op::kLess: a = {x < y, 0, QuickRegister::kInteger}; return true;
      case op::kLessEqual: a = {x <= y, 0, QuickRegister::kInteger}; return true;
      case op::kGreater: a = {x > y, 0, QuickRegister::kInteger}; return true;
      case op::kGreaterEqual: a = {x >= y, 0, QuickRegister::kInteger}; return true;
      case op::kEqual: a = {x == y, 0, QuickRegister::kInteger}; return true;
      case op::kNotEqual: a = {x != y, 0, QuickRegister::kInteger}; return true;
      default: break;
    }
  }
  switch (code) {
    case op::kAdd:
    case op::kSubtract:
    case op::kMultiply:
    case op::kMod: {
      // The sums, differences, products and remainders of doubles; a result that is not finite is the general
      // way's to report.
      const double x = a.value();
      const double y = b.value();
      const double r = code == op::kAdd        ? x + y
                       : code == op::kSubtract ? x - y
                       : code == op::kMultiply ? x * y
                                               : DoubleMod(x, y);
      if (!std::isfinite(r)) return false;
      a = {0, r, QuickRegister::kDouble};
      return true;
    }
    case op::kLess: a = {a.value() < b.value(), 0, QuickRegister::kInteger}; return true;
    case op::kLessEqual: a = {a.value() <= b.value(), 0, QuickRegister::kInteger}; return true;
    case op::kGreater: a = {a.value() > b.value(), 0, QuickRegister::kInteger}; return true;
    case op::kGreaterEqual: a = {a.value() >= b.value(), 0, QuickRegister::kInteger}; return true;
    case op::kEqual: a = {a.value() == b.value(), 0, QuickRegister::kInteger}; return true;
    case op::kNotEqual: a = {a.value() != b.value(), 0, QuickRegister::kInteger}; return true;
    default: {
      ScalarNumber r;
      if (!ScalarBinary(code, a.scalar(), b.scalar(), &r)) return false;
      a = QuickRegister::Of(r);
      return true;
    }
  }
}

// Runs the operations from `op` to `end` over the registers; false (nothing changed but the registers) when the
// general way must compute the expression. Each binary kind is ApplyRegister with its operator known, so the
// integer and double cases are inline and every other case goes through the same kernels as ever.
[[gnu::always_inline]] inline bool RunCode(const QuickOp* op, const QuickOp* end, const CachedLine& line,
                                           const QuickScope& scope, QuickRegister* registers) {
  for (; op != end; ++op) {
    QuickRegister& r = registers[op->dst];
    switch (static_cast<int>(op->kind)) {
      case QuickOp::kConstant:
        r = op->value;
        break;
      case QuickOp::kName:
        if (!ReadRegister(line, op->token, scope, &r)) return false;
        break;
      case QuickOp::kElement:
        if (!ReadElementRegister(line, op->token, scope, &r)) return false;
        break;
      case QuickOp::kNameElement:
        if (!ReadRegister(line, op->token, scope, &r) || !ReadElementRegister(line, op->array, scope, &r)) return false;
        break;
      case QuickOp::kPrefix:
        r = QuickRegister::Of(ScalarPrefix(op->code, r.scalar()));
        break;
      case QuickOp::kText: {
        std::int32_t value = 0;
        if (!scope.string_builtins || !TextFunctionValue(line.texts[op->token], op->code, line, scope, &value)) return false;
        r = {value, 0, QuickRegister::kInteger};
        break;
      }
#define TESSARIN_QUICK_BINARY(kind, operator_code)                                            \
      case kind:                                                                              \
        if (!ApplyRegister(operator_code, r, (&r)[1])) return false;                          \
        break;                                                                                \
      case kind + 1:                                                                          \
        if (!ApplyRegister(operator_code, r, op->value)) return false;                        \
        break;                                                                                \
      case kind + 2: {                                                                        \
        QuickRegister b;                                                                      \
        if (!ReadRegister(line, op->token, scope, &b) || !ApplyRegister(operator_code, r, b)) \
          return false;                                                                       \
        break;                                                                                \
      }
      TESSARIN_QUICK_BINARY(QuickOp::kBinary, op->code)
      TESSARIN_QUICK_BINARY(QuickOp::kAdd, op::kAdd)
      TESSARIN_QUICK_BINARY(QuickOp::kSubtract, op::kSubtract)
      TESSARIN_QUICK_BINARY(QuickOp::kMultiply, op::kMultiply)
      TESSARIN_QUICK_BINARY(QuickOp::kMod, op::kMod)
      TESSARIN_QUICK_BINARY(QuickOp::kLess, op::kLess)
      TESSARIN_QUICK_BINARY(QuickOp::kLessEqual, op::kLessEqual)
      TESSARIN_QUICK_BINARY(QuickOp::kGreater, op::kGreater)
      TESSARIN_QUICK_BINARY(QuickOp::kGreaterEqual, op::kGreaterEqual)
      TESSARIN_QUICK_BINARY(QuickOp::kEqual, op::kEqual)
      TESSARIN_QUICK_BINARY(QuickOp::kNotEqual, op::kNotEqual)
#undef TESSARIN_QUICK_BINARY
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool EvaluateQuick(const QuickExpression& expression, const CachedLine& line, const QuickScope& scope, ScalarNumber* result) {
  ValueStore& store = scope.store;
  // The general way holds each constant, element and result in a slot of its own while it computes: close to the
  // end of the symbol space only it can tell where the space runs out.
  if (store.free_slots() <= expression.room) return false;
  QuickRegister registers[kMostPending];
  if (!RunCode(expression.code.data(), expression.code.data() + expression.code.size(), line, scope, registers))
    return false;
  *result = registers[0].scalar();
  return true;
}

namespace {

// The tests of a CASE line from token `first`, each value a real quick expression or (`text`) a quick text, into
// `tests`; false when one is not.
bool CompileCaseTests(CachedLine& line, std::size_t first, bool text, std::vector<QuickCaseTest>* tests) {
  const std::vector<CachedToken>& tokens = line.tokens;
  // A value and where it ends.
  auto value_at = [&](std::size_t at, std::int16_t* index, std::size_t* end) {
    if (text) {
      const int compiled = CompileTextExpression(line, &at);
      if (compiled < 0) return false;
      *index = static_cast<std::int16_t>(compiled);
      *end = at;
      return true;
    }
    const QuickExpression* value = CompiledAt(line, at);
    if (value == nullptr) return false;
    *index = line.quick[at];
    *end = value->end_token;
    return true;
  };
  std::size_t at = first;
  for (;;) {
    QuickCaseTest test;
    test.relop = static_cast<std::uint8_t>(op::kEqual);
    const bool is_test = tokens[at].token == tok::kIs;
    if (is_test) {
      if (at + 2 >= tokens.size() || !op::IsRelational(tokens[at + 1].token)) return false;
      test.relop = tokens[at + 1].token;
      at += 2;
    }
    if (!value_at(at, &test.value, &at)) return false;
    if (tokens[at].token == tok::kTo && !is_test) {
      if (at + 1 >= tokens.size() || !value_at(at + 1, &test.high, &at)) return false;
      test.relop = 0;
    }
    tests->push_back(test);
    if (tokens[at].token == tok::kEndOfLine) return true;
    if (tokens[at].token != tok::kComma || at + 1 >= tokens.size()) return false;
    ++at;
  }
}

}  // namespace

const QuickCaseList* QuickCaseAt(CachedLine& line, std::size_t first) {
  if (!line.complete || first >= line.tokens.size()) return nullptr;
  PrepareLine(line);
  std::int16_t& index = line.case_index[first];
  if (index == -1) {
    index = -2;
    QuickCaseList list;
    if (!CompileCaseTests(line, first, false, &list.tests)) list.tests.clear();
    if (!CompileCaseTests(line, first, true, &list.text_tests)) list.text_tests.clear();
    if (list.tests.empty() && list.text_tests.empty()) return nullptr;
    auto room = [&](const std::vector<QuickCaseTest>& tests, bool text) {
      auto of = [&](std::int16_t k) -> std::size_t {
        if (k < 0) return 0;
        return text ? line.texts[static_cast<std::size_t>(k)].room : line.expressions[static_cast<std::size_t>(k)].room;
      };
      std::size_t most = 0;
      for (const QuickCaseTest& test : tests) most = std::max(most, of(test.value) + of(test.high));
      return static_cast<std::uint16_t>(std::min<std::size_t>(most, 0xFFFF));
    };
    list.room = room(list.tests, false);
    // Lone constants are held in the tests themselves.
    auto constant = [&](std::int16_t k, ScalarNumber* value) {
      if (k < 0) return true;
      const QuickExpression& e = line.expressions[static_cast<std::size_t>(k)];
      if (e.steps.size() != 1 || e.steps[0].kind != QuickStep::kConstant) return false;
      *value = e.steps[0].constant;
      return true;
    };
    auto text_constant = [&](std::int16_t k) {
      if (k < 0) return true;
      const QuickText& t = line.texts[static_cast<std::size_t>(k)];
      return t.pieces.size() == 1 && t.pieces[0].kind == QuickTextPiece::kConstant;
    };
    list.text_constants = !list.text_tests.empty();
    for (const QuickCaseTest& test : list.text_tests)
      list.text_constants = list.text_constants && text_constant(test.value) && text_constant(test.high);
    list.constants = !list.tests.empty();
    for (QuickCaseTest& test : list.tests) {
      list.constants = constant(test.value, &test.low_constant) && constant(test.high, &test.high_constant) &&
                       list.constants;
    }
    // Integers against integer constants compare exactly as integers: each test passes an interval of them.
    list.intervals = list.constants;
    for (QuickCaseTest& test : list.tests) {
      if (!test.low_constant.integer || (test.relop == 0 && !test.high_constant.integer)) list.intervals = false;
      const std::int64_t c = test.low_constant.i;
      constexpr std::int64_t kLeast = INT64_MIN;
      constexpr std::int64_t kMost = INT64_MAX;
      switch (test.relop) {
        case 0: test.low = c; test.high_end = test.high_constant.i; break;
        case op::kEqual: test.low = test.high_end = c; break;
        case op::kNotEqual: test.low = test.high_end = c; test.outside = true; break;
        case op::kGreater: test.low = c + 1; test.high_end = kMost; break;
        case op::kGreaterEqual: test.low = c; test.high_end = kMost; break;
        case op::kLess: test.low = kLeast; test.high_end = c - 1; break;
        default: test.low = kLeast; test.high_end = c; break;  // op::kLessEqual
      }
    }
    list.text_room = room(list.text_tests, true);
    list.end_token = static_cast<std::uint16_t>(line.tokens.size() - 1);
    line.case_lists.push_back(std::move(list));
    line.case_index[first] = static_cast<std::int16_t>(line.case_lists.size() - 1);
  }
  const std::int16_t found = line.case_index[first];
  return found >= 0 ? &line.case_lists[static_cast<std::size_t>(found)] : nullptr;
}

namespace {

// A CASE value: most are a lone constant, taken at once.
inline bool CaseValue(std::int16_t index, const CachedLine& line, const QuickScope& scope, ScalarNumber* value) {
  const QuickExpression& expression = line.expressions[static_cast<std::size_t>(index)];
  if (expression.steps.size() == 1 && expression.steps[0].kind == QuickStep::kConstant) {
    *value = expression.steps[0].constant;
    return true;
  }
  return EvaluateQuick(expression, line, scope, value);
}

}  // namespace

bool EvaluateQuickCase(const QuickCaseList& list, const CachedLine& line, const QuickScope& scope, ScalarNumber select,
                       bool* passed) {
  // As for texts: the general way holds each value in a slot, a range's low end while it computes the high one.
  if (list.tests.empty() || scope.store.free_slots() <= list.room) return false;
  bool any = false;
  if (list.constants) {
    for (const QuickCaseTest& test : list.tests) {
      ScalarNumber result = select;
      if (test.relop != 0) {
        if (!ApplyBinary(test.relop, result, test.low_constant)) return false;
      } else {
        ScalarNumber above = select;
        if (!ApplyBinary(op::kGreaterEqual, above, test.low_constant) ||
            !ApplyBinary(op::kLessEqual, result, test.high_constant))
          return false;
        result.i = result.i && above.i;
      }
      any = any || result.i != 0;
    }
    *passed = any;
    return true;
  }
  // Every test is computed, as the general way computes them all.
  for (const QuickCaseTest& test : list.tests) {
    ScalarNumber value;
    if (!CaseValue(test.value, line, scope, &value)) return false;
    ScalarNumber result = select;
    if (test.relop != 0) {
      if (!ApplyBinary(test.relop, result, value)) return false;
    } else {
      ScalarNumber high;
      if (!CaseValue(test.high, line, scope, &high)) return false;
      ScalarNumber above = select;
      if (!ApplyBinary(op::kGreaterEqual, above, value)) return false;
      if (!ApplyBinary(op::kLessEqual, result, high)) return false;
      result.i = result.i && above.i;
    }
    if (result.i != 0) any = true;
  }
  *passed = any;
  return true;
}

bool AssignQuick(const QuickExpression& expression, CachedLine& line, std::size_t first, const QuickScope& scope) {
  ValueStore& store = scope.store;
  // The target first, as the general way finds it; a name that does not exist yet is made by the general way.
  if (expression.value_expression >= 0)
    return AssignElementQuick(expression, line, static_cast<std::uint16_t>(first), scope);
  const std::vector<QuickOp>& code = expression.code;
  QuickRegister registers[kMostPending];
  // Mostly the name's own record is a real scalar variable: it keeps its format and only its number changes
  // (`name = name op ...` reads it where it is, its first read skipped).
  if (scope.ids != nullptr) [[likely]] {
    const ValueId own = scope.ids[first];
    if (own != kNoValue) {
      ValueDesc& t = store.desc(own);
      constexpr std::uint8_t kHeld = flag::kNamed | flag::kDefined;
      if ((t.flags & (kHeld | flag::kArray)) == kHeld && IsRealType(t.type)) {
        if (store.free_slots() <= expression.room) return false;
        const QuickOp* from = code.data();
        if (code.size() >= 2 && code[0].kind == QuickOp::kName && scope.ids[code[0].token] == own) {
          registers[0] = QuickRegister::Of(ScalarOf(t));
          ++from;
        }
        if (!RunCode(from, code.data() + code.size(), line, scope, registers)) return false;
        const QuickRegister& value = registers[0];
        if (value.kind == QuickRegister::kInteger) {
          t.type = ValueType::Integer;
          t.payload.integer = static_cast<std::int32_t>(value.w);
        } else {
          t.type = ValueType::Real;
          t.payload.real = value.value();
        }
        return true;
      }
    }
  }
  const ValueId target = ScopeVariable(line, static_cast<std::uint16_t>(first), scope);
  if (target == kNoValue) return false;
  const ValueDesc& t = store.desc(target);
  if (!t.named() || t.type == ValueType::Procedure || (t.defined() && !IsDataType(t.type))) return false;
  // A variable that held a real keeps its own format; any other takes the value's, which has none.
  const bool keep_format = t.defined() && IsRealType(t.type);
  if (store.free_slots() <= expression.room) return false;
  // `name = name op ...` on a real scalar: the variable is read where it is, and its first read skipped.
  const QuickOp* from = code.data();
  if (scope.ids != nullptr && code.size() >= 2 && code[0].kind == QuickOp::kName && keep_format && !t.is_array() &&
      scope.ids[code[0].token] == scope.ids[first]) {
    registers[0] = QuickRegister::Of(ScalarOf(t));
    ++from;
  }
  if (!RunCode(from, code.data() + code.size(), line, scope, registers)) return false;
  const ScalarNumber value = registers[0].scalar();
  store.SetNumber(target, value.integer, value.i, value.d);
  if (!keep_format) store.set_format_ref(target, 0);
  return true;
}

namespace {

// A real argument as the string built-ins check it (a whole number within low..high after rounding); false when
// the general way must report it.
bool WholeArgument(const QuickExpression& expression, const CachedLine& line, const QuickScope& scope, long low, long high,
                   long* value) {
  ScalarNumber x;
  if (!EvaluateQuick(expression, line, scope, &x)) return false;
  const std::optional<long> rounded = WholeInRange(x, low, high);
  if (!rounded) return false;
  *value = *rounded;
  return true;
}

// A kName piece's text, and the variable it reads.
[[gnu::always_inline]] inline bool NamePiece(const QuickTextPiece& piece, const CachedLine& line,
                                             const QuickScope& scope, std::string_view* view, ValueId* name) {
  const ValueId id = ScopeVariable(line, piece.token, scope);
  if (id == kNoValue) return false;
  const ValueDesc& d = scope.store.desc(id);
  if (!d.defined() || d.is_array() || d.type != ValueType::Alpha) return false;
  *view = scope.store.Text(id);
  *name = id;
  return true;
}

// A kElement piece's text: an element inside the valid range of a text array.
[[gnu::always_inline]] inline bool ElementPiece(const QuickTextPiece& piece, const CachedLine& line,
                                                const QuickScope& scope, std::string_view* view) {
  const ValueId id = ScopeVariable(line, piece.token, scope);
  if (id == kNoValue) return false;
  const ValueDesc& d = scope.store.desc(id);
  if (!d.defined() || !d.is_array() || d.type != ValueType::Alpha) return false;
  ScalarNumber index;
  if (!EvaluateQuick(line.expressions[static_cast<std::size_t>(piece.first)], line, scope, &index)) return false;
  const std::optional<long> at = WholeInRange(index, d.start_valid, d.end_valid);
  if (!at) return false;
  *view = scope.store.GetAlphaElement(id, static_cast<int>(*at));
  return true;
}

// Each piece's text (a view of a constant, of a variable's text or of a code in `codes`), with the variable a
// kName piece reads in `names`; false when the general way must compute one.
bool EvaluatePieces(const QuickText& text, const CachedLine& line, const QuickScope& scope, std::string_view* views,
                    ValueId* names, char* codes) {
  const auto real = [&](std::int16_t index) -> const QuickExpression& {
    return line.expressions[static_cast<std::size_t>(index)];
  };
  for (std::size_t k = 0; k < text.pieces.size(); ++k) {
    const QuickTextPiece& piece = text.pieces[k];
    names[k] = kNoValue;
    switch (piece.kind) {
      case QuickTextPiece::kConstant:
        views[k] = piece.constant;
        break;
      case QuickTextPiece::kName:
        if (!NamePiece(piece, line, scope, &views[k], &names[k])) return false;
        break;
      case QuickTextPiece::kElement:
        if (!ElementPiece(piece, line, scope, &views[k])) return false;
        break;
      case QuickTextPiece::kChr: {
        long code = 0;
        if (!WholeArgument(real(piece.first), line, scope, 0, 255, &code)) return false;
        codes[k] = static_cast<char>(static_cast<unsigned char>(code));
        views[k] = std::string_view(&codes[k], 1);
        break;
      }
      case QuickTextPiece::kLeft:
      case QuickTextPiece::kRight: {
        long given = 0;
        if (!WholeArgument(real(piece.first), line, scope, INT32_MIN, INT32_MAX, &given)) return false;
        const std::string_view from = views[static_cast<std::size_t>(piece.text)];
        views[k] = piece.kind == QuickTextPiece::kLeft ? LeftOfText(from, given) : RightOfText(from, given);
        break;
      }
      case QuickTextPiece::kMid: {
        long start = 0;
        if (!WholeArgument(real(piece.first), line, scope, INT32_MIN, INT32_MAX, &start)) return false;
        std::optional<std::int64_t> count;
        if (piece.second >= 0) {
          long given = 0;
          if (!WholeArgument(real(piece.second), line, scope, INT32_MIN, INT32_MAX, &given)) return false;
          count = given;
        }
        views[k] = MidOfText(views[static_cast<std::size_t>(piece.text)], start, count);
        break;
      }
    }
  }
  return true;
}

// What the pieces of a text are, for as long as their views are used (a view may be of a code in `codes`).
struct TextPieces {
  std::string_view views[kMostTextPieces];
  ValueId names[kMostTextPieces];
  char codes[kMostTextPieces];
};

// The pieces computed, when the text they join stays within the longest text (every join is within it exactly
// when the whole is); false when the general way must compute or report it.
bool EvaluateJoinablePieces(const QuickText& text, const CachedLine& line, const QuickScope& scope, TextPieces& p) {
  if (!EvaluatePieces(text, line, scope, p.views, p.names, p.codes)) return false;
  std::size_t total = 0;
  for (std::uint8_t k : text.joined) total += p.views[k].size();
  return total <= static_cast<std::size_t>(kMaxStringLength);
}

bool TextFunctionValue(const QuickText& text, int code, const CachedLine& line, const QuickScope& scope,
                       std::int32_t* value) {
  if (!HasRoomFor(scope.store, text.pieces.size()) || scope.store.free_slots() <= text.room) return false;
  TextPieces pieces;
  if (!EvaluatePieces(text, line, scope, pieces.views, pieces.names, pieces.codes)) return false;
  const std::string_view* views = pieces.views;
  const std::string_view first = views[text.joined[0]];
  switch (code) {
    case builtin_function::Len:
      *value = static_cast<std::int32_t>(first.size());
      return true;
    case builtin_function::Asc:
      *value = first.empty() ? 0 : static_cast<unsigned char>(first.front());
      return true;
    default: {
      std::optional<std::int64_t> start;
      if (text.start >= 0) {
        long given = 0;
        if (!WholeArgument(line.expressions[static_cast<std::size_t>(text.start)], line, scope, INT32_MIN, INT32_MAX,
                           &given))
          return false;
        start = given;
      }
      *value = static_cast<std::int32_t>(
          InStrPosition(first, views[text.joined[1]], start, scope.system.case_sensitive == 1));
      return true;
    }
  }
}

}  // namespace

bool AssignQuickText(const QuickText& text, CachedLine& line, const QuickScope& scope, std::string& scratch) {
  ValueStore& store = scope.store;
  if (!HasRoomFor(store, text.pieces.size()) || store.free_slots() <= text.room) return false;
  // The target first, as the general way finds it; a name that does not exist yet is made by the general way, and
  // an array or anything not data is the general way's too.
  const ValueId target = ScopeVariable(line, 0, scope);
  if (target == kNoValue) return false;
  {
    const ValueDesc& t = store.desc(target);
    if (!t.named() || t.type == ValueType::Procedure || (t.defined() && (!IsDataType(t.type) || t.is_array())))
      return false;
  }
  TextPieces pieces;
  if (!EvaluateJoinablePieces(text, line, scope, pieces)) return false;
  const std::string_view* views = pieces.views;
  const ValueId* names = pieces.names;
  const ValueDesc& t = store.desc(target);
  // A variable that held a text keeps its own format; any other takes the value's: a lone element's is its
  // array's, a joined text has none.
  const bool keep_format = t.defined() && t.type == ValueType::Alpha;
  const std::uint16_t format = keep_format ? 0 : QuickTextFormat(text, line, scope);
  // `name = name + ...`: the rest is added where the text is (one piece straight from where it is, several joined
  // first, as a piece may be a part of the target's own text).
  const bool extend = keep_format && text.pieces[text.joined[0]].kind == QuickTextPiece::kName &&
                      names[text.joined[0]] == target;
  const std::size_t from = extend ? 1 : 0;
  std::string_view value;
  if (text.joined.size() - from == 1) {
    value = views[text.joined[from]];
  } else {
    try {
      scratch.clear();
      for (std::size_t j = from; j < text.joined.size(); ++j) scratch.append(views[text.joined[j]]);
    } catch (const std::bad_alloc&) {
      return false;
    }
    value = scratch;
  }
  if (!store.PutTextQuietly(target, value, extend)) return false;
  if (!keep_format) store.set_format_ref(target, format);
  return true;
}

namespace {

// A text of several pieces, or of one that is a built-in's: its pieces computed and joined in `scratch`.
[[gnu::noinline]] bool JoinedTextValue(const QuickText& text, const CachedLine& line, const QuickScope& scope,
                                       std::string& scratch, std::string_view* value) {
  TextPieces pieces;
  if (!EvaluateJoinablePieces(text, line, scope, pieces)) return false;
  // Even one piece is copied: a view may be of a code in `codes`, which ends here.
  try {
    scratch.clear();
    for (std::uint8_t k : text.joined) scratch.append(pieces.views[k]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  *value = scratch;
  return true;
}

// The text with the room already checked: most are one constant, name or element, read at once.
[[gnu::always_inline]] inline bool TextValueInRoom(const QuickText& text, const CachedLine& line,
                                                   const QuickScope& scope, std::string& scratch,
                                                   std::string_view* value) {
  if (text.pieces.size() == 1) {
    const QuickTextPiece& piece = text.pieces[0];
    ValueId name = kNoValue;
    switch (piece.kind) {
      case QuickTextPiece::kConstant:
        *value = piece.constant;
        return true;
      case QuickTextPiece::kName:
        return NamePiece(piece, line, scope, value, &name);
      case QuickTextPiece::kElement:
        return ElementPiece(piece, line, scope, value);
      default:
        break;
    }
  }
  if (text.builtins && !scope.string_builtins) return false;
  return JoinedTextValue(text, line, scope, scratch, value);
}

}  // namespace

bool QuickTextValue(const QuickText& text, const CachedLine& line, const QuickScope& scope, std::string& scratch,
                    std::string_view* value) {
  if (scope.store.free_slots() <= text.room) return false;
  return TextValueInRoom(text, line, scope, scratch, value);
}

bool EvaluateQuickTextCase(const QuickCaseList& list, const CachedLine& line, const QuickScope& scope,
                           std::string_view select, std::string& scratch, bool* passed) {
  // The general way holds a value (a range its low end too) while it computes the next: close to the end of the
  // symbol space only it can tell where the space runs out.
  if (list.text_tests.empty() || scope.store.free_slots() <= list.text_room) return false;
  const bool case_sensitive = scope.system.case_sensitive == 1;
  bool any = false;
  if (list.text_constants) {
    auto constant = [&](std::int16_t index) -> std::string_view {
      return line.texts[static_cast<std::size_t>(index)].pieces[0].constant;
    };
    for (const QuickCaseTest& test : list.text_tests) {
      const bool result =
          test.relop != 0 ? RelateTexts(test.relop, select, constant(test.value), case_sensitive)
                          : RelateTexts(op::kGreaterEqual, select, constant(test.value), case_sensitive) &&
                                RelateTexts(op::kLessEqual, select, constant(test.high), case_sensitive);
      any = any || result;
    }
    *passed = any;
    return true;
  }
  auto text = [&](std::int16_t index, std::string_view* value) {
    return TextValueInRoom(line.texts[static_cast<std::size_t>(index)], line, scope, scratch, value);
  };
  // Every test is computed, as the general way computes them all; each value is done with before the next.
  for (const QuickCaseTest& test : list.text_tests) {
    std::string_view value;
    if (!text(test.value, &value)) return false;
    bool result = false;
    if (test.relop != 0) {
      result = RelateTexts(test.relop, select, value, case_sensitive);
    } else {
      result = RelateTexts(op::kGreaterEqual, select, value, case_sensitive);
      if (!text(test.high, &value)) return false;
      result = RelateTexts(op::kLessEqual, select, value, case_sensitive) && result;
    }
    if (result) any = true;
  }
  *passed = any;
  return true;
}

}  // namespace tessarin
