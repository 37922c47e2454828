// A scalar loop: integer arithmetic, modulo and a branch in every iteration.
#include <cstdio>

int main() {
  long long s = 0;
  long long c = 0;
  for (long long i = 1; i <= 3000000; ++i) {
    long long t = (i * 7 + 3) % 1000;
    if (t < 500) {
      s = s + t;
    } else {
      c = c + 1;
    }
  }
  std::printf("sum %lld count %lld\n", s, c);
  return 0;
}
