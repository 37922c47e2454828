# Multi-way dispatch with single values, lists, ranges, a comparison and a default.
a = 0
b = 0
c = 0
d = 0
e = 0
for i in range(1, 1000001):
    k = i % 12
    if k == 0:
        a = a + 1
    elif k == 1 or k == 2:
        b = b + k
    elif 3 <= k <= 5:
        c = c + i % 7
    elif k > 8:
        d = d + 1
    else:
        e = e + k
print("a %d b %d c %d d %d e %d" % (a, b, c, d, e))
