# Recursive calls of a user function.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


print("fib %d" % fib(27))
