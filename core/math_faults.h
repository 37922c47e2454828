// Floating-point and math-library faults. There are no traps: operations clear and test the fenv flags and
// check the math functions' results at the points where the language says a fault is reported. A fault is
// always counted; it is reported as an error only while the state is armed (the run driver arms it during
// statements when _FPError is 1), and the first report disarms it so one statement reports one fault.
#pragma once

#include <cstdint>
#include <string_view>

#include "diagnostics.h"

namespace tessarin {

class MathFaults {
 public:
  explicit MathFaults(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

  void set_armed(bool armed) { armed_ = armed; }
  bool armed() const { return armed_; }
  // Set while a caller accepts +infinity as the result of an overflowing math function.
  void set_tolerate_overflow(bool tolerate) { tolerate_overflow_ = tolerate; }
  std::uint32_t fault_count() const { return fault_count_; }

  // Clears the fenv flags (before a statement, and before an operation whose faults are tested).
  static void ClearFlags();
  // Tests the fenv flags raised since the last clear: division by zero, overflow and invalid are faults.
  // Returns false when a fault was reported as an error.
  bool CheckFloatFlags();
  // Checks the result of a math-library function given its arguments: a NaN from non-NaN arguments is a
  // domain error, an infinity from finite arguments a singularity (pole) or an overflow.
  // Returns false when a fault was reported as an error. `result` may be replaced by +infinity when overflow
  // is tolerated.
  enum class Kind : std::uint8_t { Domain = 1, Singularity = 2, Overflow = 3, Underflow = 4, TotalLoss = 5, PartialLoss = 6 };
  bool ReportMathError(Kind kind, std::string_view function);
  bool ReportFloatFault(int subcode);

 private:
  Diagnostics& diagnostics_;
  bool armed_ = false;
  bool tolerate_overflow_ = false;
  std::uint32_t fault_count_ = 0;
};

}  // namespace tessarin
