// Element-wise arithmetic over arrays whose index ranges differ: every step runs over the common range.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A vector of values whose first element has the index `first`.
struct Array {
  int first;
  std::vector<double> values;
  int last() const { return first + static_cast<int>(values.size()) - 1; }
  double at(int i) const { return values[static_cast<std::size_t>(i - first)]; }
};

}  // namespace

int main() {
  Array a{1, {}}, b{50, {}}, c{1, {}};
  for (int i = 1; i <= 8189; ++i) a.values.push_back(i % 97 + 1);
  for (int i = 50; i <= 8189; ++i) b.values.push_back((i % 89) * 0.5);
  for (int i = 1; i <= 8000; ++i) c.values.push_back(i % 13 + 0.25);
  Array e{1, {}};
  for (double v : a.values) e.values.push_back(v * 0);
  for (int r = 1; r <= 2000; ++r) {
    int lo = std::max({e.first, a.first, b.first, c.first});
    int hi = std::min({e.last(), a.last(), b.last(), c.last()});
    Array next{lo, std::vector<double>(static_cast<std::size_t>(hi - lo + 1))};
    for (int i = lo; i <= hi; ++i) {
      next.values[static_cast<std::size_t>(i - lo)] = (e.at(i) + a.at(i) * b.at(i) - c.at(i)) / 2 + r;
    }
    e = std::move(next);
  }
  double total = 0;
  for (double v : e.values) total = total + v;
  std::printf("range %d..%d\n", e.first, e.last());
  std::printf("total %17.4f\n", total);
  for (int i : {50, 4321, 8000}) std::printf("e[%d] %15.6f\n", i, e.at(i));
  return 0;
}
