# The scalar loop's work in two nested loops: 3000 rounds of 1000 iterations.
s = 0
c = 0
for a in range(1, 3001):
    for b in range(1, 1001):
        t = (b * 7 + 3) % 1000
        if t < 500:
            s = s + t
        else:
            c = c + 1
print("sum %d count %d" % (s, c))
