// The source scanner. It reads one line at a time from the top frame's cursor into its line buffer and
// scans tokens in place. It must never read past the text it was given: every offset it takes from a frame
// is checked against the source's current length, because a source can change while a program is stopped.
#include "scanner.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "builtin_names.h"
#include "name_hash.h"
#include "numeric.h"
#include "scramble.h"

namespace tessarin {

namespace {

constexpr std::uint8_t kBlank = 0xFE;
constexpr std::uint8_t kNotAllowed = 0xFF;
constexpr std::uint8_t kNameChar = 0;

constexpr std::array<std::uint8_t, 128> MakeClasses() {
  std::array<std::uint8_t, 128> classes{};
  for (int c = 0; c < 128; ++c) classes[c] = kNotAllowed;
  classes[0] = tok::kEndOfLine;
  for (int c = 1; c <= 32; ++c) classes[c] = kBlank;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kNameChar;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kNameChar;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kNameChar;
  for (char c : {'_', '!', '$', '%', '?', '@'}) classes[static_cast<unsigned char>(c)] = kNameChar;
  classes['"'] = tok::kString;
  classes['#'] = tok::kHash;
  classes['\''] = tok::kEndOfLine;
  classes['('] = tok::kOpenParen;
  classes[')'] = tok::kCloseParen;
  classes[','] = tok::kComma;
  classes['.'] = tok::kPeriod;
  classes[':'] = tok::kColon;
  classes[';'] = tok::kSemicolon;
  classes['['] = tok::kOpenBracket;
  classes[']'] = tok::kCloseBracket;
  classes['{'] = tok::kOpenBrace;
  classes['}'] = tok::kCloseBrace;
  classes['*'] = tok::kMultiply;
  classes['+'] = tok::kPlus;
  classes['-'] = tok::kMinus;
  classes['/'] = tok::kDivide;
  classes['\\'] = tok::kBackslash;
  classes['^'] = tok::kPower;
  classes['<'] = tok::kLess;
  classes['='] = tok::kEqual;
  classes['>'] = tok::kGreater;
  return classes;
}

constexpr std::array<std::uint8_t, 128> kClasses = MakeClasses();

std::uint8_t ClassOf(unsigned char c) {
  if (c >= 128) return kBlank;  // characters 128..255 are blanks between tokens
  return kClasses[c];
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(unsigned char c) { return c < 128 && kClasses[c] == kNameChar; }

}  // namespace

Scanner::Scanner(ValueStore& store, Diagnostics& diagnostics) : store_(store), diagnostics_(diagnostics) {}

Scanner::~Scanner() {
  if (viewed_ != nullptr) viewed_->RemoveReader(this);
}

void Scanner::LineTextGoing(const Source& source) {
  if (viewed_ != &source) return;
  viewed_ = nullptr;  // the source forgets its readers as it tells them
  if (line_.data() != own_.data()) {
    own_.assign(line_);
    UseOwnText();
  }
}

void Scanner::Reset() {
  cursor_ = nullptr;
  cached_ = nullptr;
  current_index_ = kNoTokenIndex;
  own_.clear();
  UseOwnText();
  line_valid_ = false;
  position_ = cur_.start = cur_.length = 0;
  cur_.token = tok::kEndOfSource;
  cur_.name = false;
  symbol_ = kNoValue;
}

bool Scanner::FetchLine() {
  own_.clear();
  UseOwnText();
  position_ = cur_.start = cur_.length = 0;
  symbol_ = kNoValue;
  cur_.name = false;
  line_valid_ = false;
  CachedLine* previous = cached_ != nullptr && cursor_ != nullptr && cursor_->source != nullptr &&
                                 cursor_->source->version() == cached_version_ && cached_source_ == cursor_->source
                             ? cached_
                             : nullptr;
  cached_ = nullptr;
  current_index_ = kNoTokenIndex;
  if (cursor_ == nullptr || cursor_->source == nullptr) {
    cur_.token = tok::kEndOfSource;
    return false;
  }
  Source& source = *cursor_->source;
  std::string_view text = source.text();
  std::uint32_t end = std::min<std::uint32_t>(cursor_->length, static_cast<std::uint32_t>(text.size()));
  std::uint32_t at = cursor_->next_line;
  cursor_->line_start = at;
  if (at >= end) {
    cur_.token = tok::kEndOfSource;
    return false;
  }
  const bool encrypted = source.encrypted();
  // Only a frame that reads the whole text shares the cache: a frame limited to an older length reads its own.
  const bool cacheable = !encrypted && end == text.size();
  if (cacheable) {
    CachedLine* hit = nullptr;
    if (previous != nullptr && previous->next != nullptr && previous->next_line == at) {
      hit = previous->next;  // the line after the last one, as it mostly is
    } else {
      auto& lines = source.line_cache();
      auto found = lines.find(at);
      if (found != lines.end()) hit = &found->second;
      if (previous != nullptr && hit != nullptr && previous->next_line == at) previous->next = hit;
    }
    if (hit != nullptr) {
      UseCachedLine(*hit, source);
      ScanToken();
      return true;
    }
  }
  const std::uint32_t line_begin = at;
  auto char_at = [&](std::uint32_t i) {
    char c = text[i];
    return encrypted ? UnscrambleChar(c) : c;
  };
  while (at < end) {
    char c = char_at(at);
    if (c == '\r') {
      ++at;
      if (at < end && char_at(at) == '\n') ++at;
      break;
    }
    if (c == '\n') {
      ++at;
      break;
    }
    if (static_cast<int>(own_.size()) >= kMaxLineLength) {
      UseOwnText();
      cursor_->next_line = at;
      line_valid_ = true;
      cur_.token = tok::kEndOfSource;
      position_ = cur_.start = static_cast<int>(line_.size());  // the mark goes where the line became too long
      diagnostics_.Raise(msg::LineTooLong);
      return false;
    }
    // A NUL inside the text would end the line buffer early; it scans as a character that is not allowed.
    own_.push_back(c == '\0' ? '\x7F' : c);
    ++at;
  }
  UseOwnText();
  cursor_->next_line = at;
  line_valid_ = true;
  if (cacheable) {
    CachedLine& line = source.line_cache()[line_begin];
    line = CachedLine{};
    line.text = own_;
    line.start = line_begin;
    line.next_line = at;
    if (previous != nullptr && previous->next_line == line_begin) previous->next = &line;
    cached_ = &line;
    cached_version_ = source.version();
    cached_source_ = &source;
    replay_index_ = 0;
  }
  ScanToken();
  return true;
}

int Scanner::NextTokenScanned() {
  if (cur_.token == tok::kEndOfLine) {
    FetchLine();
    return cur_.token;
  }
  if (cur_.token == tok::kEndOfSource) return cur_.token;
  ScanToken();
  return cur_.token;
}

bool Scanner::NextStatement() {
  cur_.token = tok::kEndOfLine;
  while (cur_.token == tok::kEndOfLine) {
    NextToken();
    if (diagnostics_.ErrorPending()) return false;
  }
  return cur_.token != tok::kEndOfSource;
}

bool Scanner::Reposition(std::uint32_t line_start, int token_offset) {
  if (cursor_ == nullptr) return false;
  cursor_->next_line = line_start;
  if (!FetchLine()) return false;
  if (token_offset < 0 || token_offset > static_cast<int>(line_.size())) token_offset = static_cast<int>(line_.size());
  position_ = token_offset;
  ScanToken();
  return true;
}

ReplayMark Scanner::Mark() const {
  if (current_index_ == kNoTokenIndex || cached_ == nullptr || !cached_->complete) return {};
  return ReplayMark{cached_, cached_source_, cached_version_, static_cast<std::uint32_t>(current_index_)};
}

bool Scanner::Resume(const ReplayMark& mark, std::uint32_t line_start, int token_offset) {
  // The mark holds only while its source is the one being read, unchanged and read whole, as FetchLine caches.
  Source* source = cursor_ != nullptr ? cursor_->source : nullptr;
  if (mark.line == nullptr || source == nullptr || source != mark.source || source->version() != mark.version ||
      source->encrypted() || cursor_->length < source->text().size() || mark.line->start != line_start ||
      mark.index >= mark.line->tokens.size() || mark.line->tokens[mark.index].start != token_offset) {
    return Reposition(line_start, token_offset);
  }
  UseCachedLine(*mark.line, *source);
  TakeToken(mark.index);
  return true;
}

bool Scanner::PlaceAt(CachedLine& line) {
  Source* source = cursor_ != nullptr ? cursor_->source : nullptr;
  if (source == nullptr || !line.complete || line.tokens.empty() || source->encrypted() ||
      cursor_->length < source->text().size()) {
    if (cursor_ != nullptr) cursor_->next_line = line.start;
    return FetchLine();
  }
  UseCachedLine(line, *source);
  TakeToken(0);
  return true;
}

void Scanner::ViewSource(Source& source) {
  if (viewed_ != nullptr) viewed_->RemoveReader(this);
  source.AddReader(this);
  viewed_ = &source;
}

bool Scanner::NextStatementAfter(CachedLine& line) {
  if (cursor_ != nullptr && cursor_->source != nullptr) {
    cached_ = &line;
    cached_version_ = cursor_->source->version();
    cached_source_ = cursor_->source;
  }
  return NextStatement();
}

void Scanner::SkipRestOfLine() {
  if (cached_ != nullptr && cursor_ != nullptr && cursor_->source == cached_source_ && cached_source_ != nullptr &&
      cached_source_->version() == cached_version_ && !cached_->complete && !cached_->tokens.empty() &&
      cached_->tokens.back().end == position_) {
    while (cur_.token != tok::kEndOfLine && position_ < static_cast<int>(line_.size())) {
      const int from = position_;
      ScanFresh();
      Record(from);
      if (position_ <= from) break;
    }
    if (cur_.token != tok::kEndOfLine) {
      const int from = position_;
      ScanFresh();
      Record(from);
    }
  }
  cur_.token = tok::kEndOfLine;
  cur_.length = 0;
  position_ = static_cast<int>(line_.size());
  cur_.start = position_;
  current_index_ = kNoTokenIndex;
}

void Scanner::ScanToken() {
  if (cached_ != nullptr) {
    if (cursor_ == nullptr || cursor_->source == nullptr || cursor_->source->version() != cached_version_) {
      cached_ = nullptr;  // the text changed under the line: scan what was read
    } else if (cached_->complete) {
      if (Replay()) return;
    } else {
      // A line recorded only in part (a skipped line: its first token) replays what it holds and records on.
      if (!cached_->tokens.empty() && position_ < cached_->tokens.back().end && Replay()) return;
      const int from = position_;
      ScanFresh();
      Record(from);
      return;
    }
  }
  ScanFresh();
}

bool Scanner::Replay() {
  const std::vector<CachedToken>& tokens = cached_->tokens;
  std::size_t i = replay_index_;
  if (i >= tokens.size() || tokens[i].scan_from != position_) {
    // Repositioned: find the token whose scan starts here, or that starts here itself.
    i = 0;
    while (i < tokens.size() && tokens[i].scan_from != position_ && tokens[i].start != position_) ++i;
    if (i == tokens.size()) return false;
  }
  TakeToken(i);
  return true;
}

void Scanner::TakeToken(std::size_t i) {
  replay_index_ = i + 1;
  current_index_ = i;
  cur_ = cached_->tokens[i];
  position_ = cur_.end;
  symbol_ = kNoValue;
  if (cur_.system_value) {
    cur_.integer_value = cur_.builtin_code == 1   ? metrics_.horizontal_pixels_per_inch
                         : cur_.builtin_code == 2 ? metrics_.vertical_pixels_per_inch
                                                  : 65536;
  }
}

void Scanner::Record(int scan_from) {
  std::vector<CachedToken>& tokens = cached_->tokens;
  // Only a scan that continues where the last recorded one ended extends the record.
  const int expected = tokens.empty() ? 0 : tokens.back().end;
  if (scan_from != expected) return;
  CachedToken t = cur_;
  t.scan_from = static_cast<std::int16_t>(scan_from);
  t.end = static_cast<std::int16_t>(position_);
  tokens.push_back(t);
  if (cur_.token == tok::kEndOfLine) cached_->complete = true;
}

void Scanner::JumpToTokenScanned(std::size_t index) {
  replay_index_ = index;
  position_ = cached_->tokens[index].scan_from;
  ScanToken();
}

void Scanner::ScanFresh() {
  current_index_ = kNoTokenIndex;
  cur_.system_value = false;
  const int size = static_cast<int>(line_.size());
  auto at = [&](int i) -> unsigned char { return i < size ? static_cast<unsigned char>(line_[i]) : 0; };
  symbol_ = kNoValue;
  cur_.name = false;
  while (position_ < size && ClassOf(at(position_)) == kBlank) ++position_;
  cur_.start = position_;
  unsigned char first = at(position_);
  std::uint8_t cls = ClassOf(first);

  if (cls == tok::kEndOfLine) {
    cur_.token = tok::kEndOfLine;
    cur_.length = 0;
    position_ = size;  // the rest of the line is ignored
    return;
  }
  if (cls == tok::kString) {
    int i = position_ + 1;
    cur_.doubled_quotes = false;
    for (;;) {
      if (i >= size) {
        cur_.token = tok::kBad;
        cur_.length = size - position_;
        position_ = size;
        return;
      }
      if (line_[i] == '"') {
        if (at(i + 1) == '"') {
          cur_.doubled_quotes = true;
          i += 2;
          continue;
        }
        break;
      }
      ++i;
    }
    cur_.token = tok::kString;
    cur_.length = i + 1 - position_;
    position_ = i + 1;
    return;
  }
  if (cls == kNotAllowed) {
    cur_.token = tok::kBad;
    cur_.length = 1;
    ++position_;
    return;
  }
  if (cls == tok::kLess) {
    if (at(position_ + 1) == '=') {
      cur_.token = tok::kLessEqual;
      cur_.length = 2;
    } else if (at(position_ + 1) == '>') {
      cur_.token = tok::kNotEqual;
      cur_.length = 2;
    } else {
      cur_.token = tok::kLess;
      cur_.length = 1;
    }
    position_ += cur_.length;
    return;
  }
  if (cls == tok::kGreater) {
    cur_.token = at(position_ + 1) == '=' ? tok::kGreaterEqual : tok::kGreater;
    cur_.length = cur_.token == tok::kGreaterEqual ? 2 : 1;
    position_ += cur_.length;
    return;
  }
  bool number = IsDigit(first);
  if (cls == tok::kPeriod) {
    if (at(position_ + 1) == '.') {
      cur_.token = tok::kDotDot;
      cur_.length = 2;
      position_ += 2;
      return;
    }
    if (!IsDigit(at(position_ + 1))) {
      cur_.token = tok::kPeriod;
      cur_.length = 1;
      ++position_;
      return;
    }
    number = true;
  }
  if (number) {
    int i = position_;
    while (IsDigit(at(i))) ++i;
    int digits = i - position_;
    bool real = false;
    auto exponent_follows = [&](int j) {
      if ((at(j) | 0x20) != 'e') return false;
      int k = j + 1;
      if (at(k) == '+' || at(k) == '-') ++k;
      return IsDigit(at(k));
    };
    if (at(i) == '.' || exponent_follows(i)) {
      real = true;
      if (at(i) == '.' && at(i + 1) != '.') {
        ++i;
        while (IsDigit(at(i))) ++i;
      }
      if (exponent_follows(i)) {
        ++i;
        if (at(i) == '+' || at(i) == '-') ++i;
        while (IsDigit(at(i))) ++i;
      }
    } else if (digits > 9) {
      real = true;
    }
    cur_.length = i - position_;
    const char* begin = line_.data() + position_;
    if (real) {
      double value = 0.0;
      // from_chars does not accept a leading '.', nor a trailing one before an exponent; give it a clean copy.
      std::string text(begin, static_cast<std::size_t>(cur_.length));
      if (text.front() == '.') text.insert(text.begin(), '0');
      auto dot = text.find('.');
      if (dot != std::string::npos && (dot + 1 == text.size() || !IsDigit(text[dot + 1]))) text.insert(dot + 1, "0");
      auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      if (result.ec == std::errc::result_out_of_range) {
        // Too large for a double: the decimal conversion gives infinity (or zero for tiny values).
        bool negative_exponent = text.find("e-") != std::string::npos || text.find("E-") != std::string::npos;
        value = negative_exponent ? 0.0 : HUGE_VAL;
      }
      cur_.real_value = value;
      cur_.token = tok::kReal;
    } else {
      std::int32_t value = 0;
      std::from_chars(begin, begin + cur_.length, value);
      cur_.integer_value = value;
      cur_.token = tok::kInteger;
    }
    position_ = i;
    return;
  }
  if (cls == kNameChar) {
    int i = position_;
    while (IsNameChar(at(i))) ++i;
    cur_.length = i - position_;
    position_ = i;
    std::string_view name(line_.data() + cur_.start, static_cast<std::size_t>(cur_.length));
    const BuiltinName* builtin = FindBuiltin(name);
    if (builtin != nullptr) {
      switch (builtin->kind) {
        case tok::kName:  // named constant
          cur_.token = tok::kInteger;
          cur_.integer_value = builtin->value();
          return;
        case tok::kSystemValue:
          cur_.token = tok::kInteger;
          cur_.system_value = true;
          cur_.builtin_code = builtin->code;
          cur_.integer_value = builtin->code == 1   ? metrics_.horizontal_pixels_per_inch
                           : builtin->code == 2 ? metrics_.vertical_pixels_per_inch
                                                : 65536;
          return;
        case tok::kEndOfLine:  // REM: the rest of the line is a comment
          cur_.token = tok::kEndOfLine;
          cur_.length = 0;
          position_ = size;
          return;
        default:
          cur_.token = builtin->kind;
          cur_.builtin_code = builtin->code;
          cur_.builtin_info = builtin->info;
          cur_.integer_value = static_cast<std::int16_t>(builtin->code | (builtin->info << 8));
          return;
      }
    }
    cur_.token = tok::kName;
    cur_.name = true;
    cur_.hash = NameHash(name.substr(0, kNameSignificant));
    return;
  }
  // Any other class is the token it starts, one character long.
  cur_.token = cls;
  cur_.length = 1;
  ++position_;
}

std::string Scanner::TokenName() const {
  return std::string(token_text().substr(0, kNameSignificant));
}

std::string Scanner::StringValue() const { return StringConstantValue(token_text(), cur_.doubled_quotes); }

std::string StringConstantValue(std::string_view text, bool doubled_quotes) {
  std::string_view inner = text;
  if (inner.size() < 2) return {};
  inner = inner.substr(1, inner.size() - 2);
  if (!doubled_quotes) return std::string(inner);
  std::string value;
  value.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    value.push_back(inner[i]);
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return value;
}

ValueId Scanner::LookupToken(bool create) {
  if (cur_.token != tok::kName) return symbol_;
  if (!cur_.name) return symbol_;
  cur_.name = false;
  const std::string_view name = token_text().substr(0, kNameSignificant);
  ValueId id = kNoValue;
  if (CachedLine* line = cached_line()) {
    // A name of a cached line remembers its lookup for as long as the symbol table is unchanged.
    if (line->names.size() != line->tokens.size()) line->names.assign(line->tokens.size(), NameCacheEntry{});
    id = store_.FindNameCached(name, cur_.hash, &line->names[current_index_]);
    if (id == kNoValue && create) id = store_.LookupName(name, cur_.hash, ValueStore::Lookup::FindOrCreateGlobal);
  } else {
    id = store_.LookupName(name, cur_.hash,
                           create ? ValueStore::Lookup::FindOrCreateGlobal : ValueStore::Lookup::FindOnly);
  }
  if (id != kNoValue && store_.type(id) == ValueType::Alias) id = store_.Resolve(id);
  symbol_ = id;
  if (id != kNoValue && store_.type(id) == ValueType::Procedure) {
    cur_.token = store_.desc(id).payload.procedure.function ? tok::kFunction : tok::kProcedure;
  }
  return id;
}

ValueId Scanner::DeclareToken(int level) {
  if (cur_.token != tok::kName) return kNoValue;
  cur_.name = false;
  symbol_ = store_.DeclareName(token_text().substr(0, kNameSignificant), cur_.hash, level);
  return symbol_;
}

std::string Scanner::CurrentLine() const {
  if (cursor_ == nullptr || cursor_->source == nullptr) return "**** unable to get source ****";
  if (!line_valid_) {
    if (cursor_->line_start >= cursor_->length || cursor_->line_start >= cursor_->source->text().size())
      return "**** EOF ****";
    return "**** unable to get source ****";
  }
  return std::string(line_);
}

int Scanner::LineNumber(std::string_view text, std::uint32_t offset, bool encrypted) {
  int line = 1;
  std::uint32_t end = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text.size()));
  for (std::uint32_t i = 0; i < end; ++i) {
    char c = encrypted ? UnscrambleChar(text[i]) : text[i];
    if (c == '\r') {
      ++line;
      if (i + 1 < end && (encrypted ? UnscrambleChar(text[i + 1]) : text[i + 1]) == '\n') ++i;
    } else if (c == '\n') {
      ++line;
    }
  }
  // A position at or past the end of a text that ends with a line end counts as the line after the last.
  return line;
}

std::string Scanner::DumpTokens(std::string_view line, ValueStore& store, Diagnostics& diagnostics) {
  Source source(SourceKind::CommandText, "dump", std::string(line));
  LineCursor cursor{&source, static_cast<std::uint32_t>(source.text().size()), 0, 0};
  Scanner scanner(store, diagnostics);
  scanner.set_cursor(&cursor);
  std::string dump;
  if (!scanner.FetchLine()) return diagnostics.ErrorPending() ? "error" : "76";
  for (;;) {
    int token = scanner.token();
    if (!dump.empty()) dump += ' ';
    dump += std::to_string(token);
    switch (token) {
      case tok::kInteger: dump += ":" + std::to_string(scanner.integer_value()); break;
      case tok::kReal: dump += ":" + ShortestText(scanner.real_value()); break;
      case tok::kString: dump += ":" + scanner.StringValue(); break;
      case tok::kName: dump += ":" + scanner.TokenName(); break;
      case tok::kFunction:
      case tok::kProcedure:
      case tok::kSetProc: dump += "#" + std::to_string(scanner.builtin_number()); break;
      case tok::kEndOfLine:
      case tok::kEndOfSource: break;
      default:
        if (token >= tok::kNot) dump += ":" + std::string(scanner.token_text());
        break;
    }
    if (token == tok::kEndOfLine || token == tok::kEndOfSource) break;
    scanner.ScanFresh();
  }
  return dump;
}

}  // namespace tessarin
