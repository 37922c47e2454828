// The format language and the output sink: scanning a format for its elements, laying out one value with an
// element, and the predefined format lists.
// Digits are always made by std::to_chars from the exact binary value, and digit counts are read from that text,
// never from log10, so a number just below a power of ten is measured exactly as it is printed.
#include "formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "calendar.h"
#include "language_limits.h"
#include "numeric.h"

namespace tessarin {
namespace {

// Fraction digits that hold the exact decimal expansion of any double (the smallest subnormal has 1074).
constexpr int kExactDecimals = 1100;
// Significant digits beyond which every double's expansion is zeros (it has at most 767).
constexpr int kExactSignificant = 800;
// Above this many characters, sign and point included, a number that fits its numeric element
// switches to scientific notation.
constexpr int kNumberWidthLimit = 200;
// The tighter limit for texts with no field width to hold them: P(n), the whole part of a
// fraction, and a number that overflows the element of a value's own format.
constexpr int kPrecisionWidthLimit = 40;
// Applies to both signs, so P(-99) to P(99) are accepted. It also keeps the requested decimals far
// below kExactDecimals, which RoundedHalfAwayText relies on when it indexes the fraction digits.
constexpr int kMaxPrecision = 99;
constexpr int kMaxDenominator = 10000;

// These three are the starting defaults. Rebuild stores each of them at index 0 and again at index
// 1, and ResetDefaults puts them back at index 0 only.
const char* const kStartAlpha = "&";
const char* const kStartDate = "D(M1/D1/Y1)";
const char* const kStartReal = "######.####";

// The signs `$` and `*` count as plain digit positions once ParseNumeric has dealt with a prefix,
// so they widen the field just as `#` does.
bool IsNumericChar(char c) { return c == '#' || c == '$' || c == '*'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The class of the element that starts at position i, or nullopt when the character there is literal text.
std::optional<ElementClass> ElementAt(std::string_view format, std::size_t i) {
  char c = format[i];
  // At the end of the format the lookahead is NUL, which matches no test below, so a final "D",
  // "P", "F" or "." is literal text.
  char next = i + 1 < format.size() ? format[i + 1] : '\0';
  switch (c) {
    case '!':
    case '&':
    case '\\':
      return ElementClass::Alpha;
    case '#':
    case '$':
    case '*':
      return ElementClass::Numeric;
    case '.':
      // A point directly before a digit position opens a numeric element without integer positions (".##").
      if (IsNumericChar(next)) return ElementClass::Numeric;
      return std::nullopt;
    case 'F':
      // One digit is enough to claim the element; the range of the denominator and the parenthesis
      // are checked in ParseFraction. "F0(N1)" is therefore an element with a fault, not literal
      // text.
      if (IsDigit(next)) return ElementClass::Numeric;
      return std::nullopt;
    case 'P':
      if (next == '(') return ElementClass::Numeric;
      return std::nullopt;
    case 'D':
      if (next == '(') return ElementClass::Date;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Scans from *position for the next element, leaving *position on it (or at the end). The literal text before it
// is written into the sink when one is given; a failure to write ends the scan with End.
ElementClass ScanForElement(std::string_view format, std::size_t* position, OutputSink* sink) {
  std::string literal;
  std::size_t i = *position;
  std::optional<ElementClass> found;
  while (i < format.size()) {
    // An underscore makes the next character literal, so "_#" writes "#" and opens no element. A
    // lone underscore at the very end has nothing to escape and is written itself.
    if (format[i] == '_' && i + 1 < format.size()) {
      literal += format[i + 1];
      i += 2;
      continue;
    }
    found = ElementAt(format, i);
    if (found) break;
    literal += format[i];
    ++i;
  }
  *position = i;
  // The position has already been moved when the write fails, so the caller can still parse the
  // element there and step past it.
  if (sink != nullptr && !literal.empty() && !sink->PutText(literal)) return ElementClass::End;
  return found ? *found : ElementClass::End;
}

// The first three kinds belong to ElementClass::Alpha, and Numeric, Precision and Fraction all
// belong to ElementClass::Numeric. The class decides whether a value may use the element, the kind
// decides which writer lays it out.
enum class ElementKind : std::uint8_t { FirstChar, WholeString, FixedString, Numeric, Precision, Fraction, Date };

// One element as parsed: its span in the format and its fields. `status` holds a fault of its syntax.
struct Element {
  ElementKind kind = ElementKind::Numeric;
  // The position just after the element. The parsers set it for faulty elements too, because
  // FormatValue resumes the next value from here.
  std::size_t end = 0;
  SinkStatus status = SinkStatus::Ok;
  int width = 0;  // FirstChar, FixedString
  // Written first, before the fill; 0 when the element has none.
  char leading = 0;
  char fill = ' ';
  // Written after the fill, directly before the number, so the sign floats next to the first
  // digit; 0 when there is none.
  char currency = 0;
  // The positions before the point, which a minus sign also has to share with the digits.
  int integer_positions = 0;
  int decimals = 0;
  // Either 0 for no exponent field or 3 to 5, counting the E and the sign.
  int exponent_width = 0;
  // The power of ten to round to: -2 keeps two decimals, 2 rounds to hundreds.
  int precision = 0;
  int denominator = 0;
  // A half-open range of positions in the whole format, not an offset from the start of the
  // element.
  std::size_t layout_start = 0;  // Fraction, Date: the layout between the parentheses
  std::size_t layout_end = 0;
};

// The position of the first `)` from `from` on, skipping any character after a `_` (nested pairs counted when
// `nested`); npos when there is none.
std::size_t FindClosingParen(std::string_view format, std::size_t from, bool nested) {
  // The search starts behind the opening parenthesis, which is why the depth begins at 1. Without
  // `nested` it cannot rise, so the first unescaped `)` ends the search.
  int depth = 1;
  for (std::size_t i = from; i < format.size(); ++i) {
    char c = format[i];
    if (c == '_') {
      ++i;
    } else if (c == '(' && nested) {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// A run of decimal digits from *i, saturated well above every limit it is checked against.
std::optional<int> ReadDigits(std::string_view format, std::size_t* i) {
  // Without a digit the position stays where it was, so the caller can tell a missing number from
  // a zero.
  if (*i >= format.size() || !IsDigit(format[*i])) return std::nullopt;
  int value = 0;
  while (*i < format.size() && IsDigit(format[*i])) {
    // Saturating at each step keeps the product within int however long the run is, while the loop
    // still consumes every digit. The result then fails the caller's range check instead of
    // wrapping round to an acceptable number.
    value = std::min(value * 10 + (format[*i] - '0'), 1000000);
    ++*i;
  }
  return value;
}

// Reads the optional prefix, then digit positions with at most one point, then the exponent field.
// For each prefix the leading character, the currency sign and the integer positions add up to the
// length of the prefix, so a field comes out exactly as wide as its element. "**$##.##" gives
// leading `*`, currency `$`, 3 integer positions and 2 decimals: 8 characters for 8.
void ParseNumeric(std::string_view format, std::size_t start, Element* element) {
  std::string_view rest = format.substr(start);
  std::size_t i = start;
  element->kind = ElementKind::Numeric;
  // The longer prefix "**$" must be tested before "**", otherwise its `$` would be counted as a
  // digit position and no currency sign would be written.
  if (rest.starts_with("$$")) {
    element->currency = '$';
    element->integer_positions = 1;
    i += 2;
  } else if (rest.starts_with("$#")) {
    element->leading = '$';
    element->integer_positions = 1;
    i += 2;
  } else if (rest.starts_with("$**")) {
    element->leading = '$';
    element->fill = '*';
    element->integer_positions = 2;
    i += 3;
  } else if (rest.starts_with("**$")) {
    element->leading = '*';
    element->fill = '*';
    element->currency = '$';
    element->integer_positions = 1;
    i += 3;
  } else if (rest.starts_with("**")) {
    element->leading = '*';
    element->fill = '*';
    element->integer_positions = 1;
    i += 2;
  } else if (rest.starts_with("*#")) {
    element->leading = '*';
    element->integer_positions = 1;
    i += 2;
  }
  bool point = false;
  while (i < format.size()) {
    char c = format[i];
    if (IsNumericChar(c)) {
      // Positions count as decimals as soon as the point has been passed.
      ++(point ? element->decimals : element->integer_positions);
      ++i;
    } else if (c == '.' && !point && i + 1 < format.size() && IsNumericChar(format[i + 1])) {
      // A point joins the element only when a digit position follows. In "##." the point stays
      // literal text, and in "#.#.#" the second point opens a new element.
      point = true;
      ++i;
    } else {
      break;
    }
  }
  std::size_t carets = 0;
  while (i + carets < format.size() && format[i + carets] == '^') ++carets;
  // One or two carets are left behind as literal text. Of a run longer than five, five are taken
  // and the rest is literal.
  if (carets >= 3) {
    element->exponent_width = static_cast<int>(std::min<std::size_t>(carets, 5));
    i += static_cast<std::size_t>(element->exponent_width);
  }
  element->end = i;
}

// Expects `start` on the P of "P(", as ElementAt has checked, and accepts an optional sign, digits
// and the closing parenthesis with nothing between them.
void ParsePrecision(std::string_view format, std::size_t start, Element* element) {
  element->kind = ElementKind::Precision;
  std::size_t i = start + 2;
  bool negative = false;
  if (i < format.size() && (format[i] == '-' || format[i] == '+')) {
    negative = format[i] == '-';
    ++i;
  }
  std::optional<int> digits = ReadDigits(format, &i);
  if (!digits || i >= format.size() || format[i] != ')') {
    element->status = SinkStatus::Parens;
    // After a syntax fault the element is taken to reach the next `)`, or the end of the format,
    // so its remains are not written as literal text for the next value.
    std::size_t close = format.find(')', start);
    element->end = close == std::string_view::npos ? format.size() : close + 1;
    return;
  }
  // Set before the range check so that "P(100)" is skipped as a whole although it is refused.
  element->end = i + 1;
  if (*digits > kMaxPrecision) {
    element->status = SinkStatus::Precision;
    return;
  }
  element->precision = negative ? -*digits : *digits;
}

// Reads "Fd(layout)" with d from 1 to 10000. A missing opening parenthesis counts as a denominator
// fault; a missing closing one is a parenthesis fault.
void ParseFraction(std::string_view format, std::size_t start, Element* element) {
  element->kind = ElementKind::Fraction;
  std::size_t i = start + 1;
  std::optional<int> digits = ReadDigits(format, &i);
  if (!digits || *digits < 1 || *digits > kMaxDenominator || i >= format.size() || format[i] != '(') {
    element->status = SinkStatus::Denominator;
    // ElementAt has made sure that a digit follows the F, so this position lies beyond `start` and
    // the next scan makes progress.
    element->end = i;
    return;
  }
  element->denominator = *digits;
  // Parentheses do not nest in a fraction layout: the first unescaped `)` ends it, and a literal
  // one has to be written as "_)".
  std::size_t close = FindClosingParen(format, i + 1, false);
  if (close == std::string_view::npos) {
    element->status = SinkStatus::Parens;
    element->end = format.size();
    return;
  }
  element->layout_start = i + 1;
  element->layout_end = close;
  element->end = close + 1;
}

// Balanced parentheses may stand inside a date layout as literal text, so the closing one is found
// by counting pairs.
void ParseDate(std::string_view format, std::size_t start, Element* element) {
  element->kind = ElementKind::Date;
  std::size_t close = FindClosingParen(format, start + 2, true);
  if (close == std::string_view::npos) {
    element->status = SinkStatus::Parens;
    element->end = format.size();
    return;
  }
  element->layout_start = start + 2;
  element->layout_end = close;
  element->end = close + 1;
}

// Parses the element that starts at `start` (where the scan left its position).
Element ParseElement(std::string_view format, std::size_t start) {
  Element element;
  char c = format[start];
  if (c == '!') {
    element.kind = ElementKind::FirstChar;
    element.width = 1;
    element.end = start + 1;
  } else if (c == '&') {
    element.kind = ElementKind::WholeString;
    element.end = start + 1;
  } else if (c == '\\') {
    element.kind = ElementKind::FixedString;
    std::size_t close = format.find('\\', start + 1);
    std::size_t inner_end = close == std::string_view::npos ? format.size() : close;
    // Both backslashes count towards the width: a pair with three characters between them makes a
    // field of 5. What stands between them has no other effect.
    element.width = 2 + static_cast<int>(inner_end - start - 1);
    element.end = close == std::string_view::npos ? format.size() : close + 1;
  } else if (c == 'P') {
    ParsePrecision(format, start, &element);
  } else if (c == 'F') {
    ParseFraction(format, start, &element);
  } else if (c == 'D') {
    ParseDate(format, start, &element);
  } else {
    ParseNumeric(format, start, &element);
  }
  return element;
}

// ---- number text ----

// The text a value that is not finite is written as.
std::string NonFiniteText(double value) { return ShortestText(value); }

// "%14.6E": scientific with six decimals, an upper-case E, at least two exponent digits, right-aligned in 14.
std::string ScientificText(double value) {
  // The longest text is a sign, one digit, the point, six decimals and an exponent such as
  // "e-308", 14 characters in all, so the conversion cannot run out of buffer.
  std::array<char, 64> buffer;
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific, 6);
  std::string text(buffer.data(), result.ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  // A positive value with a two-digit exponent has 12 characters and gets two leading spaces.
  if (text.size() < 14) text.insert(0, 14 - text.size(), ' ');
  return text;
}

// The fixed-point text of a non-negative finite value with `decimals` decimals, rounded as the standard
// conversion rounds the exact binary value.
std::string FixedText(double magnitude, int decimals) {
  // Large enough for the widest case: 309 integer digits, the point and 1100 decimals make 1410
  // characters.
  std::array<char, 1536> buffer;
  int exact = std::min(decimals, kExactDecimals);
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::fixed, exact);
  std::string text(buffer.data(), result.ptr);
  // The expansion is complete at kExactDecimals, so the further decimals are exact zeros.
  if (decimals > exact) text.append(static_cast<std::size_t>(decimals - exact), '0');
  return text;
}

// Counts the characters before the point. A leading minus is among them, so "-12.50" gives 3;
// WriteNumeric depends on this to charge the sign to the integer positions.
std::size_t IntegerDigits(std::string_view text) {
  std::size_t point = text.find('.');
  return point == std::string_view::npos ? text.size() : point;
}

// Like std::to_chars, std::from_chars uses `.` as the point whatever the locale, so the texts
// built here can be read back directly.
double ParseDecimal(std::string_view text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The exact decimal expansion of a non-negative finite value rounded half away from zero to a multiple of
// 10^power (power < 0: to -power decimals). The text has -power decimals when power < 0, else none.
std::string RoundedHalfAwayText(double magnitude, int power) {
  // Works on decimal text, so no step can add a binary rounding error. For negative powers, -power
  // must stay below kExactDecimals, because the digit after the last kept one is read from the
  // fraction.
  std::string exact = FixedText(magnitude, kExactDecimals);
  std::size_t point = exact.find('.');
  std::string whole = exact.substr(0, point);
  std::string fraction = exact.substr(point + 1);
  std::string digits;
  char next = '0';
  int decimals = power < 0 ? -power : 0;
  std::size_t whole_length = 0;
  if (power < 0) {
    // The kept digits become one string without the point, so a carry can run from the decimals
    // into the whole part. 0.125 with power -2 keeps "012" and sees 5 next, giving "013" and
    // finally "0.13".
    digits = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
    next = fraction[static_cast<std::size_t>(decimals)];
    whole_length = whole.size();
  } else {
    std::size_t needed = static_cast<std::size_t>(power) + 1;
    // Zeros are put in front until at least one digit stands left of the rounding position: 7 with
    // power 2 becomes "007", keeps "0" and sees 0 next, so the result is "0".
    if (whole.size() < needed) whole.insert(0, needed - whole.size(), '0');
    whole_length = whole.size() - static_cast<std::size_t>(power);
    digits = whole.substr(0, whole_length);
    // For 1250 with power 2 the kept digits are "12" and the next one is 5, which rounds up to
    // "13" and ends as "1300".
    next = power == 0 ? fraction[0] : whole[whole_length];
  }
  // One digit settles the rounding because the text is the exact expansion: from 5 on, the dropped
  // part is at least half a unit.
  if (next >= '5') {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      // The carry has left the first digit, as when 99.5 becomes "00" and then "100". The whole
      // part grows by one digit, so the place of the point must move with it.
      if (i == 0) {
        digits.insert(0, 1, '1');
        ++whole_length;
      }
    }
  }
  std::string integer_part = digits.substr(0, whole_length);
  std::size_t first = integer_part.find_first_not_of('0');
  integer_part = first == std::string::npos ? "0" : integer_part.substr(first);
  // A zero result stays a single "0" and is not extended to "000".
  if (power > 0 && integer_part != "0") integer_part.append(static_cast<std::size_t>(power), '0');
  if (power >= 0) return integer_part;
  return integer_part + "." + digits.substr(whole_length);
}

// The fixed-point text with `decimals` decimals, a tie rounded half away from zero as the digit count of the
// numeric elements assumes (2.5 under "#" is 3). Only an exact tie needs the exact expansion.
std::string FixedHalfAwayText(double magnitude, int decimals) {
  if (decimals < kExactDecimals) {
    std::string longer = FixedText(magnitude, decimals + 1);
    // A tie always shows a 5 here, but a 5 does not prove a tie. The double nearest 0.15 lies
    // slightly below it, prints as "0.15" with two decimals, and the exact expansion correctly
    // gives "0.1" for one decimal. 0.125 is a true tie and gives "0.13".
    if (longer.back() == '5') return RoundedHalfAwayText(magnitude, -decimals);
  }
  return FixedText(magnitude, decimals);
}

// Step 9's number: the fixed-point text, or the scientific text when it would be wider than the limit.
std::string LimitedNumberText(const std::string& fixed, double signed_value, int width_limit) {
  // The scientific text replaces the whole number, sign included, so the value passed in must
  // carry the sign itself.
  if (static_cast<int>(fixed.size()) > width_limit) return ScientificText(signed_value);
  return fixed;
}

// The width includes the E and the sign, which leaves one to three digits. With width 4, exponent
// 7 gives "E+07", while 123 needs a third digit and fills the field with asterisks.
std::string ExponentText(int exponent, int width) {
  int digits = width - 2;
  long limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  long magnitude = std::labs(static_cast<long>(exponent));
  if (magnitude >= limit) return std::string(static_cast<std::size_t>(width), '*');
  std::string number = std::to_string(magnitude);
  std::string text = exponent < 0 ? "E-" : "E+";
  text.append(static_cast<std::size_t>(digits) - number.size(), '0');
  return text + number;
}

// Algorithms 5: a numeric element.
void WriteNumeric(OutputSink& sink, const Element& element, double value) {
  // Infinities and NaNs are written as plain text without regard to the width of the field.
  if (!std::isfinite(value)) {
    sink.PutText(NonFiniteText(value));
    return;
  }
  const int integer_positions = element.integer_positions;
  const int decimals = element.decimals;
  const int exponent_width = element.exponent_width;
  // The sign is taken before rounding, and negative zero counts as not negative. So -0.001 under
  // "##.#" is written "-0.0".
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  const std::string sign = negative ? "-" : "";

  std::string number;  // signed fixed-point text
  int digit_count = 0;
  int exponent = 0;
  double shown = value;  // the value the fixed-point text stands for (the mantissa with an exponent field)
  // Zero has no meaningful decimal exponent, so it takes the fixed path even with an exponent
  // field and keeps exponent 0: "##.##^^^^" gives " 0.00E+00".
  if (exponent_width == 0 || magnitude == 0.0) {
    number = sign + FixedHalfAwayText(magnitude, decimals);
    digit_count = static_cast<int>(IntegerDigits(number));
  } else {
    // The mantissa keeps the integer positions left after the sign; at least one, so that an element too narrow
    // for it still has a text for the own-format case.
    int mantissa_integers = std::max(1, integer_positions - (negative ? 1 : 0));
    // Example: 12346 under "##.##^^^^" has 2 mantissa integers and 4 significant digits. The
    // conversion gives "1.235e+04", the digits are "1235", and the exponent drops from 4 to 3
    // because two digits stand before the point: "12.35E+03".
    int significant = mantissa_integers + decimals;
    int precision = std::min(significant - 1, kExactSignificant);
    std::string buffer(static_cast<std::size_t>(precision) + 32, '\0');
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific,
                                precision);
    std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
      if (c != '.') digits += c;
    }
    // Adds zeros when the precision was capped, so that the substrings taken below have all their
    // digits.
    digits.resize(static_cast<std::size_t>(significant), '0');
    std::string_view exponent_text = scientific.substr(e + 1);
    // std::from_chars accepts a minus sign but not a plus sign, so the plus has to go first.
    if (!exponent_text.empty() && exponent_text[0] == '+') exponent_text.remove_prefix(1);
    int decimal_exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), decimal_exponent);
    exponent = decimal_exponent - (mantissa_integers - 1);
    number = sign + digits.substr(0, static_cast<std::size_t>(mantissa_integers));
    if (decimals > 0) number += "." + digits.substr(static_cast<std::size_t>(mantissa_integers));
    // Can still exceed the integer positions: a negative value in an element with one position
    // needs two, and an element without any needs at least one. Both then take the overflow path
    // below.
    digit_count = mantissa_integers + (negative ? 1 : 0);
    shown = ParseDecimal(number);
  }

  // Without a format string in the sink, the element came from the value's own entry in the lists
  // or from the default.
  const bool own_format = !sink.has_format();
  if (digit_count > integer_positions) {
    if (!own_format) {
      // The asterisks fill the field exactly: 123 under "##.#" gives 2 + 1 + 1 = 4 of them.
      // Columns of a table therefore stay aligned although the value is not shown.
      int width = integer_positions + exponent_width + decimals + (decimals > 0 ? 1 : 0) + (element.leading ? 1 : 0) +
                  (element.currency ? 1 : 0);
      sink.PutRepeat('*', width);
      return;
    }
    // Under its own format a number that does not fit is shown in full, without leading character,
    // fill or currency sign.
    if (!sink.PutText(LimitedNumberText(number, shown, kPrecisionWidthLimit))) return;
  } else {
    // The order leading, fill, currency, number defines the layout: 7.5 under "**$##.##" has two
    // spare positions and becomes "***$7.50".
    if (element.leading && !sink.PutChar(element.leading)) return;
    if (!sink.PutRepeat(element.fill, integer_positions - digit_count)) return;
    if (element.currency && !sink.PutChar(element.currency)) return;
    if (!sink.PutText(LimitedNumberText(number, shown, kNumberWidthLimit))) return;
  }
  if (exponent_width > 0) sink.PutText(ExponentText(exponent, exponent_width));
}

// Algorithms 7: P(n), the value rounded half away from zero to a multiple of 10^n.
void WritePrecision(OutputSink& sink, const Element& element, double value) {
  if (!std::isfinite(value)) {
    sink.PutText(NonFiniteText(value));
    return;
  }
  // Works on the magnitude, which makes the rounding symmetric: -2.5 under P(0) becomes -3 just as
  // 2.5 becomes 3.
  std::string digits = RoundedHalfAwayText(std::fabs(value), element.precision);
  // A value that rounds to zero shows no sign.
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  std::string number = (value < 0 && !zero ? "-" : "") + digits;
  // When the text is too long, the rounded number is what appears in scientific form, not the
  // original value.
  sink.PutText(LimitedNumberText(number, ParseDecimal(number), kPrecisionWidthLimit));
}

// The minimum counts digits only, so a minus comes on top: -5 with two digits gives "-05".
std::string IntegerText(int value, int min_digits) {
  std::string digits = std::to_string(std::abs(static_cast<long>(value)));
  if (static_cast<int>(digits.size()) < min_digits) {
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  }
  return value < 0 ? "-" + digits : digits;
}

// The codes are W1 to W3, N1 to N4, D1 and D2. Any other letter and digit pair is literal text, as
// is a single letter at the end of the layout.
bool IsFractionCode(std::string_view layout, std::size_t i) {
  if (i + 1 >= layout.size()) return false;
  char c = layout[i];
  char n = layout[i + 1];
  return (c == 'W' && n >= '1' && n <= '3') || (c == 'N' && n >= '1' && n <= '4') ||
         (c == 'D' && (n == '1' || n == '2'));
}

// Algorithms 8: F d ( layout ).
void WriteFraction(OutputSink& sink, std::string_view format, const Element& element, double value) {
  if (!std::isfinite(value)) {
    sink.PutText(NonFiniteText(value));
    return;
  }
  const int denominator = element.denominator;
  bool negative = value < 0;
  double magnitude = std::fabs(value);
  double whole = std::trunc(magnitude);
  double fraction = magnitude - whole;
  // Adding half a step and truncating rounds to the nearest d-th. For 2.75 with d = 8: 0.75 +
  // 0.0625 = 0.8125, times 8 is 6.5, so the numerator is 6.
  double rounded = fraction + 0.5 / denominator;
  int numerator = 0;
  if (rounded >= 1.0) {
    // A fraction within half a step of 1 belongs to the next whole: 2.97 in eighths gives 0.97 +
    // 0.0625, which is above 1, hence 3 with numerator 0.
    whole += 1.0;
  } else {
    // d·f' lies in 0..d; checked all the same before it becomes an integer.
    numerator = static_cast<int>(TruncatedInRange(denominator * rounded, 0, denominator).value_or(0));
    // The product can round up to d itself although f' is below 1: that is a whole more.
    if (numerator >= denominator) {
      whole += 1.0;
      numerator = 0;
    }
    // A negative value that rounds to zero loses its sign.
    if (numerator == 0 && whole == 0.0) negative = false;
  }
  // Reduces the fraction for N2 and D2: 6/8 has divisor 2 and becomes 3/4. A numerator of 0 is
  // kept apart because its gcd would be the denominator itself, turning D2 into 1.
  int divisor = (denominator < 2 || numerator <= 1) ? 1 : std::gcd(numerator, denominator);
  std::string whole_text = LimitedNumberText(FixedText(whole, 0), whole, kPrecisionWidthLimit);
  // N3 pads to the width of the largest possible numerator, d - 1. With d = 32 that is two digits,
  // so 1.1 under "F32(W1-N3)" gives "1-03".
  int padded_digits = static_cast<int>(std::to_string(denominator - 1).size());

  std::string_view layout = format.substr(element.layout_start, element.layout_end - element.layout_start);
  std::string out;
  std::size_t i = 0;
  auto skip_to_next_code = [&] {
    while (i < layout.size() && !IsFractionCode(layout, i)) i += layout[i] == '_' ? 2 : 1;
  };
  while (i < layout.size()) {
    char c = layout[i];
    if (c == '_') {
      if (i + 1 < layout.size()) out += layout[i + 1];
      // May step one past the end when the underscore is the last character; the loop condition
      // copes with that.
      i += 2;
      continue;
    }
    if (!IsFractionCode(layout, i)) {
      out += c;
      ++i;
      continue;
    }
    char code = layout[i + 1];
    i += 2;
    bool skip_rest = false;
    if (c == 'W') {
      // The sign belongs to the W code even if the whole part is then left out, so -0.75 under
      // "F8(W3 N2/D2)" gives "-3/4".
      if (negative) out += '-';
      // W3 ends the layout when there is no fraction to show: 2 gives "2" instead of "2 0/8", and
      // 0 gives "0".
      if (code == '3' && numerator == 0) {
        out += whole_text;
        skip_rest = true;
      } else if (code != '1' && whole == 0.0) {
        // W2 and W3 leave out a zero whole part together with the literal text up to the next
        // code. Otherwise 0.75 would start with the space that separates the two parts.
        skip_to_next_code();
      } else {
        out += whole_text;
      }
    } else if (c == 'N') {
      if (code == '1') out += std::to_string(numerator);
      if (code == '2') out += std::to_string(numerator / divisor);
      if (code == '3') out += IntegerText(numerator, padded_digits);
      // N4 writes nothing itself but ends the layout when the numerator is 0. Under "F8(W1N4
      // N2/D2)", 2 gives "2" and 2.5 gives "2 1/2".
      if (code == '4' && numerator == 0) skip_rest = true;
    } else {
      out += std::to_string(code == '1' ? denominator : denominator / divisor);
    }
    if (skip_rest) break;
  }
  sink.PutText(out);
}

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Algorithms 9: D( layout ).
void WriteDate(OutputSink& sink, std::string_view format, const Element& element, DateTime value) {
  int extra_hours = 0;
  if (value.day == 0) {
    // A time span: laid out on 1 January 1900 with its whole days added to the hours.
    std::int32_t days = value.seconds / kSecondsPerDay;
    // Division truncates towards zero, so a negative span can leave a negative rest. Moving one
    // day over brings the rest into the range of a clock time, which SplitDateTime needs to give
    // ordinary minutes and seconds.
    std::int32_t rest = value.seconds % kSecondsPerDay;
    if (rest < 0) {
      rest += kSecondsPerDay;
      --days;
    }
    // The days go into the hours because the date itself is only a placeholder: a span of 25 hours
    // shows as "25:00:00" under "D(h1:m1:s1)".
    extra_hours = days * 24;
    value = DateTime{kFirstDay, rest};
  }
  // Must come before the split so that the fields are computed from a date within the supported
  // range.
  ClampDateTime(&value);
  CalendarFields fields = SplitDateTime(value);
  const int hours = fields.hours + extra_hours;
  // Month and weekday index the name tables below, so they are held within the bounds of those
  // tables.
  const int month = std::clamp(fields.month, 1, 12);
  const int weekday = std::clamp(fields.weekday, 1, 7);

  std::string_view layout = format.substr(element.layout_start, element.layout_end - element.layout_start);
  std::string out;
  for (std::size_t i = 0; i < layout.size();) {
    char c = layout[i];
    // Here a backslash escapes as well as an underscore. As the last character of the layout
    // either one is written itself.
    if ((c == '\\' || c == '_') && i + 1 < layout.size()) {
      out += layout[i + 1];
      i += 2;
      continue;
    }
    char n = i + 1 < layout.size() ? layout[i + 1] : '\0';
    std::string code;
    if (c == 'D' && n == '1') code = IntegerText(fields.day, 2);
    if (c == 'D' && n == '2') code = IntegerText(fields.day, 1);
    if (c == 'D' && n == '3') {
      // Picks the ordinal suffix from "thstndrd": 1, 2 and 3 select st, nd and rd, everything else
      // th. Days up to 20 are used whole so that 11, 12 and 13 get th; above that the last digit
      // counts, so 21 gives 21st and 30 gives 30th.
      int index = fields.day <= 20 ? fields.day : fields.day % 10;
      if (index > 3) index = 0;
      code = IntegerText(fields.day, 1) + std::string("thstndrd").substr(static_cast<std::size_t>(index) * 2, 2);
    }
    if (c == 'D' && n == '4') code = std::string(kWeekdayNames[weekday - 1]).substr(0, 3);
    if (c == 'D' && n == '5') code = kWeekdayNames[weekday - 1];
    if (c == 'M' && n == '1') code = IntegerText(month, 2);
    if (c == 'M' && n == '2') code = IntegerText(month, 1);
    if (c == 'M' && n == '3') code = std::string(kMonthNames[month - 1]).substr(0, 3);
    if (c == 'M' && n == '4') code = kMonthNames[month - 1];
    if (c == 'Y' && n == '1') code = IntegerText(fields.year % 100, 2);
    if (c == 'Y' && n == '2') code = IntegerText(fields.year, 4);
    if (c == 'h' && n >= '1' && n <= '4') {
      // h1 and h2 show the hours as they are, which may pass 23 for a time span. h3 and h4 use the
      // twelve-hour clock, where both 0 and 12 show as 12.
      int clock = n <= '2' ? hours : (hours % 12 == 0 ? 12 : hours % 12);
      code = IntegerText(clock, (n == '1' || n == '3') ? 2 : 1);
    }
    if (c == 'h' && n == '5') code = hours < 12 ? "AM" : "PM";
    if (c == 'm' && n == '1') code = IntegerText(fields.minutes, 2);
    if (c == 's' && n == '1') code = IntegerText(fields.seconds, 2);
    // No code matched, so just this one character is copied; the character after it may still
    // begin a code.
    if (code.empty()) {
      out += c;
      ++i;
    } else {
      out += code;
      i += 2;
    }
  }
  if (out.size() > static_cast<std::size_t>(kDateTextLimit)) out.resize(kDateTextLimit);
  sink.PutText(out);
}

// Algorithms 6.
void WriteAlpha(OutputSink& sink, const Element& element, std::string_view text) {
  std::size_t count = text.size();
  // "!" has width 1 and the backslash field its own width; longer text is cut there, while "&"
  // takes the text whole.
  if (element.kind != ElementKind::WholeString) count = std::min(count, static_cast<std::size_t>(element.width));
  for (std::size_t i = 0; i < count; ++i) {
    // A NUL inside the text is written as 0x7F, so the output contains no NUL that could be taken
    // for its end.
    if (!sink.PutChar(text[i] == '\0' ? '\x7f' : text[i])) return;
  }
  // Short text is padded on the right, so an empty string under "!" still takes up one space.
  if (element.kind != ElementKind::WholeString) sink.PutRepeat(' ', element.width - static_cast<int>(count));
}

// Integers have no list and no elements of their own; they are formatted as reals throughout.
ValueType ListType(ValueType type) { return type == ValueType::Integer ? ValueType::Real : type; }

// Separates failures of the output from faults of the format. An output failure stays in the sink
// and blocks the following values; a format fault may be cleared after its own value and does not
// overwrite a failure.
bool IsOutputFailure(SinkStatus status) {
  return status == SinkStatus::DataLost || status == SinkStatus::LogFull || status == SinkStatus::Stopped ||
         status == SinkStatus::Reported;
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

// ---- values ----

FormatItem FormatItemOf(const ValueStore& store, ValueId id, int index) {
  const ValueDesc& d = store.desc(id);
  const int format = store.format_ref(id);
  // The index is an array index, while the element spans are addressed from the first valid
  // element. For a scalar the offset is not used.
  const auto at = static_cast<std::size_t>(index - d.start_valid);
  switch (d.type) {
    case ValueType::Alpha:
      return FormatItem::Alpha(d.is_array() ? store.GetAlphaElement(id, index) : store.Text(id), format);
    case ValueType::DateTime:
      return FormatItem::Date(d.is_array() ? store.DateElements(id)[at] : d.payload.date, format);
    case ValueType::Integer:
      if (!d.is_array()) return FormatItem::Integer(d.payload.integer, format);
      // Elements of an integer array are read as doubles, so they travel as Real items.
      return FormatItem::Real(store.RealElements(id)[at], format);
    default:
      return FormatItem::Real(d.is_array() ? store.RealElements(id)[at] : d.payload.real, format);
  }
}

FormatItem FormatItem::Alpha(std::string_view text, int format_index) {
  FormatItem item;
  item.type = ValueType::Alpha;
  item.text = text;
  item.format_index = format_index;
  return item;
}

FormatItem FormatItem::Real(double value, int format_index) {
  FormatItem item;
  item.type = ValueType::Real;
  item.real = value;
  item.format_index = format_index;
  return item;
}

FormatItem FormatItem::Integer(std::int32_t value, int format_index) {
  FormatItem item;
  item.type = ValueType::Integer;
  item.integer = value;
  item.format_index = format_index;
  return item;
}

FormatItem FormatItem::Date(DateTime value, int format_index) {
  FormatItem item;
  item.type = ValueType::DateTime;
  item.date = value;
  item.format_index = format_index;
  return item;
}

// ---- the predefined lists ----

FormatLists::FormatLists() { Rebuild(); }

void FormatLists::Rebuild() {
  // Index 0 is the current default, which SetDefault may replace. The same starting format at
  // index 1 gives it a stable index that a value can keep referring to.
  alpha_ = {kStartAlpha, kStartAlpha};
  date_ = {kStartDate, kStartDate, "D(h1:m1:s1)"};
  real_ = {kStartReal,     kStartReal,      "P(0)",           "F8(W3 N2/D2)",   "F32(W1-N3)",  "$$########.##",
           "$########.##", "**########.##", "**$########.##", "$**########.##", "######.####", "##.########",
           "#########.#",  "#.#########",   "##########",     "##.####^^^^^"};
}

// Formats added at other indexes stay, so the references held by values remain valid.
void FormatLists::ResetDefaults() {
  alpha_[0] = kStartAlpha;
  date_[0] = kStartDate;
  real_[0] = kStartReal;
}

// Returns null for types that cannot be formatted; callers must check for it.
const std::vector<std::string>* FormatLists::ListOf(ValueType type) const {
  switch (ListType(type)) {
    case ValueType::Alpha:
      return &alpha_;
    case ValueType::Real:
      return &real_;
    case ValueType::DateTime:
      return &date_;
    default:
      return nullptr;
  }
}

std::vector<std::string>* FormatLists::MutableListOf(ValueType type) {
  return const_cast<std::vector<std::string>*>(ListOf(type));
}

// The view points into the list. Changing the default or adding a format can invalidate it, so it
// should not be kept across such calls.
std::string_view FormatLists::DefaultOf(ValueType type) const {
  const std::vector<std::string>* list = ListOf(type);
  return list == nullptr ? std::string_view() : std::string_view((*list)[0]);
}

std::string_view FormatLists::FormatOf(ValueType type, int format_index, std::size_t size) const {
  const std::vector<std::string>* list = ListOf(type);
  if (list == nullptr) return {};
  // The comparison with `size` is strict, which leaves a byte for a closing NUL. An index out of
  // range, negative ones included, or an entry too long falls back to the default, and if that is
  // too long as well the result is empty.
  if (format_index >= 0 && static_cast<std::size_t>(format_index) < list->size() &&
      (*list)[static_cast<std::size_t>(format_index)].size() < size) {
    return (*list)[static_cast<std::size_t>(format_index)];
  }
  if ((*list)[0].size() < size) return (*list)[0];
  return {};
}

// Returns the index a value can store, or -1 when the type has no list, the format is too long or
// the list is full. The format itself is not checked for syntax here.
int FormatLists::AddFormat(ValueType type, std::string_view format) {
  std::vector<std::string>* list = MutableListOf(type);
  if (list == nullptr || format.size() > static_cast<std::size_t>(kMaxStringLength)) return -1;
  // Starts at 1 because slot 0 can change later; a value that shared it would silently change its
  // format with the default.
  for (std::size_t i = 1; i < list->size(); ++i) {
    if ((*list)[i] == format) return static_cast<int>(i);
  }
  if (list->size() >= static_cast<std::size_t>(kMaxElements)) return -1;
  list->emplace_back(format);
  return static_cast<int>(list->size() - 1);
}

bool FormatLists::SetDefault(ValueType type, std::string_view format, Diagnostics& diagnostics) {
  // Runs first, so a refused format leaves the old default in place and its fault has already been
  // raised.
  if (!ValidateFormat(format, type, diagnostics)) return false;
  std::vector<std::string>* list = MutableListOf(type);
  // A default longer than a value's own format may be could never be used.
  if (list == nullptr || format.size() >= static_cast<std::size_t>(kFormatTextLimit)) {
    return diagnostics.Raise(msg::UnableSetDefaultFormat);
  }
  (*list)[0] = std::string(format);
  return true;
}

// ---- the sink ----

OutputSink::OutputSink(SinkWriter& writer, const SinkSetup& setup) : writer_(&writer), setup_(setup) {
  if (setup_.format) format_ = UpToNul(*setup_.format);
}

// Without a writer the sink collects its text in memory. The capacity counts the byte for the
// closing NUL.
OutputSink::OutputSink(std::size_t capacity, bool growing, const SinkSetup& setup)
    : growing_(growing), capacity_(std::min<std::size_t>(capacity, growing ? kSinkBlockLimit : 65535)), setup_(setup) {
  if (setup_.format) format_ = UpToNul(*setup_.format);
}

// Raises the limit by one step at a time; a fixed buffer, or one already at the block limit, has
// no more room.
bool OutputSink::MakeRoom() {
  if (!growing_ || capacity_ >= static_cast<std::size_t>(kSinkBlockLimit)) return false;
  capacity_ = std::min<std::size_t>(capacity_ + kSinkGrowStep, kSinkBlockLimit);
  return true;
}

bool OutputSink::PutChar(char ch) {
  // Blanking replaces characters one by one, so a blanked value takes up exactly the width its
  // dummy was laid out with.
  if (blank_) ch = ' ';
  if (writer_ != nullptr) {
    SinkStatus written = writer_->Write(std::string_view(&ch, 1));
    if (written == SinkStatus::Ok) return true;
    // The first output failure is kept, since later ones are usually its consequences; a mere
    // format fault is overwritten.
    if (!IsOutputFailure(status_)) status_ = written;
    return false;
  }
  if (text_.size() >= capacity_ && !MakeRoom()) {
    if (!IsOutputFailure(status_)) status_ = SinkStatus::DataLost;
    return false;
  }
  text_ += ch;
  return true;
}

bool OutputSink::PutText(std::string_view text) {
  // Unblanked text goes to the writer in one call. Blanked text and buffered text go character by
  // character, so a full buffer keeps the part that still fitted.
  if (writer_ != nullptr && !blank_) {
    if (text.empty()) return true;
    SinkStatus written = writer_->Write(text);
    if (written == SinkStatus::Ok) return true;
    if (!IsOutputFailure(status_)) status_ = written;
    return false;
  }
  for (char ch : text) {
    if (!PutChar(ch)) return false;
  }
  return true;
}

// A count of zero or less writes nothing and succeeds.
bool OutputSink::PutRepeat(char ch, int count) {
  for (int i = 0; i < count; ++i) {
    if (!PutChar(ch)) return false;
  }
  return true;
}

void OutputSink::Finish() {
  if (writer_ != nullptr) return;
  // Text that fills the capacity exactly leaves no byte for the NUL. With a fixed capacity of 10,
  // ten characters are cut to nine and the status becomes DataLost. A second call then finds room
  // and changes nothing.
  if (text_.size() >= capacity_ && !MakeRoom()) {
    if (!IsOutputFailure(status_)) status_ = SinkStatus::DataLost;
    // The byte for the NUL is taken from the last character.
    if (!text_.empty()) text_.resize(capacity_ == 0 ? 0 : capacity_ - 1);
  }
}

// Zero means that no message belongs to the status: there is nothing to report, a stop is reported
// separately, or the error has been raised already.
MessageCode MessageOfStatus(SinkStatus status) {
  switch (status) {
    case SinkStatus::Ok:
    case SinkStatus::Stopped:
    case SinkStatus::Reported:
      return 0;
    case SinkStatus::NoElement:
      return msg::FormatStringDoesNotContainAny;
    case SinkStatus::TypeMismatch:
      return msg::FormatDoesNotMatchDataType;
    case SinkStatus::NoDefault:
      return msg::UnableGetDefaultFormatItem;
    case SinkStatus::Parens:
      return msg::FormatMissingUnbalancedParentheses;
    case SinkStatus::Denominator:
      return msg::DenominatorMissingOutRange110000;
    case SinkStatus::DataLost:
      return msg::SomeDataWasLostDuringFormatting;
    case SinkStatus::Precision:
      return msg::PrecisionOutRange9999;
    case SinkStatus::LogFull:
      return msg::UnableContinuePrintingLogFull;
    default:
      return msg::InternalErrorEPrUInternd;
  }
}

bool OutputSink::ReportStatus() {
  // With reporting switched off the status is left as it is, so the caller can still examine it.
  if (!setup_.report_errors || setup_.diagnostics == nullptr || status_ == SinkStatus::Ok) {
    return status_ == SinkStatus::Ok;
  }
  Diagnostics& diagnostics = *setup_.diagnostics;
  if (status_ == SinkStatus::Stopped) {
    diagnostics.ReportStop(true);
  } else if (status_ == SinkStatus::Reported) {
    // The error should be pending already. If it is not, an internal error is raised so that the
    // failure does not pass unnoticed.
    if (!diagnostics.ErrorPending()) diagnostics.Raise(msg::InternalErrorEPrUInternd, static_cast<int>(status_));
  } else {
    MessageCode code = MessageOfStatus(status_);
    if (code == msg::InternalErrorEPrUInternd) {
      diagnostics.Raise(code, static_cast<int>(status_));
    } else {
      diagnostics.Raise(code);
    }
  }
  // Marks the failure as dealt with. FormatValue refuses to write while the status is not Ok, so
  // the same fault is not raised again for each following value.
  status_ = SinkStatus::Reported;
  return false;
}

// ---- formatting ----

bool FormatValue(const FormatItem& item, OutputSink& sink) {
  // A failure left by an earlier value stops all further output through this sink.
  if (sink.status() != SinkStatus::Ok) return false;

  // The value to lay out; a blanked value is a dummy of its type that still has the right width.
  const bool blank = sink.blank();
  ValueType type = ListType(item.type);
  std::string_view text = blank ? std::string_view() : item.text;
  double real = blank ? 0.0 : (item.type == ValueType::Integer ? static_cast<double>(item.integer) : item.real);
  DateTime date = blank ? DateTime{} : item.date;

  std::string_view format;
  std::size_t position = 0;
  // An explicit format string takes precedence over the value's own format and is continued where
  // the previous value left off.
  if (sink.has_format()) {
    format = sink.format();
    position = sink.format_position();
  } else if (sink.setup().lists != nullptr) {
    format = sink.setup().lists->FormatOf(type, item.format_index);
  }

  std::optional<Element> element;
  if (!sink.has_format() && format.empty()) {
    sink.set_status(SinkStatus::NoDefault);
  } else {
    // Blanking hides the value but not the text around it, so it is off while the literal text is
    // written.
    sink.set_blank(false);
    ElementClass found = ScanForElement(format, &position, &sink);
    if (found == ElementClass::End && sink.has_format() && position != 0 && sink.status() == SinkStatus::Ok) {
      // A format string is used cyclically.
      position = 0;
      // Wraps once at most, so a format without any element cannot loop. With "#, " the second
      // value first writes ", ", reaches the end, and then finds "#" again: 1 and 2 give "1, 2".
      found = ScanForElement(format, &position, &sink);
    }
    sink.set_blank(blank);
    // Parsed even when writing the literal text failed, because the end of the element is needed
    // below to move the format position.
    if (found != ElementClass::End) element = ParseElement(format, position);
    if (sink.status() != SinkStatus::Ok) {
      // The literal text could not be written.
    } else if (found == ElementClass::End) {
      sink.set_status(SinkStatus::NoElement);
    } else if (static_cast<int>(found) != static_cast<int>(type)) {
      // Nothing of the value has been written at this point, though the literal text before the
      // element has.
      sink.set_status(SinkStatus::TypeMismatch);
    } else if (element->status != SinkStatus::Ok) {
      sink.set_status(element->status);
    } else {
      switch (element->kind) {
        case ElementKind::FirstChar:
        case ElementKind::WholeString:
        case ElementKind::FixedString:
          WriteAlpha(sink, *element, text);
          break;
        case ElementKind::Date:
          WriteDate(sink, format, *element, date);
          break;
        case ElementKind::Fraction:
          WriteFraction(sink, format, *element, real);
          break;
        case ElementKind::Precision:
          WritePrecision(sink, *element, real);
          break;
        case ElementKind::Numeric:
          WriteNumeric(sink, *element, real);
          break;
      }
    }
  }

  sink.set_blank(false);
  // Moves past the element even after a fault, so the next value gets the next element and not the
  // faulty one again.
  if (sink.has_format()) sink.set_format_position(element ? element->end : position);
  bool ok = sink.status() == SinkStatus::Ok;
  if (!ok && !sink.report_errors()) {
    SinkStatus failure = sink.status();
    // A format fault is cleared before the substitute text is written, so that a failure of that
    // write is recorded on its own.
    if (!IsOutputFailure(failure)) sink.set_status(SinkStatus::Ok);
    sink.PutText(kFormatFailureText);
    // A format fault spoils this value only: the next one is formatted again.
    if (IsOutputFailure(failure)) sink.set_status(failure);
  }
  // Finished before the report, so that a character lost to the closing NUL is reported as well.
  sink.Finish();
  // `ok` stays false after a cleared format fault, so the caller learns of it although the status
  // is Ok again.
  ok = ok && sink.status() == SinkStatus::Ok;
  if (sink.report_errors()) {
    if (sink.status() != SinkStatus::Ok) sink.ReportStatus();
    // An error raised elsewhere, for example by a writer, also counts as failure of this value.
    if (sink.setup().diagnostics != nullptr && sink.setup().diagnostics->ErrorPending()) ok = false;
  }
  return ok;
}

// To be called after the last value: it writes the literal text up to the next element or the end.
// After one value, "# items" gets its " items", and "# and #" gets " and ".
void WriteTrailingText(OutputSink& sink) {
  if (!sink.has_format()) return;
  if (sink.status() == SinkStatus::Stopped || sink.status() == SinkStatus::Reported) return;
  std::size_t position = sink.format_position();
  if (position >= sink.format().size()) return;
  ScanForElement(sink.format(), &position, &sink);
  sink.set_format_position(position);
}

SinkStatus CheckFormat(std::string_view format, ValueType type) {
  format = UpToNul(format);
  std::size_t position = 0;
  // Passing no sink drops the literal text. Only the first element is examined; those after it are
  // checked when a value reaches them.
  ElementClass found = ScanForElement(format, &position, nullptr);
  if (found == ElementClass::End) return SinkStatus::NoElement;
  // The two enumerations are compared by number, here and in FormatValue, so their matching
  // constants must keep equal values.
  if (static_cast<int>(found) != static_cast<int>(ListType(type))) return SinkStatus::TypeMismatch;
  return ParseElement(format, position).status;
}

bool ValidateFormat(std::string_view format, ValueType type, Diagnostics& diagnostics) {
  SinkStatus status = CheckFormat(format, type);
  if (status == SinkStatus::Ok) return true;
  return diagnostics.Raise(MessageOfStatus(status));
}

std::string FormatToBuffer(std::size_t size, const FormatItem& item, std::string_view format) {
  SinkSetup setup;
  setup.format = format;
  OutputSink sink(size, false, setup);
  FormatValue(item, sink);
  WriteTrailingText(sink);
  // FormatValue has already finished the text once, but the trailing text may have filled the
  // buffer since, so the byte for the NUL has to be secured again. A size of 10 returns at most 9
  // characters.
  sink.Finish();
  return std::string(sink.text());
}

std::string FormatRealToBuffer(std::size_t size, double value, std::string_view format) {
  return FormatToBuffer(size, FormatItem::Real(value), format);
}

std::string FormatDateToBuffer(std::size_t size, DateTime value, std::string_view format) {
  return FormatToBuffer(size, FormatItem::Date(value), format);
}

}  // namespace tessarin
