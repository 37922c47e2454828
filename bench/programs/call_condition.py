# The scalar loop with its test made by a function called inside the condition.
def below(t, limit):
    return t < limit


s = 0
c = 0
for i in range(1, 1000001):
    t = (i * 7 + 3) % 1000
    if below(t, 500):
        s = s + t
    else:
        c = c + 1
print("sum %d count %d" % (s, c))
