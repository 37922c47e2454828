// Recursive calls of a user function.
#include <cstdio>

static long Fib(long n) {
  if (n < 2) return n;
  return Fib(n - 1) + Fib(n - 2);
}

int main() {
  std::printf("fib %ld\n", Fib(27));
  return 0;
}
