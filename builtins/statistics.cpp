// StatRank, StatSort, StatPack and StatUnpack. The sorts compare through an index table and give equal keys
// their index order, so that the comparison is a strict total order (the partition loops rely on it) and a
// result never depends on the sort's path. An undefined number (NaN) sorts after every other real.
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "builtin_names.h"
#include "language_limits.h"
#include "numeric.h"
#include "operators.h"

namespace tessarin {

namespace {

// Ranges with hi - lo above this are partitioned. A range of 17 elements (hi - lo = 16) already
// goes to the insertion sort, one of 18 is still split.
constexpr int kInsertionSortSize = 16;
// Highest index StatUnpack accepts for either end of its result. With a start of at least 1 it
// also bounds the result's length, so the casts from long to int there lose nothing.
constexpr int kMaxValidIndex = 32767;

// Three-way order with NaN last. If just x is NaN the subtraction gives 1 - 0 = 1, if just y is,
// -1, and two NaNs give 0 and so tie. Plain < would make NaN equal to every number, which is not
// transitive and would break the order PartitionSort needs.
int CompareReals(double x, double y) {
  const bool nx = std::isnan(x);
  const bool ny = std::isnan(y);
  if (nx || ny) return static_cast<int>(nx) - static_cast<int>(ny);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Seconds decide only between equal days. A result of 0 is a tie, which SortIndices settles by
// index.
int CompareDates(DateTime x, DateTime y) {
  if (x.day != y.day) return x.day < y.day ? -1 : 1;
  if (x.seconds != y.seconds) return x.seconds < y.seconds ? -1 : 1;
  return 0;
}

// Sorts v in place by less (a strict total order). The poll is asked every `chunk` comparisons; once it asks
// to stop, the sort ends early and answers false.
template <typename Less>
bool PartitionSort(std::vector<int>& v, Less less, int chunk, StopPoll& poll) {
  // Comparisons left until the next poll. The count runs across all ranges of one sort, so many
  // small ranges cannot put off a stop request.
  int budget = chunk;
  bool stopped = false;
  auto compare = [&](int a, int b) {
    if (--budget <= 0) {
      budget = chunk;
      if (poll.StopRequested()) stopped = true;
    }
    // The true answer is given even after a stop was noted. The partition scans have no bounds
    // test and end only because the comparison stays consistent, so a stop just sets the flag and
    // the outer loops act on it.
    return less(a, b);
  };
  struct Range {
    int lo;
    int hi;  // inclusive
  };
  std::vector<Range> pending;
  // Zero or one index leaves nothing pending, and the sort answers true without a comparison or a
  // poll.
  if (v.size() > 1) pending.push_back({0, static_cast<int>(v.size()) - 1});
  while (!pending.empty() && !stopped) {
    auto [lo, hi] = pending.back();
    pending.pop_back();
    while (hi - lo > kInsertionSortSize && !stopped) {
      // Median of three: afterwards v[lo], v[mid] and v[hi] are in order. Keys 9, 5, 1 become 5,
      // 9, 1, then 5, 1, 9, then 1, 5, 9. The middle one is the pivot, and the outer two keep the
      // scans below inside the range.
      const int mid = lo + (hi - lo) / 2;
      if (compare(v[mid], v[lo])) std::swap(v[mid], v[lo]);
      if (compare(v[hi], v[mid])) {
        std::swap(v[hi], v[mid]);
        if (compare(v[mid], v[lo])) std::swap(v[mid], v[lo]);
      }
      // Held by value, because the swaps below may move the pivot away from mid.
      const int pivot = v[mid];
      int i = lo - 1;
      int j = hi + 1;
      // Both scans step before they test, so after a swap they move past the swapped pair. The
      // first scans stop at mid at the latest, since the pivot is not less than itself; later ones
      // are stopped by elements already swapped to the other side. Neither part ends up empty, so
      // each round shrinks the range.
      for (;;) {
        do ++i;
        while (compare(v[i], pivot));
        do --j;
        while (compare(pivot, v[j]));
        if (i >= j) break;
        std::swap(v[i], v[j]);
      }
      // [lo, j] and [j + 1, hi]: go on with the smaller part, so the pending list stays logarithmic.
      if (j - lo < hi - j - 1) {
        // The left part has j - lo + 1 elements and the right hi - j. With lo 0, j 5 and hi 20
        // that is 6 against 15, so [6, 20] waits and the loop goes on with [0, 5], which is small
        // enough for insertion.
        pending.push_back({j + 1, hi});
        hi = j;
      } else {
        pending.push_back({lo, j});
        lo = j + 1;
      }
    }
    // Finishes a range that is now short enough. If the partition loop ended because of a stop,
    // the range may still be long, and the stopped test skips it.
    for (int i = lo + 1; i <= hi && !stopped; ++i) {
      const int moving = v[i];
      int k = i;
      // k > lo is tested first, so v[k - 1] is not read below the range. This matters for a range
      // that starts at 0.
      while (k > lo && compare(moving, v[k - 1])) {
        v[k] = v[k - 1];
        --k;
      }
      // Runs even when a stop was noted during the shifting, so the held index is not lost and v
      // remains a permutation.
      v[k] = moving;
    }
  }
  return !stopped;
}

// The order of the tests matters: the id is checked before its descriptor is read, and the value
// must be defined before its type is judged.
bool IsDataArray(ValueStore& store, ValueId id) {
  return id != kNoValue && store.desc(id).defined() && IsDataType(store.type(id)) && store.desc(id).is_array();
}

bool IsRealArray(ValueStore& store, ValueId id) { return IsDataArray(store, id) && IsRealType(store.type(id)); }

// Moves a finished intermediate into the result slot and lets the intermediate go.
bool Deliver(ValueStore& store, ValueId made, ValueId result) {
  // The outcome is kept first, because made is released whether or not the move worked. Callers
  // must not use or free made after this call.
  const bool ok = store.MoveOrCopyValue(made, result) != kNoValue;
  store.FreeIfIntermediate(made);
  return ok;
}

// The member of a family, found without raising anything when id is no family or lacks it.
ValueId ExistingMember(ValueStore& store, ValueId id, std::string_view name) {
  if (id == kNoValue) return kNoValue;
  const ValueId family = store.Resolve(id);
  if (store.kind(family) != SymbolKind::Named) return kNoValue;
  // A name that holds data is a plain variable, not a family, so it is not searched for members.
  if (store.desc(family).defined() && IsDataType(store.type(family))) return kNoValue;
  return store.FindMember(family, name, false);
}

// Copies element `from` (an index in source's numbering) of source into element `to` of target (same type).
bool CopyElement(ValueStore& store, ValueId source, int from, ValueId target, int to) {
  const ValueDesc& s = store.desc(source);
  const ValueDesc& t = store.desc(target);
  // Element spans start at the array's first valid index, so index 7 of an array valid from 5 is
  // at offset 2. Nothing is checked here: an index below start_valid would wrap to a huge offset,
  // so callers must pass indices inside both valid ranges.
  const auto si = static_cast<std::size_t>(from - s.start_valid);
  const auto ti = static_cast<std::size_t>(to - t.start_valid);
  switch (s.type) {
    case ValueType::Alpha:
      // Alpha elements go through the store by index, not by offset, and this is the one case that
      // can answer false.
      return store.SetAlphaElement(target, to, store.GetAlphaElement(source, from));
    case ValueType::DateTime:
      store.DateElements(target)[ti] = std::as_const(store).DateElements(source)[si];
      return true;
    default:
      store.RealElements(target)[ti] = std::as_const(store).RealElements(source)[si];
      return true;
  }
}

}  // namespace

// Expects equal values side by side, as SortIndices leaves them. A value without an equal gets its
// position counted from 1. NaN does not equal itself, so each NaN forms its own group: 3, NaN, NaN
// gives ranks 1, 2, 3.
std::vector<double> RanksOfSorted(std::span<const double> sorted) {
  std::vector<double> ranks(sorted.size());
  std::size_t p = 0;
  while (p < sorted.size()) {
    std::size_t end = p + 1;
    while (end < sorted.size() && sorted[end] == sorted[p]) ++end;
    const std::size_t k = end - p;
    const double rank = static_cast<double>(p + 1) + (k > 1 ? 1.0 / static_cast<double>(k) : 0.0);
    std::fill(ranks.begin() + static_cast<std::ptrdiff_t>(p), ranks.begin() + static_cast<std::ptrdiff_t>(end), rank);
    p = end;
  }
  return ranks;
}

bool Statistics::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  if (arguments.modifiers > 0) return machine.diagnostics().Raise(msg::UnknownModifiers);
  switch (number) {
    case builtin_function::StatRank:
      return StatRank(machine, arguments, result);
    case builtin_function::StatSort:
      return StatSort(machine, arguments, result);
    case builtin_function::StatUnpack:
      return StatUnpack(machine, arguments, result);
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

bool Statistics::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  if (arguments.modifiers > 0) return machine.diagnostics().Raise(msg::UnknownModifiers);
  if (number == builtin_procedure::StatPack) return StatPack(machine, arguments);
  return BuiltinFamily::Procedure(machine, number, arguments);
}

// Fills order with offsets from lo, not indices, and leaves the keys where they are. Keys 30, 10,
// 20 valid from 5 give order 1, 2, 0: the smallest is at index 5 + 1 = 6. lo must not exceed hi,
// and both must lie in the keys' valid range, or the size and the offsets go wrong.
bool Statistics::SortIndices(Machine& machine, ValueId keys, int lo, int hi, std::vector<int>* order) {
  ValueStore& store = machine.store();
  const ValueDesc& d = store.desc(keys);
  // Position of lo in the element span, needed when StatSort narrows the range: keys valid from 3
  // with lo 5 give 2. The alpha branch does not need it, as it asks by index.
  const int offset = lo - d.start_valid;
  order->resize(static_cast<std::size_t>(hi - lo + 1));
  for (std::size_t i = 0; i < order->size(); ++i) (*order)[i] = static_cast<int>(i);
  bool finished = false;
  if (d.type == ValueType::Alpha) {
    // Read once before sorting, so every comparison of this sort follows the same rule.
    const bool case_sensitive = system_.case_sensitive == 1;
    finished = PartitionSort(
        *order,
        [&](int a, int b) {
          int c =
              TextOrder(store.GetAlphaElement(keys, lo + a), store.GetAlphaElement(keys, lo + b), case_sensitive);
          return c < 0 || (c == 0 && a < b);
        },
        kChunkSlow, poll_);
  } else if (d.type == ValueType::DateTime) {
    std::span<const DateTime> dates = std::as_const(store).DateElements(keys).subspan(static_cast<std::size_t>(offset));
    finished = PartitionSort(
        *order,
        [&](int a, int b) {
          int c = CompareDates(dates[static_cast<std::size_t>(a)], dates[static_cast<std::size_t>(b)]);
          return c < 0 || (c == 0 && a < b);
        },
        kChunkDateTime, poll_);
  } else {
    std::span<const double> reals = std::as_const(store).RealElements(keys).subspan(static_cast<std::size_t>(offset));
    finished = PartitionSort(
        *order,
        [&](int a, int b) {
          int c = CompareReals(reals[static_cast<std::size_t>(a)], reals[static_cast<std::size_t>(b)]);
          return c < 0 || (c == 0 && a < b);
        },
        kChunkDefault, poll_);
  }
  // After a stop the order is only partly sorted, so callers leave without using it.
  if (!finished) return machine.diagnostics().ReportStop(true);
  return true;
}

bool Statistics::StatRank(Machine& machine, const ArgumentList& arguments, ValueId result) {
  ValueStore& store = machine.store();
  const ValueId values = arguments.parameter(0);
  if (arguments.parameters != 1 || !IsRealArray(store, values)) {
    return machine.diagnostics().Raise(msg::SyntaxStatRank);
  }
  const int lo = store.desc(values).start_valid;
  const int hi = store.desc(values).end_valid;
  std::vector<int> order;
  if (!SortIndices(machine, values, lo, hi, &order)) return false;

  std::span<const double> elements = std::as_const(store).RealElements(values);
  std::vector<double> sorted(order.size());
  for (std::size_t q = 0; q < order.size(); ++q) sorted[q] = elements[static_cast<std::size_t>(order[q])];
  const std::vector<double> ranks = RanksOfSorted(sorted);

  const ValueId made = store.NewArray(ValueType::Real, lo, hi - lo + 1);
  if (made == kNoValue) return false;
  std::span<double> out = store.RealElements(made);
  // Puts each rank back at its value's own place. Values 30, 10, 20 have order 1, 2, 0 and ranks
  // 1, 2, 3, so the result is 3, 1, 2 over the same valid range as the input.
  for (std::size_t q = 0; q < order.size(); ++q) out[static_cast<std::size_t>(order[q])] = ranks[q];
  return Deliver(store, made, result);
}

bool Statistics::StatSort(Machine& machine, const ArgumentList& arguments, ValueId result) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.parameters < 1 || arguments.parameters > 2) return diagnostics.Raise(msg::SyntaxStatSort);
  const ValueId keys = arguments.parameter(0);
  // With one argument the array is its own key, and the result is simply its sorted copy.
  const ValueId data = arguments.parameters == 2 ? arguments.parameter(1) : keys;
  if (!IsDataArray(store, keys) || !IsDataArray(store, data)) return diagnostics.Raise(msg::SyntaxStatSort);
  // Only indices valid in both arrays take part. Keys valid 1 to 10 and data valid 4 to 12 give a
  // result valid 4 to 10, and keys outside that range do not affect the order.
  const int lo = std::max(store.desc(keys).start_valid, store.desc(data).start_valid);
  const int hi = std::min(store.desc(keys).end_valid, store.desc(data).end_valid);
  if (lo > hi) return diagnostics.Raise(msg::ValidRangesDoNotIntersect1229);
  std::vector<int> order;
  if (!SortIndices(machine, keys, lo, hi, &order)) return false;

  const ValueId made = store.NewArray(store.type(data), lo, hi - lo + 1);
  if (made == kNoValue) return false;
  for (std::size_t q = 0; q < order.size(); ++q) {
    if (!CopyElement(store, data, lo + order[q], made, lo + static_cast<int>(q))) {
      store.FreeIfIntermediate(made);
      return false;
    }
  }
  return Deliver(store, made, result);
}

bool Statistics::StatPack(Machine& machine, const ArgumentList& arguments) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.parameters != 3) return diagnostics.Raise(msg::SyntaxStatPack);
  const ValueId family = arguments.parameter(0);
  const ValueId switches = arguments.parameter(1);
  const ValueId data = arguments.parameter(2);
  if (!checks_.Family(family)) return false;
  // The ranges must match exactly, because the loop below reads the switches at offsets worked out
  // from the data's first index.
  if (!IsRealArray(store, switches) || !IsDataArray(store, data) ||
      store.desc(switches).start_valid != store.desc(data).start_valid ||
      store.desc(switches).end_valid != store.desc(data).end_valid) {
    return diagnostics.Raise(msg::StatPacksRvSwitchGvDataHaveSameRange);
  }
  const int lo = store.desc(data).start_valid;
  const int hi = store.desc(data).end_valid;
  std::span<const double> on = std::as_const(store).RealElements(switches);
  std::vector<int> chosen;
  for (int i = lo; i <= hi; ++i) {
    // Any value but zero switches an element on, including negative numbers and NaN. The element's
    // own index is kept, not its offset, because StatUnpack needs it to put the value back.
    if (on[static_cast<std::size_t>(i - lo)] != 0.0) chosen.push_back(i);
  }
  if (chosen.empty()) return diagnostics.Raise(msg::UnableStatPackWhenRvSwitchNoON);

  // Both arrays are made before any member changes, since the arguments may themselves be members of fResult.
  const int k = static_cast<int>(chosen.size());
  const ValueId indices = store.NewArray(ValueType::Real, 1, k);
  if (indices == kNoValue) return false;
  const ValueId values = store.NewArray(store.type(data), 1, k);
  // From here failures go through ok instead of returning, so that both intermediates reach the
  // release at the end.
  bool ok = values != kNoValue;
  if (ok) {
    std::span<double> index_elements = store.RealElements(indices);
    for (int q = 0; q < k && ok; ++q) {
      // Data valid 5 to 9 with switches on at 6 and 9 gives PI = 6, 9 and PV = the two elements
      // found there, both numbered from 1 as StatUnpack requires.
      index_elements[static_cast<std::size_t>(q)] = chosen[static_cast<std::size_t>(q)];
      ok = CopyElement(store, data, chosen[static_cast<std::size_t>(q)], values, q + 1);
    }
  }
  struct Filling {
    const char* name;
    ValueId member = kNoValue;
  };
  Filling members[] = {{"PI"}, {"PV"}, {"PSV"}, {"PEV"}};
  // All four members must exist before the first is filled, so a member that cannot be made leaves
  // the contents of the others as they were.
  for (Filling& m : members) {
    if (!ok) break;
    m.member = store.FindMember(family, m.name, true);
    if (m.member == kNoValue) ok = diagnostics.Raise(msg::UnableCreateMemberS, m.name);
  }
  if (ok) {
    ok = store.MoveOrCopyValue(indices, members[0].member) != kNoValue &&
         store.MoveOrCopyValue(values, members[1].member) != kNoValue;
  }
  if (ok) {
    // Keeps the full range of the data, including ends that were switched off. Without these two,
    // StatUnpack would start at 1 and end at the last packed index.
    store.SetInteger(members[2].member, lo);
    store.SetInteger(members[3].member, hi);
  }
  store.FreeIfIntermediate(indices);
  store.FreeIfIntermediate(values);
  return ok;
}

bool Statistics::StatUnpack(Machine& machine, const ArgumentList& arguments, ValueId result) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.parameters < 1 || arguments.parameters > 4) return diagnostics.Raise(msg::SyntaxStatUnPack);
  ValueId indices = arguments.parameter(0);
  ValueId data = arguments.parameters > 1 ? arguments.parameter(1) : kNoValue;
  ValueId start_id = arguments.parameters > 2 ? arguments.parameter(2) : kNoValue;
  ValueId end_id = arguments.parameters > 3 ? arguments.parameter(3) : kNoValue;
  // The single argument is a packed family as StatPack fills it. PI and PV are required; a missing
  // PSV or PEV stays kNoValue and gets the same default as an omitted argument.
  if (arguments.parameters == 1) {
    const ValueId packed = indices;
    indices = ExistingMember(store, packed, "PI");
    data = ExistingMember(store, packed, "PV");
    if (indices == kNoValue || data == kNoValue) return diagnostics.Raise(msg::StatUnpacksFamPackedFamilyHaveMembersPI);
    start_id = ExistingMember(store, packed, "PSV");
    end_id = ExistingMember(store, packed, "PEV");
  }
  // Equal ranges from 1 let offset k of the index array pair with element k + 1 of the data.
  if (!IsRealArray(store, indices) || !IsDataArray(store, data) || store.desc(indices).start_valid != 1 ||
      store.desc(data).start_valid != 1 || store.desc(indices).end_valid != store.desc(data).end_valid) {
    return diagnostics.Raise(msg::StatUnpacksIndexDataArraysHaveSame);
  }
  std::span<const double> index_elements = std::as_const(store).RealElements(indices);
  long start = 1;
  if (start_id != kNoValue && !checks_.IntegerInRange(start_id, "Start valid", 1, kMaxValidIndex, &start)) {
    return false;
  }
  long end = 0;
  // Without an end, the last index element supplies it, not the largest: indices 2, 9, 4 end the
  // result at 4, and 9 is then skipped. Using start as the lower bound ensures at least one
  // element.
  if (end_id != kNoValue) {
    if (!checks_.IntegerInRange(end_id, "End valid", start, kMaxValidIndex, &end)) return false;
  } else if (!checks_.IntegerInRangeOf(index_elements.back(), "End valid", start, kMaxValidIndex, &end)) {
    return false;
  }

  const ValueId made = store.NewArray(store.type(data), static_cast<int>(start), static_cast<int>(end - start + 1));
  if (made == kNoValue) return false;
  bool skipped = false;
  for (std::size_t k = 0; k < index_elements.size(); ++k) {
    // An index that rounds to a place outside start to end is passed over and the rest still go
    // in. If two round to the same place, the later one overwrites the earlier.
    const std::optional<long> i = RoundedInRange(index_elements[k], start, end);
    if (!i) {
      skipped = true;
      continue;
    }
    if (!CopyElement(store, data, static_cast<int>(k) + 1, made, static_cast<int>(*i))) {
      store.FreeIfIntermediate(made);
      return false;
    }
  }
  // The result is delivered before the skipped elements are reported, so it is already in place
  // when that error is raised.
  if (!Deliver(store, made, result)) return false;
  if (skipped) return diagnostics.Raise(msg::ElementStatUnpacksIndexArrayOutRange);
  return true;
}

}  // namespace tessarin
