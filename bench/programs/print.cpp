// Formatting numbers into standard output, one line each.
#include <cstdio>

int main() {
  for (int i = 1; i <= 100000; ++i) std::printf("%10.3f\n", i / 7.0);
  return 0;
}
