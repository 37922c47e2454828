// The statistics built-ins checked against plain formulas: random arrays (fixed seeds, sizes across the loops'
// chunk lengths up to the largest array, valid ranges starting at different indexes) are put into a session's
// variables, a program computes every statistic of them, and each result read back from the value store is
// compared with a direct computation written here without any of the built-ins' shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "headless_message_boxes.h"
#include "language_limits.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

// A real array as the test sees it: its first valid index and its elements.
struct Reals {
  int start = 1;
  std::vector<double> values;
  int end() const { return start + static_cast<int>(values.size()) - 1; }
  double at(int index) const { return values[static_cast<std::size_t>(index - start)]; }
};

// The random source: the generator's output is fixed by the standard, the mapping to numbers is our own, so the
// data are the same on every platform.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  double Uniform(double low, double high) {
    const double unit = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return low + (high - low) * unit;
  }
  int Integer(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  std::mt19937_64 engine_;
};

constexpr int kLastIndex = 32767;  // the highest valid index of any array

struct Case {
  std::uint64_t seed;
  int size;
  int start;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.size << " elements from " << c.start << ", seed " << c.seed;
}

// Sizes on both sides of the 1000-, 2000- and 4000-element chunks, starts from 1 up to the last valid index.
const Case kCases[] = {
    {11, 1, 1},
    {12, 2, 40},
    {13, 7, 3},
    {14, 999, 1},
    {15, 1000, 500},
    {16, 1001, 2},
    {17, 2001, 77},
    {18, 4001, 1},
    {19, 5000, 9000},
    {20, 8189, 1},
    {21, 8189, kLastIndex - 8189 + 1},
};

class StatisticsCrossCheck : public ::testing::TestWithParam<Case> {
 protected:
  StatisticsCrossCheck() : session(print_log, error_log, boxes), draws(GetParam().seed) {}

  ValueStore& store() { return session.interpreter().store(); }

  ValueId Global(const std::string& name) { return store().LookupName(name, -1, ValueStore::Lookup::Global); }

  // Makes the global `name` an array of `type` over start..start+count-1; fill sets its elements.
  template <typename Fill>
  void Put(const std::string& name, ValueType type, int start, int count, Fill fill) {
    const ValueId made = store().NewArray(type, start, count);
    ASSERT_NE(made, kNoValue);
    fill(made);
    ASSERT_NE(store().MoveOrCopyValue(made, Global(name)), kNoValue);
    store().FreeIfIntermediate(made);
  }
  void PutReals(const std::string& name, const Reals& reals) {
    Put(name, ValueType::Real, reals.start, static_cast<int>(reals.values.size()),
        [&](ValueId id) { std::copy(reals.values.begin(), reals.values.end(), store().RealElements(id).begin()); });
  }

  Reals Random(int start, int count, double low, double high) {
    Reals r{start, {}};
    for (int i = 0; i < count; ++i) r.values.push_back(draws.Uniform(low, high));
    return r;
  }

  // A global, or with "family.member" a member, as the last run left it; kNoValue when there is none.
  ValueId Find(const std::string& name) {
    const std::size_t period = name.find('.');
    const ValueId id = store().LookupName(name.substr(0, period), -1, ValueStore::Lookup::FindOnly);
    if (period == std::string::npos || id == kNoValue) return id;
    return store().FindMember(id, name.substr(period + 1), false);
  }

  // A real array result of the last run; a failed expectation when the name holds none.
  Reals Result(const std::string& name) {
    const ValueId id = Find(name);
    Reals r;
    const bool array = id != kNoValue && store().desc(id).defined() && store().desc(id).is_array() &&
                       store().type(id) == ValueType::Real;
    EXPECT_TRUE(array) << name << " is no real array";
    if (!array) return r;
    r.start = store().desc(id).start_valid;
    const std::span<const double> elements = std::as_const(store()).RealElements(id);
    r.values.assign(elements.begin(), elements.end());
    return r;
  }
  double Scalar(const std::string& name) {
    const ValueId id = Find(name);
    const bool scalar =
        id != kNoValue && store().desc(id).defined() && !store().desc(id).is_array() && IsRealType(store().type(id));
    EXPECT_TRUE(scalar) << name << " is no real scalar";
    return scalar ? store().NumberOf(id) : std::nan("");
  }

  void Run(const std::string& program) {
    ASSERT_TRUE(session.RunProgramText("t.tsn", program))
        << (error_log.lines.empty() ? std::string() : error_log.lines.back());
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
  Draws draws;
};

// The elements of `actual` equal `expected` over the same range, each within tolerance.
void ExpectNear(const char* what, const Reals& actual, const Reals& expected, double tolerance) {
  ASSERT_EQ(actual.start, expected.start) << what;
  ASSERT_EQ(actual.values.size(), expected.values.size()) << what;
  int wrong = 0;
  for (std::size_t k = 0; k < expected.values.size() && wrong < 5; ++k) {
    if (!(std::fabs(actual.values[k] - expected.values[k]) <= tolerance)) {
      ++wrong;
      ADD_FAILURE() << what << " at index " << expected.start + static_cast<int>(k) << ": " << actual.values[k]
                    << " instead of " << expected.values[k];
    }
  }
}

// Algorithm of the moving statistics, by its words: each index's window of n elements ending there, restarting
// the collection whenever the window would reach before the data.
enum class Window { Average, Total, Largest, Smallest };

Reals Moving(const Reals& data, const Reals& counts, bool scalar_count, double count, Window kind) {
  const int low = scalar_count ? data.start : std::max(data.start, counts.start);
  const int high = scalar_count ? data.end() : std::min(data.end(), counts.end());
  Reals out{low, {}};
  for (int i = low; i <= high; ++i) {
    const double c = scalar_count ? count : counts.at(i);
    const long n = std::max(1L, static_cast<long>(std::round(c)));
    if (i - data.start + 1 < n) {
      out = Reals{i + 1, {}};
      continue;
    }
    double total = 0;
    double largest = data.at(i);
    double smallest = data.at(i);
    for (long j = i - n + 1; j <= i; ++j) {
      const double x = data.at(static_cast<int>(j));
      total += x;
      largest = std::max(largest, x);
      smallest = std::min(smallest, x);
    }
    switch (kind) {
      case Window::Average:
        out.values.push_back(total / static_cast<double>(n));
        break;
      case Window::Total:
        out.values.push_back(total);
        break;
      case Window::Largest:
        out.values.push_back(largest);
        break;
      case Window::Smallest:
        out.values.push_back(smallest);
        break;
    }
  }
  return out;
}

TEST_P(StatisticsCrossCheck, ReductionsSequencesAndScalingMatchDirectFormulas) {
  const Case c = GetParam();
  const Reals v = Random(c.start, c.size, -100, 100);
  Reals p = Random(c.start, c.size, 0.999, 1.001);  // a product that stays far from overflow
  // A second array over an overlapping range that starts later and, where there is room, ends later.
  const int w_start = c.start + c.size / 3;
  const Reals w =
      Random(w_start, std::min({v.end() + 7, kLastIndex, w_start + kMaxElements - 1}) - w_start + 1, -100, 100);
  // Window lengths with halves, zeros and negatives; the last index of the shared range has a full window.
  // They start before, at or after the data, as the seed says.
  const int counts_offset = static_cast<int>(c.seed % 3) - 1;
  Reals counts{c.size > 2 || counts_offset < 0 ? std::max(1, c.start + counts_offset) : c.start, {}};
  const int counts_end = std::min({v.end() + 2, kLastIndex, counts.start + kMaxElements - 1});
  while (counts.end() < counts_end) counts.values.push_back(draws.Integer(-2, 14) * 0.5);
  counts.values[static_cast<std::size_t>(v.end() - counts.start)] = 1;
  Reals on{c.start, {}}, off{c.start, {}}, z{c.start, {}};
  for (int i = 0; i < c.size; ++i) {
    on.values.push_back(draws.Integer(0, 4) == 0 ? draws.Uniform(-2, 2) : 0);
    off.values.push_back(draws.Integer(0, 6) == 0 ? 1 : 0);
    z.values.push_back(draws.Integer(0, 2) == 0 ? draws.Uniform(-5, 5) : 0);
  }
  const int window = std::min(c.size, 5);
  const double short_window = c.size >= 3 ? 2.5 : 0.4;  // 3, or 1 where there are fewer elements
  const int long_window = std::max(1, c.size / 2);      // windows across the loops' chunks
  PutReals("v", v);
  PutReals("p", p);
  PutReals("w", w);
  PutReals("c", counts);
  PutReals("on", on);
  PutReals("off", off);
  PutReals("z", z);
  std::string program =
      "total = Sum(v)\n"
      "prod = Product(p)\n"
      "largest = Max(v)\n"
      "smallest = Min(v)\n"
      "mx = Max(v, w, 0)\n"
      "mn = Min(w, v)\n"
      "rt = RunTot(v)\n"
      "sw = StatSwitch(on, off)\n"
      "zf = ZeroFill(z)\n"
      "avgc = StatMovAvg(v, c)\n"
      "tot = StatMovTot(v, c)\n"
      "mmax = StatMovMax(v, c)\n"
      "nm = StatNorm(v, -1, 3)\n"
      "pc = StatPercent(v)\n"
      "rg = StatRegress(v)\n";
  program += "avg = StatMovAvg(v, " + std::to_string(window) + ")\n";
  program += "ltot = StatMovTot(v, " + std::to_string(long_window) + ")\n";
  program += "mmin = StatMovMin(v, " + std::to_string(short_window) + ")\n";
  Run(program);

  double sum = 0, magnitude = 0, product = 1;
  for (double x : v.values) {
    sum += x;
    magnitude += std::fabs(x);
  }
  for (double x : p.values) product *= x;
  EXPECT_NEAR(Scalar("total"), sum, 1e-12 * magnitude);
  EXPECT_NEAR(Scalar("prod"), product, 1e-12 * product);
  EXPECT_EQ(Scalar("largest"), *std::max_element(v.values.begin(), v.values.end()));
  EXPECT_EQ(Scalar("smallest"), *std::min_element(v.values.begin(), v.values.end()));

  const int low = std::max(v.start, w.start);
  const int high = std::min(v.end(), w.end());
  Reals mx{low, {}}, mn{low, {}};
  for (int i = low; i <= high; ++i) {
    mx.values.push_back(std::max({v.at(i), w.at(i), 0.0}));
    mn.values.push_back(std::min(v.at(i), w.at(i)));
  }
  ExpectNear("Max", Result("mx"), mx, 0);
  ExpectNear("Min", Result("mn"), mn, 0);

  Reals rt{v.start, {}}, sw{v.start, {}}, zf{v.start, {}};
  double running = 0, latch = 0, last = 0;
  for (int i = v.start; i <= v.end(); ++i) {
    running += v.at(i);
    rt.values.push_back(running);
    if (off.at(i) != 0) {
      latch = 0;
    } else if (on.at(i) != 0) {
      latch = 1;
    }
    sw.values.push_back(latch);
    if (z.at(i) != 0) last = z.at(i);
    zf.values.push_back(last);
  }
  ExpectNear("RunTot", Result("rt"), rt, 1e-12 * magnitude);
  ExpectNear("StatSwitch", Result("sw"), sw, 0);
  ExpectNear("ZeroFill", Result("zf"), zf, 0);

  const Reals none;
  ExpectNear("StatMovAvg with a scalar count", Result("avg"), Moving(v, none, true, window, Window::Average), 1e-12);
  ExpectNear("StatMovAvg", Result("avgc"), Moving(v, counts, false, 0, Window::Average), 1e-12);
  ExpectNear("StatMovTot", Result("tot"), Moving(v, counts, false, 0, Window::Total), 1e-11);
  ExpectNear("StatMovTot with a long window", Result("ltot"), Moving(v, none, true, long_window, Window::Total),
             1e-12 * magnitude);
  ExpectNear("StatMovMax", Result("mmax"), Moving(v, counts, false, 0, Window::Largest), 0);
  ExpectNear("StatMovMin", Result("mmin"), Moving(v, none, true, short_window, Window::Smallest), 0);

  const auto [min_it, max_it] = std::minmax_element(v.values.begin(), v.values.end());
  const double scale = *max_it == *min_it ? 1.0 : (3.0 - -1.0) / (*max_it - *min_it);
  Reals nm{v.start, {}}, pc{v.start, {}};
  for (double x : v.values) {
    nm.values.push_back((x - *min_it) * scale - 1.0);
    pc.values.push_back(x / (sum == 0 ? 1.0 : sum));
  }
  ExpectNear("StatNorm", Result("nm"), nm, 1e-12);
  // The sum's rounding, carried into a quotient of elements of at most 100.
  const double sum_error = 1e-12 * magnitude;
  ExpectNear("StatPercent", Result("pc"), pc, 100 * sum_error / (sum * sum) + 1e-15);

  // The least-squares line through (i, x_i), computed about the means.
  double mean_i = 0, mean_x = 0;
  for (int i = v.start; i <= v.end(); ++i) {
    mean_i += i;
    mean_x += v.at(i);
  }
  mean_i /= c.size;
  mean_x /= c.size;
  double sxy = 0, sxx = 0;
  for (int i = v.start; i <= v.end(); ++i) {
    sxy += (i - mean_i) * (v.at(i) - mean_x);
    sxx += (i - mean_i) * (i - mean_i);
  }
  const double slope = c.size == 1 ? 0 : sxy / sxx;
  Reals line{v.start, {}};
  for (int i = v.start; i <= v.end(); ++i) line.values.push_back(mean_x + slope * (i - mean_i));
  ExpectNear("StatRegress", Result("rg"), line, 1e-8);
}

TEST_P(StatisticsCrossCheck, RanksAndSortsMatchDirectCounting) {
  const Case c = GetParam();
  // Few distinct values, so runs of equal values are long and many.
  Reals q{c.start, {}};
  for (int i = 0; i < c.size; ++i) q.values.push_back(draws.Integer(0, 40) * 0.25);
  // Tags over the keys' range from a later start: each tag names its index.
  const int tag_start = c.start + c.size / 4;
  Reals tags{tag_start, {}};
  for (int i = tag_start; i <= q.end(); ++i) tags.values.push_back(i);
  std::vector<DateTime> dates;
  std::vector<std::string> texts;
  const char kLetters[] = {'a', 'A', 'b', 'B', '`', '@', '\xe9', '\xc9', 'z'};
  for (int i = 0; i < c.size; ++i) {
    dates.push_back(DateTime{draws.Integer(2, 40), draws.Integer(0, 3) * 21600});
    std::string text;
    for (int k = draws.Integer(0, 3); k > 0; --k) text += kLetters[draws.Integer(0, 8)];
    texts.push_back(text);
  }
  PutReals("q", q);
  PutReals("t", tags);
  Put("d", ValueType::DateTime, c.start, c.size,
      [&](ValueId id) { std::copy(dates.begin(), dates.end(), store().DateElements(id).begin()); });
  Put("a", ValueType::Alpha, c.start, c.size, [&](ValueId id) {
    for (int i = 0; i < c.size; ++i) ASSERT_TRUE(store().SetAlphaElement(id, c.start + i, texts[i]));
  });
  // The seed decides whether texts compare with bit 0x20 cleared.
  const bool case_sensitive = c.seed % 2 == 0;
  session.interpreter().system().case_sensitive = case_sensitive ? 1 : 0;
  Run("rk = StatRank(q)\n"
      "sq = StatSort(q)\n"
      "byq = StatSort(q, t)\n"
      "byd = StatSort(d, t)\n"
      "bya = StatSort(a, t)\n");

  // A run of k equal values starting at sorted position p ranks p, or p + 1/k when k > 1: p is one more than the
  // number of smaller values.
  std::map<double, int> occurrences;
  for (double x : q.values) ++occurrences[x];
  std::map<double, double> rank_of;
  int smaller = 0;
  for (const auto& [x, k] : occurrences) {
    rank_of[x] = smaller + 1 + (k > 1 ? 1.0 / k : 0.0);
    smaller += k;
  }
  Reals ranks{q.start, {}};
  for (double x : q.values) ranks.values.push_back(rank_of[x]);
  ExpectNear("StatRank", Result("rk"), ranks, 1e-12);

  Reals sorted = q;
  std::sort(sorted.values.begin(), sorted.values.end());
  ExpectNear("StatSort", Result("sq"), sorted, 0);

  // Sorting tags by keys: the tags over the shared range come out as a permutation whose keys do not descend.
  const int low = std::max(q.start, tag_start);
  const int high = std::min(q.end(), tags.end());
  auto check_order = [&](const char* what, const std::string& name, auto key_before) {
    const Reals result = Result(name);
    ASSERT_EQ(result.start, low) << what;
    ASSERT_EQ(result.end(), high) << what;
    std::vector<double> seen = result.values;
    std::sort(seen.begin(), seen.end());
    for (int i = low; i <= high; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i - low)], i) << what;
    for (std::size_t k = 1; k < result.values.size(); ++k) {
      const int previous = static_cast<int>(result.values[k - 1]);
      const int next = static_cast<int>(result.values[k]);
      ASSERT_FALSE(key_before(next, previous)) << what << ": index " << next << " follows " << previous;
    }
  };
  check_order("StatSort of reals", "byq", [&](int x, int y) { return q.at(x) < q.at(y); });
  check_order("StatSort of date-times", "byd", [&](int x, int y) {
    const DateTime& dx = dates[static_cast<std::size_t>(x - c.start)];
    const DateTime& dy = dates[static_cast<std::size_t>(y - c.start)];
    return dx.day < dy.day || (dx.day == dy.day && dx.seconds < dy.seconds);
  });
  const unsigned mask = case_sensitive ? 0xFFu : 0xDFu;
  check_order("StatSort of texts", "bya", [&](int x, int y) {
    const std::string& sx = texts[static_cast<std::size_t>(x - c.start)];
    const std::string& sy = texts[static_cast<std::size_t>(y - c.start)];
    return std::lexicographical_compare(sx.begin(), sx.end(), sy.begin(), sy.end(), [mask](char l, char r) {
      return (static_cast<unsigned char>(l) & mask) < (static_cast<unsigned char>(r) & mask);
    });
  });
}

TEST_P(StatisticsCrossCheck, PackAndUnpackMoveTheChosenElements) {
  const Case c = GetParam();
  const Reals v = Random(c.start, c.size, -100, 100);
  Reals on{c.start, {}};
  for (int i = 0; i < c.size; ++i) on.values.push_back(draws.Integer(0, 2) == 0 ? draws.Uniform(-3, 3) : 0);
  on.values[static_cast<std::size_t>(draws.Integer(0, c.size - 1))] = 1;  // at least one is on
  // Explicit places for StatUnpack: halves round away from zero, later elements overwrite earlier ones.
  const int first = draws.Integer(1, 20);
  const int last = first + std::min(c.size + draws.Integer(0, 5), kMaxElements) - 1;
  Reals places{1, {}}, values{1, {}};
  for (int k = 0; k < c.size; ++k) {
    places.values.push_back(draws.Integer(2 * first, 2 * last) * 0.5);
    values.values.push_back(draws.Uniform(-1, 1));
  }
  PutReals("v", v);
  PutReals("on", on);
  PutReals("places", places);
  PutReals("values", values);
  Run("StatPack(f, on, v)\nback = StatUnpack(f)\nspread = StatUnpack(places, values, " + std::to_string(first) + ", " +
      std::to_string(last) + ")\n");

  Reals indices{1, {}}, chosen{1, {}}, back{v.start, {}};
  for (int i = v.start; i <= v.end(); ++i) {
    const bool is_on = on.at(i) != 0;
    if (is_on) {
      indices.values.push_back(i);
      chosen.values.push_back(v.at(i));
    }
    back.values.push_back(is_on ? v.at(i) : 0);
  }
  ExpectNear("PI", Result("f.PI"), indices, 0);
  ExpectNear("PV", Result("f.PV"), chosen, 0);
  EXPECT_EQ(Scalar("f.PSV"), v.start);
  EXPECT_EQ(Scalar("f.PEV"), v.end());
  ExpectNear("StatUnpack of the family", Result("back"), back, 0);

  Reals spread{first, std::vector<double>(static_cast<std::size_t>(last - first + 1), 0.0)};
  for (std::size_t k = 0; k < places.values.size(); ++k) {
    const int at = static_cast<int>(std::round(places.values[k]));
    spread.values[static_cast<std::size_t>(at - first)] = values.values[k];
  }
  ExpectNear("StatUnpack", Result("spread"), spread, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StatisticsCrossCheck, ::testing::ValuesIn(kCases), [](const auto& info) {
  return "n" + std::to_string(info.param.size) + "_from" + std::to_string(info.param.start);
});

}  // namespace
}  // namespace tessarin
