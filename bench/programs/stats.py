# Sorting and statistics over arrays, repeated on shifted data.
# The data come from a small linear congruential generator so that every language draws the same numbers.
# Ranks: a run of k > 1 equal values starting at sorted position p gets the rank p + 1/k, a single value p.


def rank(y):
    n = len(y)
    order = sorted(range(n), key=y.__getitem__)
    ranks = [0.0] * n
    p = 0
    while p < n:
        value = y[order[p]]
        q = p + 1
        while q < n and y[order[q]] == value:
            q = q + 1
        k = q - p
        r = p + 1 if k == 1 else p + 1 + 1 / k
        for t in range(p, q):
            ranks[order[t]] = r
        p = q
    return ranks


def moving_average(y, n):
    return [sum(y[j - n:j]) / n for j in range(n, len(y) + 1)]


seed = 1
x = []
for i in range(4000):
    seed = (seed * 75 + 74) % 65537
    x.append((seed % 1000) / 16)
acc = 0
for r in range(1, 201):
    y = [v + r for v in x]
    s = sorted(y)
    k = rank(y)
    m = moving_average(y, 10)
    acc = acc + s[0] + s[1999] + s[3999] + k[0] + k[3999] + sum(y) + max(y) - min(y) + m[0] + m[3990]
print("acc %21.4f" % acc)
print("median %13.4f" % s[1999])
print("rank %13.4f" % k[1])
