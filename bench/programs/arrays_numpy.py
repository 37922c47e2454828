# Element-wise arithmetic over arrays whose index ranges differ, with numpy: every step runs over the common range.
# An array is kept as (first index, numpy vector).
import numpy as np


def common(*arrays):
    lo = max(first for first, _ in arrays)
    hi = min(first + len(values) - 1 for first, values in arrays)
    return lo, hi


def part(array, lo, hi):
    first, values = array
    return values[lo - first:hi - first + 1]


ia = np.arange(1, 8190)
ib = np.arange(50, 8190)
ic = np.arange(1, 8001)
a = (1, (ia % 97 + 1).astype(np.float64))
b = (50, (ib % 89) * 0.5)
c = (1, ic % 13 + 0.25)
e = (1, a[1] * 0)
for r in range(1, 2001):
    lo, hi = common(e, a, b, c)
    e = (lo, (part(e, lo, hi) + part(a, lo, hi) * part(b, lo, hi) - part(c, lo, hi)) / 2 + r)
first, values = e
# The total is summed in index order, as the other versions do, so that the last digits agree.
total = 0.0
for v in values.tolist():
    total = total + v
print("range %d..%d" % (first, first + len(values) - 1))
print("total %17.4f" % total)
for i in (50, 4321, 8000):
    print("e[%d] %15.6f" % (i, values[i - first]))
