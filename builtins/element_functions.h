// The element-wise built-in functions: the date functions (47..53) and the math and statistics functions
// (61..92). The element engine has already checked that every operand is Defined data, that the arrays' valid
// ranges intersect and, from 60 on, that every operand is a real held as a double; the workers here check the
// shapes each function needs, compute over the intersection in chunks with the Stop poll between them, and
// consume every operand on every path.
#pragma once

#include "host.h"

#include <span>

#include "diagnostics.h"
#include "math_faults.h"
#include "operators.h"
#include "value_store.h"

namespace tessarin {

class ElementFunctionSet final : public ElementFunctions {
 public:
  ElementFunctionSet(ValueStore& store, Diagnostics& diagnostics, StopPoll& poll, MathFaults& faults)
      : store_(store), diagnostics_(diagnostics), poll_(poll), faults_(faults) {}

  ValueId Apply(int function, std::span<const ValueId> operands) override;
  // The clock the current date-time is read from (none: the system clock).
  void set_clock(const Clock* clock) { clock_ = clock; }

 private:
  const Clock* clock_ = nullptr;
  ValueStore& store_;
  Diagnostics& diagnostics_;
  StopPoll& poll_;
  MathFaults& faults_;
};

}  // namespace tessarin
