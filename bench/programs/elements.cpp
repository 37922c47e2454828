// Element access in loops: the sieve of odd numbers over an 8189-element array, repeated.
// Element i stands for the odd number 2 * i + 1; element 0 is unused.
#include <algorithm>
#include <cstdio>
#include <vector>

int main() {
  const int size = 8189;
  std::vector<char> flags(size + 1);
  int count = 0;
  int prime = 0;
  for (int pass = 1; pass <= 50; ++pass) {
    std::fill(flags.begin(), flags.end(), 1);
    count = 0;
    for (int i = 1; i <= size; ++i) {
      if (flags[i]) {
        prime = i + i + 1;
        for (int k = i + prime; k <= size; k += prime) flags[k] = 0;
        count = count + 1;
      }
    }
  }
  std::printf("primes %d last %d\n", count, prime);
  return 0;
}
