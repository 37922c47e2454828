// The shared argument checks and conversions of the built-ins.
#include "argument_checks.h"

#include <cmath>
#include <utility>

#include "numeric.h"

namespace tessarin {

// Checks argument values for the built-ins and turns real scalars into integers, placement codes
// and colours. A failed type check ends in Fail, which raises the message. Where a conversion has
// two forms, the one taking an id runs RealScalar, reads the number and passes it to the one
// taking a double, so both share one range. Out parameters are written only on success. The table
// serves ColourArgument, and the screen metrics serve CoordinateOf.
const std::array<std::uint32_t, kColourCount> kColourTable = {
    Rgb(0, 0, 0),       Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(255, 0, 0),    Rgb(0, 255, 0),
    Rgb(0, 0, 255),     Rgb(0, 255, 255),   Rgb(255, 0, 255),   Rgb(255, 255, 0),  Rgb(128, 0, 0),
    Rgb(0, 128, 0),     Rgb(0, 0, 128),     Rgb(128, 0, 128),   Rgb(0, 128, 128),  Rgb(128, 128, 0),
    Rgb(255, 128, 128), Rgb(255, 255, 232), Rgb(128, 255, 128), Rgb(0, 255, 128),  Rgb(128, 255, 255),
    Rgb(255, 255, 128), Rgb(128, 255, 0),   Rgb(0, 255, 64),    Rgb(64, 64, 128),  Rgb(255, 0, 128),
    Rgb(255, 128, 0),   Rgb(0, 128, 64),    Rgb(64, 0, 0),      Rgb(128, 64, 0),   Rgb(64, 64, 0),
    Rgb(0, 64, 64),     Rgb(0, 0, 64),      Rgb(64, 0, 128),    Rgb(128, 128, 64), Rgb(64, 128, 128),
    Rgb(192, 192, 192), Rgb(128, 0, 255),   Rgb(0, 128, 255),
};

namespace {

// Coordinate codes: fractions of the parent are stored in steps of 1/30000 below -1000.
constexpr double kInchBase = 30000.0;
constexpr double kFractionSteps = 30000.0;
// Subtracted from the step count, so the fractions 0 to 1 give the codes -31000 to -1000, clear of
// the negative codes from -128 up.
constexpr long kFractionBase = 31000;
constexpr std::int16_t kDefaultPlacement = -64;

}  // namespace

bool ArgumentChecks::Fail(MessageCode code, ValueId id) { return diagnostics_.Raise(code, store_.DescribeValue(id)); }

// ---- Type and shape checks ----

bool ArgumentChecks::DataValue(ValueId id) {
  // Defined comes first because it turns away kNoValue before a descriptor or type is read; the
  // checks down to AlphaArray keep the same order.
  if (Defined(id) && IsDataType(store_.type(id))) return true;
  return Fail(msg::ExpectingDataValues, id);
}

bool ArgumentChecks::Scalar(ValueId id) {
  if (Defined(id) && IsDataType(store_.type(id)) && !store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingScalar, id);
}

bool ArgumentChecks::Array(ValueId id) {
  if (Defined(id) && IsDataType(store_.type(id)) && store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingArray, id);
}

bool ArgumentChecks::DateTimeScalar(ValueId id) {
  if (Defined(id) && store_.type(id) == ValueType::DateTime && !store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingDateTimeScalar, id);
}

bool ArgumentChecks::DateTimeArray(ValueId id) {
  if (Defined(id) && store_.type(id) == ValueType::DateTime && store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingDateTimeArray, id);
}

bool ArgumentChecks::RealScalarOrArray(ValueId id) {
  if (Defined(id) && IsRealType(store_.type(id))) return true;
  return Fail(msg::ExpectingRealScalarOrArray, id);
}

bool ArgumentChecks::RealScalar(ValueId id) {
  if (Defined(id) && IsRealType(store_.type(id)) && !store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingRealScalar, id);
}

bool ArgumentChecks::RealArray(ValueId id) {
  if (Defined(id) && IsRealType(store_.type(id)) && store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingRealArray, id);
}

bool ArgumentChecks::StringOrAlphaArray(ValueId id) {
  if (Defined(id) && store_.type(id) == ValueType::Alpha) return true;
  return Fail(msg::ExpectingStringOrAlphaArray, id);
}

bool ArgumentChecks::String(ValueId id) {
  if (Defined(id) && store_.type(id) == ValueType::Alpha && !store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingString, id);
}

bool ArgumentChecks::AlphaArray(ValueId id) {
  if (Defined(id) && store_.type(id) == ValueType::Alpha && store_.desc(id).is_array()) return true;
  return Fail(msg::ExpectingAlphaArray, id);
}

bool ArgumentChecks::Family(ValueId id) {
  // Nearly the reverse of DataValue: an undefined value passes, as does a defined one of a type
  // that holds no data, but an empty argument still fails.
  if (id != kNoValue && !(store_.desc(id).defined() && IsDataType(store_.type(id)))) return true;
  return Fail(msg::ExpectingFamilyName, id);
}

// Since this can free the value, read whatever is still needed from the argument before calling
// it.
bool ArgumentChecks::Changeable(ValueId id) { return store_.PrepareTarget(id); }

// ---- Conversions ----

bool ArgumentChecks::IntegerInRangeOf(double x, std::string_view name, long low, long high, long* value) {
  std::optional<long> rounded = RoundedInRange(x, low, high);
  if (!rounded) return diagnostics_.RaiseOutOfRange(name, low, high);
  *value = *rounded;
  return true;
}

bool ArgumentChecks::Word16Of(double x, std::uint16_t* value) {
  // The negated test also refuses NaN. The upper limit is exclusive because 65535.5 would round to
  // 65536, which does not fit.
  if (!(x >= -0.5 && x < 65535.5)) return diagnostics_.RaiseOutOfRange("Number", 0, 65535);
  // -0.5 itself is accepted, so it must round to 0 rather than away from zero.
  double rounded = x < 0 ? 0.0 : RoundHalfAway(x);
  *value = static_cast<std::uint16_t>(rounded);
  return true;
}

bool ArgumentChecks::Int16Of(double x, std::int16_t* value) {
  // Both limits are exclusive because halves round away from zero: -32768.5 would become -32769
  // and 32767.5 would become 32768.
  if (!(x > -32768.5 && x < 32767.5)) return diagnostics_.RaiseOutOfRange("Number", -32768, 32767);
  *value = static_cast<std::int16_t>(RoundHalfAway(x));
  return true;
}

bool ArgumentChecks::Long32Of(double x, std::int32_t* value) {
  std::optional<long> rounded = RoundedInRange(x, INT32_MIN, INT32_MAX);
  if (!rounded) return diagnostics_.RaiseOutOfRange("Number", INT32_MIN, INT32_MAX);
  *value = static_cast<std::int32_t>(*rounded);
  return true;
}

// Picks the code by bands tested from the lowest up, each test relying on the earlier ones having
// returned: negatives, fractions of the parent, plain positions, then inches. There is no failure
// path, as numbers outside the bands are clamped or become 0.
std::int16_t ArgumentChecks::CoordinateOf(double x, Axis axis) const {
  // A NaN is no placement at all: it takes the code of the values below -128.
  if (std::isnan(x) || x < -128.0) return 0;
  // Subtracting 0.5 before the cut rounds halves away from zero: -64 stays -64, -0.5 gives -1 and
  // -0.4 gives 0.
  if (x < 0.0) return static_cast<std::int16_t>(std::trunc(x - 0.5));
  if (x < 1.1) {
    auto steps = static_cast<long>(std::trunc(x * kFractionSteps + 0.5));
    // 0.5 gives 15000 steps and the code -16000. Values just over 1 are held at the whole parent:
    // 1.05 gives 31500 steps, which without the limit would become 500, a plain position.
    return static_cast<std::int16_t>(steps > static_cast<long>(kFractionSteps) ? -1000 : steps - kFractionBase);
  }
  if (x < kInchBase) return static_cast<std::int16_t>(std::trunc(x + 0.5));
  int per_inch = axis == Axis::Horizontal ? screen_.horizontal_pixels_per_inch : screen_.vertical_pixels_per_inch;
  // Inches count from 30000: at 96 pixels per inch, 30001.5 means 1.5 inches and gives 144.
  double pixels = (x - kInchBase) * per_inch;
  // Tested before the cast, because a double too large for 16 bits must not be converted; the
  // negated form catches NaN as well.
  if (!(pixels <= 32766.5)) return 32767;
  return static_cast<std::int16_t>(std::trunc(pixels + 0.5));
}

bool ArgumentChecks::SizeOf(double x, Axis axis, std::int16_t* code) {
  if (x < 0.0 && x != kDefaultPlacement) return diagnostics_.Raise(msg::UnableUseNumberLessThanZero);
  *code = CoordinateOf(x, axis);
  return true;
}

bool ArgumentChecks::IntegerInRange(ValueId id, std::string_view name, long low, long high, long* value) {
  return RealScalar(id) && IntegerInRangeOf(store_.NumberOf(id), name, low, high, value);
}

bool ArgumentChecks::Word16(ValueId id, std::uint16_t* value) {
  return RealScalar(id) && Word16Of(store_.NumberOf(id), value);
}

bool ArgumentChecks::Int16(ValueId id, std::int16_t* value) {
  return RealScalar(id) && Int16Of(store_.NumberOf(id), value);
}

bool ArgumentChecks::Long32(ValueId id, std::int32_t* value) {
  return RealScalar(id) && Long32Of(store_.NumberOf(id), value);
}

bool ArgumentChecks::Double(ValueId id, double* value) {
  // Only type and shape are checked, so the caller must test the range, NaN included, before
  // converting the number to an integer.
  if (!RealScalar(id)) return false;
  *value = store_.NumberOf(id);
  return true;
}

bool ArgumentChecks::Coordinate(ValueId id, Axis axis, std::int16_t* code) {
  if (!RealScalar(id)) return false;
  *code = CoordinateOf(store_.NumberOf(id), axis);
  return true;
}

bool ArgumentChecks::Size(ValueId id, Axis axis, std::int16_t* code) {
  return RealScalar(id) && SizeOf(store_.NumberOf(id), axis, code);
}

bool ArgumentChecks::Fraction(double x, std::uint32_t* channel) {
  // The negated test refuses NaN too. Inside the range 0.5 becomes trunc(127.5 + 0.5) = 128.
  if (!(x >= 0.0 && x <= 1.0)) return diagnostics_.Raise(msg::RGBColorValueOutRange0);
  *channel = static_cast<std::uint32_t>(std::trunc(x * 255.0 + 0.5));
  return true;
}

bool ArgumentChecks::ColourArgument(std::span<const ValueId> arguments, std::uint32_t* rgb) {
  // Tests what RealScalar tests but raises nothing, so a single argument that is no scalar can
  // still be tried as an array.
  auto real_scalar = [this](ValueId id) {
    return Defined(id) && IsRealType(store_.type(id)) && !store_.desc(id).is_array();
  };
  // Collected here and packed at the end, so a bad third fraction leaves rgb untouched.
  std::uint32_t channels[3] = {0, 0, 0};
  if (arguments.size() == 1 && real_scalar(arguments[0])) {
    long code = 0;
    // The range check also guards the table index: code 2 reads entry 1, white.
    if (!IntegerInRange(arguments[0], "Color code", 1, kColourCount, &code)) return false;
    *rgb = kColourTable[static_cast<std::size_t>(code - 1)];
    return true;
  }
  if (arguments.size() == 1) {
    ValueId id = arguments[0];
    if (!(Defined(id) && IsRealType(store_.type(id)) && store_.desc(id).is_array() &&
          store_.desc(id).element_count() == 3)) {
      return diagnostics_.Raise(msg::ExpectingRsColorRvRGB3ElementsRsR);
    }
    std::span<const double> elements = std::as_const(store_).RealElements(id);
    for (int i = 0; i < 3; ++i) {
      if (!Fraction(elements[static_cast<std::size_t>(i)], &channels[i])) return false;
    }
  } else if (arguments.size() == 3) {
    // All three types are checked before a fraction is read, so a wrong type in the third argument
    // is reported ahead of a range error in the first.
    for (int i = 0; i < 3; ++i) {
      if (!real_scalar(arguments[static_cast<std::size_t>(i)])) {
        return diagnostics_.Raise(msg::ExpectingRsColorRvRGB3ElementsRsR);
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (!Fraction(store_.NumberOf(arguments[static_cast<std::size_t>(i)]), &channels[i])) return false;
    }
  } else {
    return diagnostics_.Raise(msg::ExpectingRsColorRvRGB3ElementsRsR);
  }
  *rgb = Rgb(channels[0], channels[1], channels[2]);
  return true;
}

}  // namespace tessarin
