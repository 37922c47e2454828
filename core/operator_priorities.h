// The priorities with which the machine reduces operators: an operator reduces every pending one of the same or a
// higher priority before it is pushed itself. Shared by the machine and the quick expressions, which must apply the
// operators in the same order.
#pragma once

#include "scanner.h"

namespace tessarin {

// Binary operator priorities by token code; 0 = not a binary operator.
constexpr int BinaryPriority(int token) {
  switch (token) {
    case tok::kPower: return 29;
    case tok::kMultiply:
    case tok::kDivide: return 27;
    case tok::kBackslash: return 26;
    case tok::kMod: return 25;
    case tok::kPlus:
    case tok::kMinus: return 24;
    case tok::kNotEqual:
    case tok::kEqual:
    case tok::kGreater:
    case tok::kGreaterEqual:
    case tok::kLess:
    case tok::kLessEqual: return 23;
    case tok::kAnd: return 21;
    case tok::kOr: return 20;
    case tok::kXor: return 19;
    case tok::kEqv: return 18;
    case tok::kImp: return 17;
    default: return 0;
  }
}

inline constexpr int kUnitPriority = 16;
inline constexpr int kPrefixSignPriority = 28;
inline constexpr int kNotPriority = 22;

}  // namespace tessarin
