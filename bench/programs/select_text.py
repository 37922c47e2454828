# Multi-way dispatch on a string: single strings, lists, a range, a comparison and a default.
words = ["red", "green", "blue", "cyan", "amber", "black", "white", "gold", "teal", "plum", "rose", "zinc"]
a = 0
b = 0
c = 0
d = 0
e = 0
for i in range(1, 1000001):
    w = words[i % 12]
    if w == "red":
        a = a + 1
    elif w == "green" or w == "blue":
        b = b + 2
    elif "amber" <= w <= "cyan":
        c = c + 3
    elif w > "s":
        d = d + 4
    else:
        e = e + 5
print("a %d b %d c %d d %d e %d" % (a, b, c, d, e))
