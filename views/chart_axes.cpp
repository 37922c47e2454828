// Axis scaling and ticks.
#include "chart_axes.h"

#include <algorithm>
#include <cmath>

#include "formats.h"

namespace tessarin {

namespace {

// Chooses axis ends, steps and ticks by trying tick counts and steps and comparing how much of the
// span the data fills. The Fit functions turn a pixel size and label size into bounds on the tick
// count and call ChooseScale, which tries the axis's own mode first and the automatic search after
// it. Index and date axes take another path: IndexScale gives pixels per index, the level
// functions turn that into interval lengths, and TickPositions cuts the index range by them. No
// state is kept between calls.
constexpr double kNiceSteps[] = {1, 2, 5, 10, 20, 50, 100};
constexpr int kIndexSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};

bool Finite(double x) { return std::isfinite(x); }

// A span of n intervals of `step` centred on low..high, its start a multiple of the step.
double CentredStart(double low, double high, double step, int n) {
  // Spare space is split evenly, then the start snaps to the step: 3..17 with step 5 and n 4
  // starts at 0 and ends at 20. Snapping can leave the high end outside, as 4..11 with step 5 and
  // n 2 gives 0..10, so callers must test the coverage themselves.
  const double span = step * n;
  double start = RoundHalfTowardsZero((low - (span - (high - low)) / 2) / step) * step;
  if (start > low) start -= step;
  return start;
}

void FinishScale(AxisScale& axis, const std::vector<int>& minor_list, double pixels, int minor_spacing) {
  axis.scale = pixels / (axis.end - axis.start);
  const long spacing = std::lround(axis.step * axis.scale);
  axis.minor_count = 0;
  // The first count that leaves enough room wins, so lists run from many parts to few. With 60
  // pixels per step, a minimum of 8 and {10, 5, 2}, ten parts give 6 pixels and fail, five give
  // 12, and 4 minor ticks result.
  for (int c : minor_list) {
    if (c > 0 && spacing / c >= minor_spacing) {
      axis.minor_count = c - 1;
      break;
    }
  }
}

bool AutomaticScale(AxisScale& axis, double low, double high, int min_ticks, int max_ticks, double pixels,
                    int minor_spacing) {
  NiceScale best;
  bool found = false;
  // Counting down with a strict comparison keeps the larger tick count when two coverages are
  // equal.
  for (int q = max_ticks; q >= min_ticks; --q) {
    NiceScale nice = NiceScaleFor(low, high, q);
    if (!found || nice.coverage > best.coverage) {
      best = nice;
      found = true;
    }
  }
  // An empty NiceScale, the answer for an unusable range, has equal ends and is turned away here.
  if (!found || !Finite(best.start) || !Finite(best.end) || !(best.end > best.start)) return false;
  axis.start = best.start;
  axis.end = best.end;
  axis.step = best.step;
  axis.tick_count = best.tick_count;
  axis.decimal_exponent = best.decimal_exponent;
  FinishScale(axis, best.minor_list, pixels, minor_spacing);
  return Finite(axis.scale);
}

// Modes 0, 1 and 2: steps made from the user's increment.
bool IncrementScale(AxisScale& axis, double low, double high, int max_ticks, double pixels, int minor_spacing) {
  const double data_span = high - low > 0 ? high - low : 1;
  double candidate = axis.increment;
  int counted = 0;
  int multiplier = 0;
  bool found = false;
  double best_start = 0, best_end = 0, best_step = 0, best_coverage = -1, best_candidate = 0;
  int best_ticks = 0;
  // Up to three steps large enough for the data compete on coverage; the limit on tries ends the
  // growth of an increment that is far too small.
  for (int tries = 0; tries < 64 && counted < 3; ++tries) {
    if (max_ticks * candidate >= data_span) {
      ++counted;
      for (int q = max_ticks; q >= 2; --q) {
        int n = q - 1;
        bool zero = false;
        // Two ticks around zero use two intervals but mark just the ends: -3..4 with a candidate
        // of 5 gives -5..5, a step of 10 and two ticks.
        if (q == 2 && low < 0 && 0 < high) {
          n = 2;
          zero = true;
        }
        const double span = n * candidate;
        const double start = CentredStart(low, high, candidate, n);
        if (!(start <= low && start + span >= high)) continue;
        const double coverage = (high - low) / span;
        if (coverage > best_coverage) {
          best_coverage = coverage;
          best_start = start;
          best_end = start + span;
          best_step = zero ? span : candidate;
          best_ticks = zero ? 2 : q;
          best_candidate = candidate;
          found = true;
        }
      }
    }
    // Mode 0 uses the user's increment as it is, so no larger step is tried.
    if (axis.mode == 0) break;
    double next = candidate;
    if (axis.mode == 1) {
      // The factors 2, 2.5, 2 repeat, so an increment of 1 grows through 2, 5, 10, 20 and 50.
      next *= (multiplier % 3 == 1) ? 2.5 : 2;
      ++multiplier;
    } else {
      next *= 2;
    }
    // An increment below 1 is not enlarged past 0.5.
    if (axis.increment < 1 && next > 0.5) break;
    candidate = next;
  }
  if (!found || !Finite(best_start) || !Finite(best_end)) return false;
  axis.start = best_start;
  axis.end = best_end;
  axis.step = best_step;
  axis.tick_count = best_ticks;
  int k = 0;
  // Counts the decimals the labels need: 0.05 reaches 1 after two tenfold steps, giving -2; in
  // mode 2, 0.125 takes three doublings, giving -3.
  for (double inc = axis.increment; inc < 1 && k < 400; ++k) inc *= axis.mode == 2 ? 2 : 10;
  axis.decimal_exponent = -k;
  const bool crosses = axis.start * axis.end < 0;
  const bool condition = axis.mode != 1 || best_candidate == 2 * axis.increment;
  std::vector<int> minor;
  if (crosses && condition) {
    minor = {8, 4, 2};
  } else if (crosses || condition) {
    minor = {10, 4, 2};
  } else {
    minor = {10, 5, 2};
  }
  FinishScale(axis, minor, pixels, minor_spacing);
  return Finite(axis.scale);
}

bool ExactScale(AxisScale& axis, double low, double high, int min_ticks, int max_ticks, double pixels,
                int minor_spacing) {
  if (!(high > low)) return false;
  int ticks = 2;
  long multiple = 0;
  // Looks for the most ticks whose step is a whole multiple of the increment: 0..10 with increment
  // 1 and at most 6 ticks gives step 2. If none fits, the two ends remain as ticks and multiple
  // stays 0, which means no minor ticks.
  for (int q = max_ticks; q >= std::max(2, min_ticks); --q) {
    const double step = (high - low) / (q - 1);
    if (axis.increment <= 0 || step < axis.increment) continue;
    const double ratio = step / axis.increment;
    const double whole = std::round(ratio);
    if (std::fabs(ratio - whole) <= 0.005) {
      ticks = q;
      multiple = std::lround(whole);
      break;
    }
  }
  axis.start = low;
  axis.end = high;
  axis.tick_count = ticks;
  axis.step = (high - low) / (ticks - 1);
  int exponent = 0;
  bool any = false;
  for (double x : {axis.start, axis.end, axis.step}) {
    // Zero has no last digit; counting its 0 would force units on an axis such as 0..1000 with
    // step 100, whose exponent is 2.
    if (x == 0) continue;
    const int e = LastDigitExponent(x);
    exponent = any ? std::min(exponent, e) : e;
    any = true;
  }
  axis.decimal_exponent = exponent;
  std::vector<int> minor;
  if (multiple > 0) {
    long m = multiple;
    minor.push_back(static_cast<int>(m));
    // Dividing by 2 and 5 keeps minor ticks on multiples of the increment: a multiple of 20 offers
    // 20, 10, 5 and 1 parts.
    while (minor.size() < 9) {
      if (m % 2 == 0) {
        m /= 2;
      } else if (m % 5 == 0) {
        m /= 5;
      } else {
        break;
      }
      minor.push_back(static_cast<int>(m));
    }
  }
  FinishScale(axis, minor, pixels, minor_spacing);
  return Finite(axis.scale);
}

}  // namespace

double RoundHalfTowardsZero(double x) { return x >= 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

NiceScale NiceScaleFor(double low, double high, int ticks) {
  // An empty or reversed range is replaced by one unit above low, so a constant value still gets
  // an axis.
  if (high <= low) high = low + 1;
  int n = ticks - 1;
  bool zero = false;
  if (ticks == 2 && low < 0 && 0 < high) {
    n = 2;
    zero = true;
  }
  double raw = (high - low) / n;
  // A span wider than the largest double, or one lost in the magnitude of its ends (low + 1 == low), has no scale:
  // its exponent would not be a number.
  if (!Finite(raw) || !(raw > 0)) return NiceScale{};
  // Dividing by this power of ten brings the raw step to about 1..10, where the nice steps apply.
  // For 0..37 with 5 ticks the raw step 9.25 becomes 10, the axis 0..40 and the coverage 0.925.
  const int e = static_cast<int>(std::floor(std::log10(raw)));
  const double g = std::pow(10.0, e);
  const double l = low / g;
  const double h = high / g;
  raw /= g;
  NiceScale out;
  std::size_t k = 0;
  while (k + 1 < std::size(kNiceSteps) && kNiceSteps[k] < raw) ++k;
  double s = kNiceSteps[k];
  double start = 0;
  double span = 0;
  // Snapping the start may push an end of the data outside, so the step grows until both ends are
  // enclosed.
  for (;;) {
    span = s * n;
    start = CentredStart(l, h, s, n);
    if ((start <= l && start + span >= h) || k + 1 >= std::size(kNiceSteps)) break;
    s = kNiceSteps[++k];
  }
  out.start = g * start;
  out.end = g * (start + span);
  out.step = zero ? g * span : g * s;
  out.tick_count = zero ? 2 : ticks;
  // Steps of 10 and more need one digit less than the power of ten they are scaled by.
  out.decimal_exponent = e + (s >= 10 ? 1 : 0);
  out.coverage = (h - l) / span;
  const bool two = s == 2 || s == 20;
  if (zero) {
    out.minor_list = two ? std::vector<int>{8, 4, 2} : std::vector<int>{10, 4, 2};
  } else {
    out.minor_list = two ? std::vector<int>{10, 4, 2} : std::vector<int>{10, 5, 2};
  }
  return out;
}

int LastDigitExponent(double x) {
  x = std::fabs(x);
  if (x == 0 || !Finite(x)) return 0;
  int p = static_cast<int>(std::floor(std::log10(x)));
  double rest = x;
  for (int digit = 0; digit < 9; ++digit) {
    const double power = std::pow(10.0, p);
    // The small addition keeps a digit stored slightly too low from showing up as a nearly full
    // remainder. For 2.5 the rest is 0.5 at units and about 0 at tenths, so the result is -1.
    const double remainder = std::fmod(rest + power * 1e-9, power);
    if (remainder < power * 1e-3) return p;
    rest = remainder;
    --p;
  }
  return p + 1;
}

bool ChooseScale(AxisScale& axis, int min_ticks, int max_ticks, double pixels, int minor_spacing) {
  double low = axis.low;
  double high = axis.high;
  if (!Finite(low) || !Finite(high) || !Finite(high - low)) return false;
  // The maximum is raised to 2 first because clamp needs its lower bound not to exceed its upper
  // one.
  max_ticks = std::max(2, max_ticks);
  min_ticks = std::clamp(min_ticks, 2, max_ticks);
  AxisScale trial = axis;
  bool done = false;
  if (axis.mode == 3) {
    done = ExactScale(trial, low, high, min_ticks, max_ticks, pixels, minor_spacing);
  } else if (axis.mode >= 0 && axis.mode <= 2 && axis.increment > 0) {
    done = IncrementScale(trial, low, high, max_ticks, pixels, minor_spacing);
  }
  if (!done) {
    // A failed attempt may already have written to the copy, so the automatic search starts from
    // the untouched axis. This also catches exact mode on an empty range.
    trial = axis;
    done = AutomaticScale(trial, low, high, min_ticks, max_ticks, pixels, minor_spacing);
  }
  if (!done) return false;
  axis = trial;
  return true;
}

std::string AxisLabel(const AxisScale& axis, double value) {
  // A tick that lands a rounding error away from zero is zero.
  if (axis.step != 0 && std::fabs(value) < std::fabs(axis.step) * 1e-9) value = 0;
  const std::string format =
      axis.format.empty() ? "P(" + std::to_string(std::clamp(axis.decimal_exponent, -99, 99)) + ")" : axis.format;
  return FormatRealToBuffer(64, value, format);
}

std::vector<double> MajorTicks(const AxisScale& axis) {
  std::vector<double> out;
  if (axis.tick_count < 2 || !(axis.step > 0)) return out;
  // The last tick is the axis end itself, so rounding in k * step cannot move it off the end.
  for (int k = 0; k < axis.tick_count; ++k) out.push_back(k + 1 == axis.tick_count ? axis.end : axis.start + k * axis.step);
  return out;
}

namespace {
int WidestLabel(const AxisScale& axis, const std::function<int(std::string_view)>& measure) {
  int widest = 0;
  for (double v : MajorTicks(axis)) widest = std::max(widest, measure(AxisLabel(axis, v)));
  return widest;
}
}  // namespace

bool FitYAxis(AxisScale& axis, int height, int label_height, int minor_spacing,
              const std::function<int(std::string_view)>& measure) {
  // Allows one tick per two label heights: 240 pixels with labels of 12 give at most 10 ticks and
  // at least 5.
  const int max_ticks = std::max(2, static_cast<int>(std::lround(height / (2.0 * std::max(1, label_height)))));
  const int min_ticks = std::max(2, max_ticks / 2);
  if (!ChooseScale(axis, min_ticks, max_ticks, height, minor_spacing)) return false;
  axis.label_width = WidestLabel(axis, measure);
  return true;
}

bool FitNumericXAxis(AxisScale& axis, int width, int minor_spacing,
                     const std::function<int(std::string_view)>& measure) {
  const double span = axis.high - axis.low;
  // A provisional exponent from the span lets a first label be measured before any scale exists.
  axis.decimal_exponent = span > 0 ? static_cast<int>(std::floor(std::log10(span))) : 0;
  int label = std::max(1, measure(AxisLabel(axis, axis.low)));
  // Label width depends on the scale and the scale on label width, so both are refined in turn. A
  // width of 400 and labels of 40 allow 2 to 5 ticks; the loop ends once a tick has room for two
  // labels or two ticks are left.
  for (int round = 0; round < 16; ++round) {
    const int max_ticks = std::max(2, width / (2 * label));
    const int min_ticks = std::max(2, width / (4 * label));
    if (!ChooseScale(axis, min_ticks, max_ticks, width, minor_spacing)) return false;
    axis.label_width = WidestLabel(axis, measure);
    if (axis.tick_count == 2) break;
    label = std::max(1, axis.label_width);
    if (width / axis.tick_count >= 2 * label) break;
  }
  return true;
}

IndexRange WidenIndexRange(IndexRange r) {
  // Beyond index 50 both ends move outwards to tens, or to hundreds from 500 indices on: 23..137
  // becomes 20..140. Otherwise just the start moves, to 0.
  if (r.last > 50) {
    const int c = r.last - r.first + 1 < 500 ? 10 : 100;
    // Integer division truncates towards zero, so negative values need their own branch; negating
    // last before and after turns rounding down into rounding up.
    auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    r.first = floor_div(r.first, c) * c;
    r.last = -floor_div(-r.last, c) * c;
  } else {
    r.first = 0;
  }
  return r;
}

double IndexScale(int body_width, int visible) {
  // Indices are joined by one gap fewer than their number, so 61 indices over 301 pixels lie 5
  // apart. A single index counts as one gap to avoid dividing by zero.
  const int steps = visible < 2 ? 1 : visible - 1;
  return (body_width - 1) / static_cast<double>(steps);
}

int IndexPixel(int index, int first, int scroll, double scale) {
  // Rounding the scroll on its own shifts all indices by the same whole number of pixels, so their
  // spacing does not change while scrolling.
  return static_cast<int>(std::lround((index - first) * scale) - std::lround(scroll * scale));
}

TickLevels IndexTickLevels(double scale, int label_width, int minor_spacing) {
  const double wanted = 2.5 * label_width;
  int major = 5000;
  // With 4 pixels per index and labels of 30, the wanted 75 pixels are first reached by step 20.
  // The minor step must divide it into at most ten parts, so 2 is taken if 8 pixels suffice.
  for (int step : kIndexSteps) {
    if (std::lround(step * scale) >= wanted) {
      major = step;
      break;
    }
  }
  int minor = 0;
  for (int l : kIndexSteps) {
    if (l >= major) break;
    if (major % l == 0 && 10 * l >= major && std::lround(l * scale) >= minor_spacing) {
      minor = l;
      break;
    }
  }
  TickLevels levels{kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel, static_cast<std::int16_t>(major)};
  if (minor > 0) {
    levels = {kEmptyLevel, kEmptyLevel, kEmptyLevel, static_cast<std::int16_t>(major),
              static_cast<std::int16_t>(-minor)};
  }
  return levels;
}

TickLevels DateTickLevels(const std::vector<int>& intervals, double scale, int label_width, int minor_spacing) {
  const double wanted = 2.5 * label_width;
  auto spacing = [&](long n) { return std::lround(n * scale); };
  const int count = static_cast<int>(intervals.size());
  int labelled = -1;  // position in intervals
  // Keeps the finest interval that leaves room for labels; the coarser ones before it become
  // levels as well.
  for (int k = 0; k < count; ++k) {
    if (spacing(intervals[k]) >= wanted) labelled = k;
  }
  std::vector<long> levels;
  long minor = 0;
  if (labelled >= 0) {
    for (int k = 0; k <= labelled; ++k) levels.push_back(intervals[k]);
    for (int k = labelled + 1; k < count; ++k) {
      if (spacing(intervals[k]) >= minor_spacing) minor = intervals[k];
    }
  } else {
    long coarsest = count > 0 ? intervals[0] : 1;
    long n = coarsest;
    long first_wide = 0;
    // When no interval is wide enough, the coarsest is doubled. With interval 5, scale 1, 50
    // pixels wanted and a minor spacing of 8, it goes 10, 20, 40, 80: labels every 80, minor ticks
    // every 10.
    while (spacing(n) < wanted && n < kEmptyLevel) {
      if (first_wide == 0 && spacing(n) >= minor_spacing) first_wide = n;
      n *= 2;
    }
    // The value must stay below kEmptyLevel, which would be read as an unused level.
    n = std::min<long>(n, kEmptyLevel - 1);
    levels.push_back(n);
    if (first_wide != 0 && first_wide != n) minor = first_wide;
  }
  if (minor != 0) levels.push_back(-minor);
  TickLevels out{kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel};
  // Levels are moved to the right end, so unused ones come first and a minor level is last. One to
  // five intervals cannot give more than five levels.
  const int pad = 5 - static_cast<int>(std::min<std::size_t>(levels.size(), 5));
  for (int k = 0; k < 5 - pad; ++k) out[pad + k] = static_cast<std::int16_t>(levels[k]);
  return out;
}

namespace {
void CutBlock(const TickLevels& levels, std::size_t level, int block_start, int block_end, long block_length,
              int vis_first, int vis_last, std::vector<TickPosition>& out) {
  // Skips empty levels.
  while (level < levels.size() && levels[level] == kEmptyLevel) ++level;
  if (level >= levels.size()) return;
  const int raw = levels[level];
  const bool minor = raw < 0;
  const int length = std::max(1, std::abs(raw));
  // Cuts begin anew at the block's own start, so finer ticks restart at each coarser tick. The
  // start itself is left out because a coarser level or TickPositions has handled it. Adding a
  // tick before descending into its block keeps the output in order.
  for (long start = block_start; start <= block_end; start += length) {
    const int end = static_cast<int>(std::min<long>(block_end, start + length - 1));
    if (start > vis_last) break;
    if (start >= vis_first && start != block_start) {
      int code = 0;
      // The middle is measured against the full interval of the level above, even when the last
      // block is cut short: in intervals of 10, a minor tick 5 after the start gets 1.
      if (minor) code = 2L * (start - block_start) == block_length ? 1 : 2;
      out.push_back({static_cast<int>(start), code});
    }
    // Blocks that end before the visible window are not cut further.
    if (end >= vis_first) CutBlock(levels, level + 1, static_cast<int>(start), end, length, vis_first, vis_last, out);
  }
}
}  // namespace

std::vector<TickPosition> TickPositions(const TickLevels& levels, int first, int last, int visible_first,
                                        int visible_last) {
  std::vector<TickPosition> out;
  if (last < first) return out;
  // The first index is no cut of any level, so it is added here as a labelled tick.
  if (first >= visible_first && first <= visible_last) out.push_back({first, 0});
  CutBlock(levels, 0, first, last, last - first + 1L, visible_first, visible_last, out);
  return out;
}

// Needs dates in ascending order, since the scan stops at the first later one. Among equal dates
// the last index is returned.
int IndexOfDate(const std::vector<DateTime>& dates, int first, DateTime when) {
  int found = first;
  for (std::size_t k = 0; k < dates.size(); ++k) {
    const DateTime& d = dates[k];
    if (d.day < when.day || (d.day == when.day && d.seconds <= when.seconds)) {
      found = first + static_cast<int>(k);
    } else {
      break;
    }
  }
  return found;
}

}  // namespace tessarin
