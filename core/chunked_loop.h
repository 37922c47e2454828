// Long element loops run in chunks with the Stop poll between them; a stop aborts the statement in progress.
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

}  // namespace tessarin
