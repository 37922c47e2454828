// Sources: every text that can run (a program file, a window's text, a command text) as the scanner reads
// it, and the small table that numbers them. The scanner asks a source for its text, whether it is encrypted,
// and its version; the version changes whenever the text does. Each source also carries the scanner's cache of
// its lines and their tokens, which lives exactly as long as the text it was made from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiled_source.h"
#include "scalar_number.h"
#include "value_store.h"

namespace tessarin {

// One token as the scanner found it, so that the next execution of the line need not scan it again.
struct CachedToken {
  std::int32_t integer_value = 0;
  double real_value = 0.0;
  std::int16_t scan_from = 0;  // where the scan that found it started (the end of the token before)
  std::int16_t start = 0;
  std::int16_t length = 0;
  std::int16_t end = 0;  // where the next scan starts
  std::uint8_t token = 0;
  std::uint8_t builtin_code = 0;
  std::uint8_t builtin_info = 0;
  bool doubled_quotes = false;
  bool name = false;         // a name still to be looked up
  bool system_value = false;  // a system value: its number is taken afresh each time
  std::uint16_t hash = 0;
};

// An expression of real scalars that can be computed straight from its tokens (see quick_expressions.h): its
// steps in evaluation order, and the token that ends it.
struct QuickStep {
  // kBinaryConstant and kBinaryName apply a binary operator to the pending value and the constant or name of
  // the step itself: an operand that the operator takes at once.
  // kText is Len, Asc or InStr (the code) of the line's text expression `token`.
  enum Kind : std::uint8_t { kConstant, kName, kBinary, kPrefix, kElement, kBinaryConstant, kBinaryName, kText };
  Kind kind = kConstant;
  std::uint8_t code = 0;    // the operator
  std::uint16_t token = 0;  // the constant's or the name's token (kElement: the array's name; kText: the text's index)
  ScalarNumber constant = ScalarNumber::Integer(0);
};
// One operation of a quick expression's code, made from its steps: registers hold the values pending at once,
// numbered from 0, so each operation names the register it leaves its value in (a binary operation's right
// operand, when it is a register too, is the next one). The operators that have integer and double cases of their
// own are operations of their own, each with a register, a constant or a name as its right operand.
struct QuickOp {
  enum Kind : std::uint8_t {
    kConstant, kName, kElement, kPrefix, kText,
    kNameElement,  // an element whose index is a name's number: the name's token, then the array's in `array`
    // Binary operations: the operator's kind, then its right operand's form (register, constant, name).
    kBinary, kAdd = kBinary + 3, kSubtract = kAdd + 3, kMultiply = kSubtract + 3, kMod = kMultiply + 3,
    kLess = kMod + 3, kLessEqual = kLess + 3, kGreater = kLessEqual + 3, kGreaterEqual = kGreater + 3,
    kEqual = kGreaterEqual + 3, kNotEqual = kEqual + 3, kEnd = kNotEqual + 3
  };
  Kind kind = kConstant;
  std::uint8_t code = 0;    // the operator (kPrefix, kBinary; kText: the built-in)
  std::uint8_t dst = 0;     // the register
  std::uint16_t token = 0;  // the name's token (kElement: the array's; kText: the text's index)
  std::uint16_t array = 0;  // kNameElement: the array's token
  ScalarNumber constant = ScalarNumber::Integer(0);
  QuickRegister value = QuickRegister::Of(ScalarNumber::Integer(0));  // the constant as the code holds it
};
struct QuickExpression {
  std::vector<QuickStep> steps;
  std::vector<QuickOp> code;  // the steps as operations
  std::uint16_t end_token = 0;
  std::uint8_t depth = 0;  // the most values pending at once
  // Free slots the general way may hold at once while it computes the expression (a constant and a result for
  // every step); with no more free than this the general way computes it, so that it alone meets the limit.
  std::uint16_t room = 0;
  // An assignment to an element `name[index] = value`: this is the index, and this the value's expression.
  std::int16_t value_expression = -1;
  // The most common forms of code, computed at once (see EvaluateQuickInline): a lone constant or name, an
  // element of a name, a name compared with a constant or a name, an element of a name compared with a constant.
  enum Shape : std::uint8_t { kCode, kConstant, kName, kNameElement, kCompareConstant, kCompareName, kElementCompare };
  Shape shape = kCode;
};

// A text expression of a line (see quick_expressions.h): pieces of text joined by `+`. A piece is a string
// constant, a name, an element of a text array (`name[index]`, the index a real quick expression), or Chr$, Left$,
// Right$ or Mid$ of real quick expressions and (but Chr$) a piece of its own.
struct QuickTextPiece {
  enum Kind : std::uint8_t { kConstant, kName, kChr, kLeft, kRight, kMid, kElement };
  Kind kind = kConstant;
  std::uint16_t token = 0;   // kName, kElement: the name's token
  std::int16_t text = -1;    // kLeft, kRight, kMid: the piece they take their text from
  // The first real argument (kChr: the code; kLeft, kRight: the count; kMid: the start; kElement: the index).
  std::int16_t first = -1;
  std::int16_t second = -1;  // kMid: the count, when it is given
  std::string constant;      // kConstant: its text, quotes undone
};
struct QuickText {
  std::vector<QuickTextPiece> pieces;  // a piece comes after every piece it takes text from
  std::vector<std::uint8_t> joined;    // the pieces that `+` joins, in order (a kText step's: its text arguments)
  std::int16_t start = -1;             // a kText step's InStr: the start's quick expression, when it is given
  std::uint16_t end_token = 0;
  // Free slots the general way may hold at once while it computes the text: a value and a result for every piece,
  // with the room of every real argument on top (more than it takes, so that close to the end of the symbol
  // space only the general way meets the limit).
  std::uint16_t room = 0;
  bool builtins = false;  // a piece is Chr$, Left$, Right$ or Mid$: only for the string family's own built-ins
};

// The tests of a CASE line (`CASE test {, test}`): each is a value (equal), `IS relop value` or `low TO high`, with
// its expressions as indexes into the line's quick expressions (for a SELECT on a number) or into its texts (on a
// text). A line may have both forms (its values are names), one, or none.
struct QuickCaseTest {
  std::uint8_t relop = 0;  // the relational operator of IS (op::kEqual for a plain value); 0 for a range
  std::int16_t value = -1;
  std::int16_t high = -1;  // a range's upper end
  // The real form's values when they are lone constants (see QuickCaseList::constants).
  ScalarNumber low_constant = ScalarNumber::Integer(0);
  ScalarNumber high_constant = ScalarNumber::Integer(0);
  // Integer constants: the integers that pass the test, low..high (or, `outside`, those that do not).
  std::int64_t low = 0;
  std::int64_t high_end = 0;
  bool outside = false;
};
struct QuickCaseList {
  std::vector<QuickCaseTest> tests;       // the real form: empty when there is none
  std::vector<QuickCaseTest> text_tests;  // the text form: empty when there is none
  std::uint16_t end_token = 0;
  // Free slots the general way may hold at once while it computes a test (a range holds its low end while it
  // computes the high one), for each form: with no more free than this the general way runs the line.
  std::uint16_t room = 0;
  std::uint16_t text_room = 0;
  bool constants = false;  // every value of the real form is a lone constant, held in its test
  bool text_constants = false;  // every value of the text form is a lone string constant
  bool intervals = false;  // every value of the real form is an integer constant: an integer passes by its intervals
};

// The most arguments a call of a plan takes (a call with more goes the general way).
inline constexpr std::size_t kMostCallArguments = 8;

// An expression that calls user functions with arguments computed at once (see compiled_calls.cpp): operands joined
// by binary operators, at least one of them a call; every other operand is a lone constant or name, and every
// argument a quick expression (its index), a lone constant or a lone name.
struct CallArgument {
  enum Kind : std::uint8_t { kQuick, kConstant, kName };
  Kind kind = kQuick;
  std::uint16_t token = 0;
  std::int16_t expression = -1;  // kQuick: the index into the line's quick expressions
};
struct CallOperand {
  enum Kind : std::uint8_t { kCall, kConstant, kName };
  Kind kind = kCall;
  std::uint16_t token = 0;  // the function's, the constant's or the name's token; the operator's is the one before
  std::uint16_t close = 0;  // kCall: its closing parenthesis
  std::vector<CallArgument> arguments;
};
struct CallExpression {
  std::uint16_t first = 0;  // the token it starts at
  std::uint16_t end_token = 0;
  std::vector<CallOperand> operands;
};

// A line of a source with its tokens from the first to the end of the line.
struct CachedLine {
  std::string text;
  std::uint32_t start = 0;  // where the line starts in its source
  std::uint32_t next_line = 0;
  std::vector<CachedToken> tokens;
  bool complete = false;  // every token up to the end of the line is recorded
  // The cached line that starts at next_line, once it has been fetched after this one (the cache of one version
  // of the text holds both, so the link lives exactly as long as they do).
  CachedLine* next = nullptr;
  // Per token: -1 not tried yet, -2 no quick expression starts there, else the index into `expressions`.
  std::vector<std::int16_t> quick;
  // Per token: the same for a whole assignment `name = expression` that starts there.
  std::vector<std::int16_t> assignments;
  std::vector<QuickExpression> expressions;
  // Per token: the same for the tests of a CASE line that start there, as an index into `case_lists`.
  std::vector<std::int16_t> case_index;
  std::vector<QuickCaseList> case_lists;
  std::vector<QuickText> texts;
  // Per token: -1 not tried yet, -2 no call expression starts there, else the index into `calls`.
  std::vector<std::int16_t> call_index;
  std::vector<CallExpression> calls;
  // Per token: the remembered lookup of its name (sized with the tokens once the line is complete).
  mutable std::vector<NameCacheEntry> names;
  // The line's instruction in its source's compiled form, once made (both live exactly as long as the text).
  Instruction* instruction = nullptr;
};

// Text versions are unique among all sources of the process, so that a source and its version name one text even
// after a released source's memory is reused by a new one.
inline std::uint64_t NextSourceVersion() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

class Source;

// A reader that reads a cached line's text in place (the scanner): told just before the text and its line cache
// go (the text is replaced or the source dropped), so that it can keep a copy of the line it is on.
class LineTextReader {
 public:
  virtual void LineTextGoing(const Source& source) = 0;

 protected:
  ~LineTextReader() = default;
};

enum class SourceKind : std::uint8_t {
  ProgramFile,
  WindowText,
  CommandText,
};

class Source {
 public:
  Source(SourceKind kind, std::string name, std::string text, bool encrypted = false)
      : kind_(kind), name_(std::move(name)), text_(std::move(text)), encrypted_(encrypted) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() { TellReaders(); }

  SourceKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // The name as locations show it: a window's text is named "W!" followed by its title.
  std::string LocationName() const { return kind_ == SourceKind::WindowText ? "W!" + name_ : name_; }
  std::string_view text() const { return text_; }
  bool encrypted() const { return encrypted_; }
  std::uint64_t version() const { return version_; }

  // A window takes over a file's source, or lets it go again: the kind and the name change, the text stays.
  void Rename(SourceKind kind, std::string name) {
    kind_ = kind;
    name_ = std::move(name);
  }

  void ReplaceText(std::string text) {
    TellReaders();
    text_ = std::move(text);
    version_ = NextSourceVersion();
    compiled_.reset();
    lines_.clear();
  }

  // The scanner's cache of this text's lines by their start offset.
  std::unordered_map<std::uint32_t, CachedLine>& line_cache() { return lines_; }
  // The compiled form of this text, made from the line cache; dropped with it.
  CompiledSource& compiled() {
    if (!compiled_) compiled_ = std::make_unique<CompiledSource>(lines_);
    return *compiled_;
  }

  // A reader of cached lines' text in place, told once before the text goes (and then forgotten).
  void AddReader(LineTextReader* reader) { readers_.push_back(reader); }
  void RemoveReader(LineTextReader* reader) {
    for (std::size_t i = 0; i < readers_.size(); ++i) {
      if (readers_[i] == reader) {
        readers_[i] = readers_.back();
        readers_.pop_back();
        return;
      }
    }
  }

  void AddReference() { ++references_; }
  void ReleaseReference() { if (references_ > 0) --references_; }
  int references() const { return references_; }
  void Lock() { ++locks_; }
  void Unlock() { if (locks_ > 0) --locks_; }
  bool locked() const { return locks_ > 0; }

 private:
  void TellReaders() {
    std::vector<LineTextReader*> readers;
    readers.swap(readers_);
    for (LineTextReader* reader : readers) reader->LineTextGoing(*this);
  }

  SourceKind kind_;
  std::string name_;
  std::string text_;
  bool encrypted_;
  std::uint64_t version_ = NextSourceVersion();
  std::unordered_map<std::uint32_t, CachedLine> lines_;
  std::unique_ptr<CompiledSource> compiled_;
  std::vector<LineTextReader*> readers_;
  int references_ = 0;
  int locks_ = 0;
};

// Sources by number. Numbers start at 1; a released source's number may be reused.
class SourceTable {
 public:
  int Add(SourceKind kind, std::string name, std::string text, bool encrypted = false) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (!sources_[i]) {
        sources_[i] = std::make_unique<Source>(kind, std::move(name), std::move(text), encrypted);
        return static_cast<int>(i) + 1;
      }
    }
    sources_.push_back(std::make_unique<Source>(kind, std::move(name), std::move(text), encrypted));
    return static_cast<int>(sources_.size());
  }
  Source* Get(int number) {
    if (number < 1 || number > static_cast<int>(sources_.size())) return nullptr;
    return sources_[number - 1].get();
  }
  // The number of a source of this kind and name, or 0.
  int Find(SourceKind kind, const std::string& name) const {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (sources_[i] && sources_[i]->kind() == kind && sources_[i]->name() == name) return static_cast<int>(i) + 1;
    }
    return 0;
  }
  const Source* Get(int number) const {
    if (number < 1 || number > static_cast<int>(sources_.size())) return nullptr;
    return sources_[number - 1].get();
  }
  // Drops a source that nothing refers to any more.
  void RemoveIfUnused(int number) {
    Source* source = Get(number);
    if (source && source->references() == 0 && !source->locked()) sources_[number - 1].reset();
  }
  void Clear() { sources_.clear(); }
  // One past the highest number in use or free.
  int end() const { return static_cast<int>(sources_.size()) + 1; }

 private:
  std::vector<std::unique_ptr<Source>> sources_;
};

}  // namespace tessarin
