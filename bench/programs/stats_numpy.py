# Sorting and statistics over arrays with numpy, repeated on shifted data.
# The data come from a small linear congruential generator so that every language draws the same numbers.
# Ranks: a run of k > 1 equal values starting at sorted position p gets the rank p + 1/k, a single value p.
import numpy as np
from numpy.lib.stride_tricks import sliding_window_view


def rank(y):
    order = np.argsort(y, kind="stable")
    ordered = y[order]
    starts = np.flatnonzero(np.concatenate(([True], ordered[1:] != ordered[:-1])))
    lengths = np.diff(np.append(starts, len(y)))
    run_ranks = (starts + 1) + np.where(lengths > 1, 1.0 / lengths, 0.0)
    ranks = np.empty(len(y))
    ranks[order] = np.repeat(run_ranks, lengths)
    return ranks


def moving_average(y, n):
    return sliding_window_view(y, n).sum(axis=1) / n


seed = 1
values = []
for i in range(4000):
    seed = (seed * 75 + 74) % 65537
    values.append((seed % 1000) / 16)
x = np.array(values)
acc = 0.0
for r in range(1, 201):
    y = x + r
    s = np.sort(y)
    k = rank(y)
    m = moving_average(y, 10)
    acc = acc + s[0] + s[1999] + s[3999] + k[0] + k[3999] + y.sum() + y.max() - y.min() + m[0] + m[3990]
print("acc %21.4f" % acc)
print("median %13.4f" % s[1999])
print("rank %13.4f" % k[1])
