// Multi-way dispatch with switch: single values, lists, a range and a comparison spelled out as cases
// (k lies in 0 .. 11, so "above 8" is 9, 10 and 11).
#include <cstdio>

int main() {
  long long a = 0, b = 0, c = 0, d = 0, e = 0;
  for (long long i = 1; i <= 1000000; ++i) {
    long long k = i % 12;
    switch (k) {
      case 0:
        a = a + 1;
        break;
      case 1:
      case 2:
        b = b + k;
        break;
      case 3:
      case 4:
      case 5:
        c = c + i % 7;
        break;
      case 9:
      case 10:
      case 11:
        d = d + 1;
        break;
      default:
        e = e + k;
    }
  }
  std::printf("a %lld b %lld c %lld d %lld e %lld\n", a, b, c, d, e);
  return 0;
}
