// The statistics workers that the dispatcher hands on: StatRank, StatSort and StatUnpack (functions 111 to 113)
// and StatPack (procedure 110). Product and Sum are reduced by the dispatcher itself. Sorting runs on a table of
// indices with a partition sort of our own, so that a break can end it between chunks of comparisons.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "builtin_dispatch.h"
#include "system_values.h"

namespace tessarin {

class Statistics final : public BuiltinFamily {
 public:
  Statistics(ArgumentChecks& checks, const SystemValues& system, StopPoll& poll)
      : checks_(checks), system_(system), poll_(poll) {}

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool StatRank(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool StatSort(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool StatUnpack(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool StatPack(Machine& machine, const ArgumentList& arguments);

  // Sorts order (indices into the elements lo..hi of keys, 0-based) ascending by key; ties keep index order.
  // False when the run was stopped (already reported).
  bool SortIndices(Machine& machine, ValueId keys, int lo, int hi, std::vector<int>* order);

  ArgumentChecks& checks_;
  const SystemValues& system_;
  StopPoll& poll_;
};

// The ranks StatRank gives to values already listed in ascending order: a run of k equal values starting at
// 1-based position p gets p when k is 1 and p + 1/k otherwise.
std::vector<double> RanksOfSorted(std::span<const double> sorted);

}  // namespace tessarin
