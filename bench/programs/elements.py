# Element access in loops: the sieve of odd numbers over an 8189-element array, repeated.
# Element i stands for the odd number 2 * i + 1; element 0 is unused.
SIZE = 8189
for pass_ in range(50):
    flags = [1] * (SIZE + 1)
    count = 0
    for i in range(1, SIZE + 1):
        if flags[i]:
            prime = i + i + 1
            k = i + prime
            while k <= SIZE:
                flags[k] = 0
                k = k + prime
            count = count + 1
print("primes %d last %d" % (count, prime))
