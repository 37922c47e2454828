// The string functions. Arguments are checked with the shared checks; numeric positions and counts are read
// as 32-bit integers and limited in 64-bit arithmetic, so no sum of them can overflow.
#include "string_functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "builtin_names.h"
#include "calendar.h"
#include "language_limits.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;

// Characters past this window are not looked at: a 1 followed by 255 blanks and an x reads as 1.
// The window also bounds the digits that reach the conversion, which the out-of-range branch of
// ReadNumber relies on.
constexpr std::size_t kNumberWindow = 256;
constexpr int kSPrintBlock = 1024;

// Control characters, NUL among them, count as blanks. Without the cast, bytes from 0x80 up would
// be negative where char is signed and would pass as blanks too.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An optional parameter can be missing in two ways: the list ends before it, or its place is there
// but holds kNoValue. The count is tested first, so only listed places are asked for.
bool Present(const ArgumentList& arguments, int i) {
  return i < arguments.parameters && arguments.parameter(i) != kNoValue;
}

// A plain test that raises nothing, for callers such as SPrint and SubStr that answer a wrong
// argument with their own syntax message. The kNoValue test has to come first because the others
// look the value up.
bool IsAlphaScalar(ValueStore& store, ValueId id) {
  return id != kNoValue && store.desc(id).defined() && store.type(id) == ValueType::Alpha && !store.desc(id).is_array();
}

// std::clamp requires low <= high. SubStr meets this by passing 0 and a string length.
std::int64_t Limit(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

// Both bounds are inclusive, so an array valid from 1 to 5 holds index 5 but not index 0.
bool HoldsIndex(const ValueDesc& d, int index) { return index >= d.start_valid && index <= d.end_valid; }

}  // namespace

// Works in two passes: a scan by hand settles whether the text has the form of a number, then
// std::from_chars converts the part that was accepted. The scan keeps out spellings from_chars
// would take by itself, such as "inf" and "nan". An empty optional means "not a number", which
// StrToNum must tell apart from a number that is 0.
std::optional<double> ReadNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  const std::string_view window = text.substr(start, kNumberWindow);
  std::size_t i = 0;
  // Moves the shared position i past a run of digits and returns how many there were; the callers
  // need the count to reject parts without digits.
  auto digits = [&] {
    const std::size_t first = i;
    while (i < window.size() && window[i] >= '0' && window[i] <= '9') ++i;
    return i - first;
  };
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) ++i;
  std::size_t count = digits();
  if (i < window.size() && window[i] == '.') {
    ++i;
    // Digits on both sides of the point are counted together, so ".5" and "5." are accepted while
    // "." and a lone sign leave the count at 0 and are refused.
    count += digits();
  }
  if (count == 0) return std::nullopt;
  if (i < window.size() && (window[i] == 'E' || window[i] == 'e')) {
    ++i;
    if (i < window.size() && (window[i] == '+' || window[i] == '-')) ++i;
    // Once an E has been read, at least one digit must follow: "1e" and "1e+" are refused as a
    // whole, not read as 1.
    if (digits() == 0) return std::nullopt;
  }
  const std::size_t end = i;
  for (; i < window.size(); ++i) {
    if (!IsBlank(window[i])) return std::nullopt;
  }
  // from_chars takes no '+', and answers a magnitude beyond the doubles with out_of_range and no value.
  std::string_view number = window.substr(0, end);
  // At least one digit was counted above, so number is not empty and front() is valid.
  const bool negative = number.front() == '-';
  // The sign is taken off here and put back on return, so the range handling below deals with
  // magnitudes only: "-1e999" comes out as minus infinity.
  if (number.front() == '+' || negative) number.remove_prefix(1);
  double value = 0.0;
  auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small: the exponent's sign says which.
    const std::size_t e = number.find_first_of("Ee");
    // "1e-999" becomes 0 and "1e999" infinity. A number without an exponent cannot get here,
    // because 256 characters of digits stay within the range of a double. They also cannot shift
    // the point far enough for the exponent's sign to mislead.
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || ptr != number.data() + number.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Each handler stores its answer in result and returns true, or returns false to report failure to
// the caller. Modifiers are refused before the switch, so the handlers need not look for them.
// Numbers without a case go on to the base class.
bool StringFunctions::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  if (arguments.modifiers > 0) return machine.diagnostics().Raise(msg::UnknownModifiers);
  switch (number) {
    case fn::Asc:
      return Asc(machine, arguments, result);
    case fn::ChrS:
      return Chr(machine, arguments, result);
    case fn::ClipGet:
      return ClipGet(machine, result);
    case fn::ClipSet:
      return ClipSet(machine, arguments, result);
    case fn::InStr:
      return InStr(machine, arguments, result);
    case fn::LeftS:
      return LeftOrRight(machine, true, arguments, result);
    case fn::Len:
      return Len(machine, arguments, result);
    case fn::MidS:
      return Mid(machine, arguments, result);
    case fn::QFormat:
      return QFormat(machine, arguments, result);
    case fn::RightS:
      return LeftOrRight(machine, false, arguments, result);
    case fn::SPrint:
      return SPrint(machine, arguments, result);
    case fn::StringS:
      return StringOf(machine, arguments, result);
    case fn::StrToDate:
      return StrToDate(machine, arguments, result);
    case fn::StrToNum:
      return StrToNum(machine, arguments, result);
    case fn::SubStrS:
      return SubStr(machine, arguments, result);
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

// Modifiers are checked only for SetFormat; any other number reaches the base class with its
// arguments untouched.
bool StringFunctions::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  if (number == builtin_procedure::SetFormat) {
    if (arguments.modifiers > 0) return machine.diagnostics().Raise(msg::UnknownModifiers);
    return SetFormat(machine, arguments);
  }
  return BuiltinFamily::Procedure(machine, number, arguments);
}

bool StringFunctions::Unavailable(Machine& machine, const char* name) {
  std::string text = std::string("The built-in ") + (name ? name : "??") + " is not available in this version.";
  return machine.diagnostics().Raise(0, text);
}

// An empty string gives 0, the same answer as a string that starts with a NUL character. The cast
// keeps the code within 0 to 255: byte 0xE9 gives 233, not -23.
bool StringFunctions::Asc(Machine& machine, const ArgumentList& arguments, ValueId result) {
  const ValueId text = arguments.parameter(0);
  if (!checks_.String(text)) return false;
  const std::string_view s = machine.store().Text(text);
  machine.store().SetInteger(result, s.empty() ? 0 : static_cast<unsigned char>(s.front()));
  return true;
}

bool StringFunctions::Chr(Machine& machine, const ArgumentList& arguments, ValueId result) {
  long code = 0;
  if (!checks_.IntegerInRange(arguments.parameter(0), "ASCII value", 0, 255, &code)) return false;
  const char ch = static_cast<char>(static_cast<unsigned char>(code));
  // The view is given its length of 1 explicitly, so code 0 makes a string of one NUL character
  // and not an empty one.
  return machine.store().SetText(result, std::string_view(&ch, 1));
}

// An unavailable clipboard is not an error here: the answer is an empty string, which a program
// cannot tell from empty clipboard text. The other two failures raise a message.
bool StringFunctions::ClipGet(Machine& machine, ValueId result) {
  std::string block;
  switch (clipboard_.GetText(&block)) {
    case ClipboardStatus::Ok:
      break;
    case ClipboardStatus::Unavailable:
      return machine.store().SetText(result, "");
    case ClipboardStatus::CloseFailed:
      return machine.diagnostics().Raise(msg::UnableGetClipboard);
    case ClipboardStatus::OutOfMemory:
      return machine.diagnostics().Raise(msg::NotEnoughMemoryCopyStringClipboard);
  }
  const std::string_view text(block);
  // Text ends at the first NUL. Without one, find returns npos and substr takes the whole block.
  return machine.store().SetText(result, text.substr(0, text.find('\0')));
}

// Answers 1 when the text was set and 0 when the clipboard is unavailable, so a program can test
// for that case; the remaining failures raise a message instead.
bool StringFunctions::ClipSet(Machine& machine, const ArgumentList& arguments, ValueId result) {
  const ValueId text = arguments.parameter(0);
  if (!checks_.String(text)) return false;
  switch (clipboard_.SetText(machine.store().Text(text))) {
    case ClipboardStatus::Ok:
      machine.store().SetInteger(result, 1);
      return true;
    case ClipboardStatus::Unavailable:
      machine.store().SetInteger(result, 0);
      return true;
    case ClipboardStatus::CloseFailed:
      return machine.diagnostics().Raise(msg::UnableSetClipboard);
    case ClipboardStatus::OutOfMemory:
      return machine.diagnostics().Raise(msg::NotEnoughMemoryCopyStringClipboard1261);
  }
  return false;
}

bool StringFunctions::InStr(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (arguments.parameters < 2 || arguments.parameters > 3) return machine.diagnostics().Raise(msg::SyntaxInStr);
  const ValueId text_id = arguments.parameter(0);
  const ValueId find_id = arguments.parameter(1);
  if (!checks_.String(text_id) || !checks_.String(find_id)) return false;
  const std::string_view text = machine.store().Text(text_id);
  const std::string_view find = machine.store().Text(find_id);
  // Stays empty when the third parameter is left out, so InStrPosition can tell "no start given"
  // from any number, 0 and negative ones included.
  std::optional<std::int64_t> start;
  if (Present(arguments, 2)) {
    std::int32_t given = 0;
    if (!checks_.Long32(arguments.parameter(2), &given)) return false;
    start = given;
  }
  const std::int64_t at = InStrPosition(text, find, start, CaseSensitive());
  machine.store().SetInteger(result, static_cast<std::int32_t>(at));
  return true;
}

bool StringFunctions::LeftOrRight(Machine& machine, bool left, const ArgumentList& arguments, ValueId result) {
  const ValueId text_id = arguments.parameter(0);
  if (!checks_.String(text_id)) return false;
  std::int32_t given = 0;
  if (!checks_.Long32(arguments.parameter(1), &given)) return false;
  const std::string_view text = machine.store().Text(text_id);
  // The piece is copied into a string of its own before SetText writes to the store that holds the
  // source text, so it does not depend on that text staying in place.
  const std::string piece(left ? LeftOfText(text, given) : RightOfText(text, given));
  return machine.store().SetText(result, piece);
}

bool StringFunctions::Len(Machine& machine, const ArgumentList& arguments, ValueId result) {
  const ValueId text_id = arguments.parameter(0);
  if (!checks_.String(text_id)) return false;
  // The full stored size is answered; NUL characters count like any other.
  machine.store().SetInteger(result, static_cast<std::int32_t>(machine.store().Text(text_id).size()));
  return true;
}

bool StringFunctions::Mid(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (arguments.parameters < 2 || arguments.parameters > 3) return machine.diagnostics().Raise(msg::SyntaxMid);
  const ValueId text_id = arguments.parameter(0);
  if (!checks_.String(text_id)) return false;
  std::int32_t given_start = 0;
  if (!checks_.Long32(arguments.parameter(1), &given_start)) return false;
  // Left empty when the third parameter is missing, which MidOfText receives as a different case
  // from a count of 0.
  std::optional<std::int64_t> count;
  if (Present(arguments, 2)) {
    std::int32_t given_count = 0;
    if (!checks_.Long32(arguments.parameter(2), &given_count)) return false;
    count = given_count;
  }
  const std::string piece(MidOfText(machine.store().Text(text_id), given_start, count));
  return machine.store().SetText(result, piece);
}

// The steps run from checks to changes: the variable is checked, then the format, then the format
// is added to the list, and the reference is set last. On any failure the variable therefore keeps
// the format it had.
bool StringFunctions::SetFormat(Machine& machine, const ArgumentList& arguments) {
  if (lists_ == nullptr) return Unavailable(machine, BuiltinProcedureName(builtin_procedure::SetFormat));
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.parameters < 1 || arguments.parameters > 2) return diagnostics.Raise(msg::SyntaxSetFormat);
  // Only a variable keeps a format: an intermediate value would lose it at once.
  const ValueId variable = arguments.parameter(0);
  // The order matters: the type and kind are read only once the value is known to exist and to be
  // defined.
  const bool is_variable = variable != kNoValue && store.desc(variable).defined() && IsDataType(store.type(variable)) &&
                           store.kind(variable) != SymbolKind::Intermediate;
  if (!is_variable || lists_->ListOf(store.type(variable)) == nullptr) {
    diagnostics.Raise(msg::GgvVarDefinedDataVariable);
    return diagnostics.Raise(msg::SyntaxSetFormat);
  }
  if (!Present(arguments, 1)) {
    // Leaving out the format is a valid call: it resets the reference to 0 and touches no list.
    store.set_format_ref(variable, 0);
    return true;
  }
  const ValueId format_id = arguments.parameter(1);
  if (!checks_.String(format_id)) return false;
  // A format ends at its first NUL byte, in the list as everywhere else.
  std::string_view format = store.Text(format_id);
  format = format.substr(0, format.find('\0'));
  // Validation is done against the variable's type and before AddFormat, so a refused format never
  // enters the list.
  if (!ValidateFormat(format, store.type(variable), diagnostics)) return false;
  const int index = lists_->AddFormat(store.type(variable), format);
  // A format reference is 16 bits wide; a list never holds more elements than an array.
  if (index < 0 || index > UINT16_MAX) return diagnostics.Raise(msg::NotEnoughMemoryAddFormatPredefined);
  store.set_format_ref(variable, static_cast<std::uint16_t>(index));
  return true;
}

bool StringFunctions::QFormat(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (lists_ == nullptr) return Unavailable(machine, BuiltinFunctionName(fn::QFormat));
  const ValueId variable = arguments.parameter(0);
  if (!checks_.DataValue(variable)) return false;
  ValueStore& store = machine.store();
  // A reference counts within the list for one type, so FormatOf needs both the type and the
  // reference.
  return store.SetText(result, lists_->FormatOf(store.type(variable), store.format_ref(variable), kFormatTextLimit));
}

// A single argument is the item itself, laid out without a given format, even if it is a string.
// With two or more, the first is the format and the items start at index 1. The text gathers in a
// sink and reaches result only after every item and the trailing text have succeeded.
bool StringFunctions::SPrint(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (lists_ == nullptr) return Unavailable(machine, BuiltinFunctionName(fn::SPrint));
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.parameters < 1) return diagnostics.Raise(msg::SyntaxSPrint);
  const bool own_format = arguments.parameters == 1;
  // The format is copied: the break poll between items may let other parts of the environment run.
  std::string format;
  if (!own_format) {
    if (!IsAlphaScalar(store, arguments.parameter(0))) return diagnostics.Raise(msg::SyntaxSPrint);
    format = std::string(store.Text(arguments.parameter(0)));
  }
  SinkSetup setup;
  // The local string is declared ahead of setup and sink and so outlives both.
  if (!own_format) setup.format = format;
  setup.report_errors = true;
  setup.diagnostics = &diagnostics;
  setup.lists = lists_;
  OutputSink sink(kSPrintBlock, /*growing=*/true, setup);

  for (int i = own_format ? 0 : 1; i < arguments.parameters; ++i) {
    // Asked before each item, so a long argument list can be broken off. The sink gets the Stopped
    // status first so that ReportStatus has it to report; result is not written.
    if (poll_.StopRequested()) {
      sink.set_status(SinkStatus::Stopped);
      sink.ReportStatus();
      return false;
    }
    const ValueId item = arguments.parameter(i);
    if (!checks_.DataValue(item)) return false;
    // Each item is laid out as element 0. An array without that element is refused as the scalar it should be,
    // rather than with the formatter's internal index status, which would offer to end the environment.
    const ValueDesc& d = store.desc(item);
    if (d.is_array() && !HoldsIndex(d, 0)) return checks_.Scalar(item);
    if (!FormatValue(FormatItemOf(store, item, 0), sink)) return false;
  }
  // Text of the format after the last item has to be written before Finish, and the status is
  // checked before the text is taken, so a failed sink never supplies a result.
  WriteTrailingText(sink);
  sink.Finish();
  if (!sink.ReportStatus()) return false;
  return store.SetText(result, sink.text());
}

// The fill is either a number, taken as a character code, or a string, repeated as a pattern. An
// undefined value, an array or another type ends in the syntax message. The length is checked
// first, so nothing larger than kMaxStringLength is allocated.
bool StringFunctions::StringOf(Machine& machine, const ArgumentList& arguments, ValueId result) {
  long length = 0;
  if (!checks_.IntegerInRange(arguments.parameter(0), "String size", 0, kMaxStringLength, &length)) return false;
  const ValueId fill_id = arguments.parameter(1);
  ValueStore& store = machine.store();
  const bool defined_scalar = fill_id != kNoValue && store.desc(fill_id).defined() && !store.desc(fill_id).is_array();
  std::string made;
  if (defined_scalar && IsRealType(store.type(fill_id))) {
    long code = 0;
    if (!checks_.IntegerInRange(fill_id, "ASCII value", 0, 255, &code)) return false;
    made.assign(static_cast<std::size_t>(length), static_cast<char>(static_cast<unsigned char>(code)));
  } else if (defined_scalar && store.type(fill_id) == ValueType::Alpha) {
    const std::string_view fill = store.Text(fill_id);
    if (fill.size() <= 1) {
      // An empty fill string gives NUL characters, so the result still has the requested length.
      made.assign(static_cast<std::size_t>(length), fill.empty() ? '\0' : fill.front());
    } else {
      made.reserve(static_cast<std::size_t>(length));
      // The pattern restarts when used up and is cut at the length: 5 and "abc" give "abcab".
      for (long i = 0; i < length; ++i) made.push_back(fill[static_cast<std::size_t>(i) % fill.size()]);
    }
  } else {
    return machine.diagnostics().Raise(msg::SyntaxString);
  }
  return store.SetText(result, made);
}

bool StringFunctions::StrToDate(Machine& machine, const ArgumentList& arguments, ValueId result) {
  const ValueId text_id = arguments.parameter(0);
  if (!checks_.String(text_id)) return false;
  DateTime value;
  ParseDateTime(machine.store().Text(text_id), system_.century_split, &value);
  machine.store().SetDateTime(result, value);
  return true;
}

// The text is tried as a number first; the default is used only when ReadNumber refuses it. An
// infinite or zero result from an out-of-range number counts as read, so the default does not
// apply to it.
bool StringFunctions::StrToNum(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (arguments.parameters < 1 || arguments.parameters > 2) return machine.diagnostics().Raise(msg::SyntaxStrToNum);
  const ValueId text_id = arguments.parameter(0);
  if (!checks_.String(text_id)) return false;
  const bool has_default = Present(arguments, 1);
  // Checked before the text is read, so an unusable default is refused even when the text is a
  // valid number.
  if (has_default && !checks_.DataValue(arguments.parameter(1))) return false;
  if (std::optional<double> number = ReadNumber(machine.store().Text(text_id))) {
    machine.store().SetReal(result, *number);
    return true;
  }
  if (!has_default) return true;  // the result is already the integer-held 0
  return machine.store().MoveOrCopyValue(arguments.parameter(1), result) != kNoValue;
}

// Replaces find within a region of source given by start and count, and keeps the text on either
// side. For "abcabc", "b", "X", 3, 4 the region is "cabc", and the result is "abcaXc". The views
// into the store are only read until the result has been built in its own string.
bool StringFunctions::SubStr(Machine& machine, const ArgumentList& arguments, ValueId result) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.parameters < 3 || arguments.parameters > 5) return diagnostics.Raise(msg::SyntaxSubStr);
  for (int i = 0; i < 3; ++i) {
    if (!IsAlphaScalar(store, arguments.parameter(i))) return diagnostics.Raise(msg::SyntaxSubStr);
  }
  const std::string_view source = store.Text(arguments.parameter(0));
  const std::string_view find = store.Text(arguments.parameter(1));
  const std::string_view replace = store.Text(arguments.parameter(2));
  const auto length = static_cast<std::int64_t>(source.size());
  std::int64_t start = 0;
  if (Present(arguments, 3)) {
    std::int32_t given = 0;
    if (!checks_.Long32(arguments.parameter(3), &given)) return false;
    // Widened before the subtraction, so the smallest 32-bit value does not overflow.
    start = static_cast<std::int64_t>(given) - 1;
  }
  // A start of 0 or less means the beginning. One past the end becomes length, which leaves an
  // empty region there and keeps substr from throwing.
  start = Limit(start, 0, length);
  // With nothing to find, the default region is empty, so replace is inserted right at start.
  // Otherwise the default is large and is cut to the rest of the source below.
  std::int64_t count = find.empty() ? 0 : kMaxStringLength;
  if (Present(arguments, 4)) {
    std::int32_t given = 0;
    if (!checks_.Long32(arguments.parameter(4), &given)) return false;
    count = std::max<std::int64_t>(0, given);
  }
  count = std::min(count, length - start);
  const auto s = static_cast<std::size_t>(start);
  const auto n = static_cast<std::size_t>(count);
  const std::string_view region = source.substr(s, n);

  // The result may exceed the string limit only by what the store refuses, so it is built in full first.
  std::string made(source.substr(0, s));
  // An empty find inserts replace behind the region: "abcd", "", "X", 3 gives "abXcd", and with a
  // count of 1 "abcXd".
  if (find.empty()) {
    made.append(region);
    made.append(replace);
  } else {
    std::size_t at = 0;
    while (at < region.size()) {
      // Only the region is searched, so a match must lie wholly inside it.
      const std::size_t found = FindText(region, find, at, CaseSensitive());
      if (found == std::string_view::npos) break;
      made.append(region.substr(at, found - at));
      made.append(replace);
      // Continues behind the match, so matches do not overlap and replaced text is not searched
      // again: "aaa" with "aa" replaced by "b" gives "ba". As find is not empty here, the loop
      // always advances.
      at = found + find.size();
      // Without this stop, 32767 one-character matches and a replacement of 32767 characters would
      // build a string of about a billion characters just to be refused.
      if (made.size() > static_cast<std::size_t>(kMaxStringLength)) break;  // refused below in any case
    }
    if (at < region.size()) made.append(region.substr(at));
  }
  made.append(source.substr(s + n));
  return store.SetText(result, made);
}

}  // namespace tessarin
