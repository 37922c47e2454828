# The sieve of every number up to 8189, its inner loop a range with a variable step, repeated.
SIZE = 8189
for pass_ in range(200):
    flags = [1] * (SIZE + 1)
    count = 0
    for i in range(2, SIZE + 1):
        if flags[i]:
            count = count + 1
            last = i
            for j in range(i + i, SIZE + 1, i):
                flags[j] = 0
print("primes %d last %d" % (count, last))
