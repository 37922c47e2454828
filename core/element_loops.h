// Element loops shared by the element engine and the built-in families: chunks with the Stop poll between
// them (a stop aborts the statement in progress), and two-operand loops whose array-or-scalar choice is made once
// per chunk, so that the loops themselves carry no branch on it (a scalar operand is a pointer to its one value).
#pragma once

#include <algorithm>

#include "diagnostics.h"
#include "operators.h"

namespace tessarin {

// Calls body(first, n) for consecutive chunks of at most `chunk` elements out of `total`. Returns false when the
// body fails or when a stop was asked for between chunks (reported as the abort of the statement).
template <typename Body>
bool RunInChunks(int total, int chunk, StopPoll& poll, Diagnostics& diagnostics, Body&& body) {
  for (int first = 0; first < total;) {
    const int n = std::min(chunk, total - first);
    if (!body(first, n)) return false;
    first += n;
    if (first < total && poll.StopRequested()) {
      diagnostics.ReportStop(true);
      return false;
    }
  }
  return true;
}

template <bool kLeftArray, bool kRightArray, typename A, typename B, typename R, typename Op>
inline void CombineRun(const A* a, const B* b, R* out, int n, Op op) {
  for (int i = 0; i < n; ++i) out[i] = op(a[kLeftArray ? i : 0], b[kRightArray ? i : 0]);
}

template <typename A, typename B, typename R, typename Op>
inline void Combine(bool left_array, bool right_array, const A* a, const B* b, R* out, int n, Op op) {
  if (left_array) {
    if (right_array) {
      CombineRun<true, true>(a, b, out, n, op);
    } else {
      CombineRun<true, false>(a, b, out, n, op);
    }
  } else if (right_array) {
    CombineRun<false, true>(a, b, out, n, op);
  } else {
    CombineRun<false, false>(a, b, out, n, op);
  }
}

}  // namespace tessarin
