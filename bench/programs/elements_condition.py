# Element reads in conditions: rises, falls and the sum of small values over an 8189-element array, repeated.
SIZE = 8189
v = [0] * (SIZE + 1)
for i in range(1, SIZE + 1):
    v[i] = (i * 37 + 11) % 1000
for pass_ in range(200):
    up = 0
    down = 0
    small = 0
    for i in range(2, SIZE + 1):
        if v[i] > v[i - 1]:
            up = up + 1
        elif v[i] < v[i - 1]:
            down = down + 1
        if v[i] < 100:
            small = small + v[i]
print("up %d down %d small %d" % (up, down, small))
