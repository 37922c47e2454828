// Floating-point fault reporting through fenv flags.
#include "math_faults.h"

#include <cfenv>
#include <string>

namespace tessarin {

namespace {
constexpr int kFaultFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
}  // namespace

// Clearing the flags rewrites the whole floating-point environment, which costs far more than reading the status:
// clear only when a fault flag is actually set (the inexact and underflow flags are never looked at).
void MathFaults::ClearFlags() {
  if (std::fetestexcept(kFaultFlags) != 0) std::feclearexcept(FE_ALL_EXCEPT);
}

bool MathFaults::CheckFloatFlags() {
  int raised = std::fetestexcept(kFaultFlags);
  if (raised == 0) return true;
  std::feclearexcept(FE_ALL_EXCEPT);
  // The sub-codes of the floating-point emulation: invalid 0x81, division by zero 0x83, overflow 0x84.
  if (raised & FE_INVALID) return ReportFloatFault(0x81);
  if (raised & FE_DIVBYZERO) return ReportFloatFault(0x83);
  return ReportFloatFault(0x84);
}

bool MathFaults::ReportFloatFault(int subcode) {
  ++fault_count_;
  if (!armed_) return true;
  armed_ = false;
  switch (subcode) {
    case 0x81: return diagnostics_.Raise(msg::FloatInvalid);
    case 0x82: return diagnostics_.Raise(msg::FloatDenormal);
    case 0x83: return diagnostics_.Raise(msg::FloatDivisionByZero);
    case 0x84: return diagnostics_.Raise(msg::FloatOverflow);
    case 0x85: return diagnostics_.Raise(msg::FloatUnderflow);
    case 0x86: return diagnostics_.Raise(msg::FloatInexact);
    case 0x87: return diagnostics_.Raise(msg::FloatUnemulated);
    case 0x88: return diagnostics_.Raise(msg::FloatSqrtNegative);
    case 0x8A: return diagnostics_.Raise(msg::FloatStackOverflow);
    case 0x8B: return diagnostics_.Raise(msg::FloatStackUnderflow);
    case 0x8C: return diagnostics_.Raise(msg::FloatExplicitGenerated);
    default: return diagnostics_.Raise(msg::FloatUnknown, subcode);
  }
}

bool MathFaults::ReportMathError(Kind kind, std::string_view function) {
  ++fault_count_;
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!armed_) return true;
  armed_ = false;
  std::string name(function.substr(0, 64));
  switch (kind) {
    case Kind::Domain: return diagnostics_.Raise(msg::MathDomainError, name);
    case Kind::Singularity: return diagnostics_.Raise(msg::MathSingularityError, name);
    case Kind::Overflow: return diagnostics_.Raise(msg::MathOverflow, name);
    case Kind::Underflow: return diagnostics_.Raise(msg::MathUnderflow, name);
    case Kind::TotalLoss: return diagnostics_.Raise(msg::MathTotalLossOfPrecision, name);
    case Kind::PartialLoss: return diagnostics_.Raise(msg::MathPartialLossOfPrecision, name);
  }
  return diagnostics_.Raise(msg::MathUnknownError, name, static_cast<int>(kind));
}

}  // namespace tessarin
