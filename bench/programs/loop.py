# A scalar loop: integer arithmetic, modulo and a branch in every iteration.
s = 0
c = 0
for i in range(1, 3000001):
    t = (i * 7 + 3) % 1000
    if t < 500:
        s = s + t
    else:
        c = c + 1
print("sum %d count %d" % (s, c))
