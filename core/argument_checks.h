// The shared checks and conversions with which every built-in validates its arguments, so that each built-in
// reports a bad argument with the same message: the type and shape checks, the integer conversions with their
// ranges, coordinate and size codes, and colour arguments.
//
// Every check takes an argument as the dispatcher hands it over (kNoValue for an empty argument), raises its
// message and returns false on failure. Nothing here frees or consumes an argument; no double is converted to
// an integer type before its range has been checked.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "diagnostics.h"
#include "scanner.h"  // ScreenMetrics: the screen's pixels per inch
#include "value_store.h"

namespace tessarin {

enum class Axis : std::uint8_t { Horizontal, Vertical };

// Colour codes 1..38 (the `_Black` .. `_BlueGreen` constants) as RGB values with red in the low byte.
inline constexpr int kColourCount = 38;
inline constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}
extern const std::array<std::uint32_t, kColourCount> kColourTable;  // index: code - 1

class ArgumentChecks {
 public:
  ArgumentChecks(ValueStore& store, Diagnostics& diagnostics, ScreenMetrics screen = {})
      : store_(store), diagnostics_(diagnostics), screen_(screen) {}

  void set_screen(ScreenMetrics screen) { screen_ = screen; }
  const ScreenMetrics& screen() const { return screen_; }

  // ---- Type and shape checks ----
  bool DataValue(ValueId id);
  bool Scalar(ValueId id);
  bool Array(ValueId id);
  bool DateTimeScalar(ValueId id);
  bool DateTimeArray(ValueId id);
  bool RealScalarOrArray(ValueId id);
  bool RealScalar(ValueId id);
  bool RealArray(ValueId id);
  bool StringOrAlphaArray(ValueId id);
  bool String(ValueId id);
  bool AlphaArray(ValueId id);
  bool Family(ValueId id);
  // The argument is to receive a result: a named data value (freed here) or an undefined value.
  bool Changeable(ValueId id);

  // ---- Conversions of a real scalar (each begins with the real scalar check) ----
  // Rounded half away from zero, in low..high; else "<name> is out of range <low>..<high>.".
  bool IntegerInRange(ValueId id, std::string_view name, long low, long high, long* value);
  bool Word16(ValueId id, std::uint16_t* value);
  bool Int16(ValueId id, std::int16_t* value);
  bool Long32(ValueId id, std::int32_t* value);
  bool Double(ValueId id, double* value);
  bool Coordinate(ValueId id, Axis axis, std::int16_t* code);
  // Like Coordinate, but only `_Default` (-64) may be negative.
  bool Size(ValueId id, Axis axis, std::int16_t* code);
  // One argument (a colour code, or a real array of 3 fractions) or three real scalar fractions.
  bool ColourArgument(std::span<const ValueId> arguments, std::uint32_t* rgb);

  // The conversions on a plain number, for callers that already hold one.
  bool IntegerInRangeOf(double x, std::string_view name, long low, long high, long* value);
  bool Word16Of(double x, std::uint16_t* value);
  bool Int16Of(double x, std::int16_t* value);
  bool Long32Of(double x, std::int32_t* value);
  std::int16_t CoordinateOf(double x, Axis axis) const;
  bool SizeOf(double x, Axis axis, std::int16_t* code);

 private:
  bool Fail(MessageCode code, ValueId id);
  bool Fraction(double x, std::uint32_t* channel);
  bool Defined(ValueId id) const { return id != kNoValue && store_.desc(id).defined(); }

  ValueStore& store_;
  Diagnostics& diagnostics_;
  ScreenMetrics screen_;
};

}  // namespace tessarin
