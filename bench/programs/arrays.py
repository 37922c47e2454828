# Element-wise arithmetic over arrays whose index ranges differ: every step runs over the common range.
# An array is kept as (first index, list of values).


def common(*arrays):
    lo = max(first for first, _ in arrays)
    hi = min(first + len(values) - 1 for first, values in arrays)
    return lo, hi


def part(array, lo, hi):
    first, values = array
    return values[lo - first:hi - first + 1]


a = (1, [i % 97 + 1 for i in range(1, 8190)])
b = (50, [(i % 89) * 0.5 for i in range(50, 8190)])
c = (1, [i % 13 + 0.25 for i in range(1, 8001)])
e = (1, [v * 0 for v in a[1]])
for r in range(1, 2001):
    lo, hi = common(e, a, b, c)
    e = (lo, [(ev + av * bv - cv) / 2 + r
              for ev, av, bv, cv in zip(part(e, lo, hi), part(a, lo, hi), part(b, lo, hi), part(c, lo, hi))])
first, values = e
total = 0
for v in values:
    total = total + v
print("range %d..%d" % (first, first + len(values) - 1))
print("total %17.4f" % total)
for i in (50, 4321, 8000):
    print("e[%d] %15.6f" % (i, values[i - first]))
