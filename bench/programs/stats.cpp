// Sorting and statistics over arrays, repeated on shifted data.
// The data come from a small linear congruential generator so that every language draws the same numbers.
// Ranks: a run of k > 1 equal values starting at sorted position p gets the rank p + 1/k, a single value p.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

std::vector<double> Rank(const std::vector<double>& y) {
  std::size_t n = y.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&y](std::size_t i, std::size_t j) { return y[i] < y[j]; });
  std::vector<double> ranks(n);
  std::size_t p = 0;
  while (p < n) {
    double value = y[order[p]];
    std::size_t q = p + 1;
    while (q < n && y[order[q]] == value) ++q;
    std::size_t k = q - p;
    double r = k == 1 ? static_cast<double>(p + 1) : static_cast<double>(p + 1) + 1.0 / static_cast<double>(k);
    for (std::size_t t = p; t < q; ++t) ranks[order[t]] = r;
    p = q;
  }
  return ranks;
}

// Element j (0-based) of the result is the mean of y[j .. j + width - 1].
std::vector<double> MovingAverage(const std::vector<double>& y, std::size_t width) {
  std::vector<double> m;
  for (std::size_t j = width; j <= y.size(); ++j) {
    double total = 0;
    for (std::size_t i = j - width; i < j; ++i) total = total + y[i];
    m.push_back(total / static_cast<double>(width));
  }
  return m;
}

}  // namespace

int main() {
  const std::size_t n = 4000;
  std::vector<double> x;
  long seed = 1;
  for (std::size_t i = 0; i < n; ++i) {
    seed = (seed * 75 + 74) % 65537;
    x.push_back(static_cast<double>(seed % 1000) / 16);
  }
  double acc = 0;
  std::vector<double> s, k;
  for (int r = 1; r <= 200; ++r) {
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] + r;
    s = y;
    std::sort(s.begin(), s.end());
    k = Rank(y);
    std::vector<double> m = MovingAverage(y, 10);
    double total = 0;
    for (double v : y) total = total + v;
    double largest = *std::max_element(y.begin(), y.end());
    double smallest = *std::min_element(y.begin(), y.end());
    acc = acc + s[0] + s[1999] + s[3999] + k[0] + k[3999] + total + largest - smallest + m[0] + m[3990];
  }
  std::printf("acc %21.4f\n", acc);
  std::printf("median %13.4f\n", s[1999]);
  std::printf("rank %13.4f\n", k[1]);
  return 0;
}
