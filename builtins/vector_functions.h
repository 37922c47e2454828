// The System family's vector makers: Index, VectSet and Rnd. StartValid and EndValid are answered by the
// dispatcher itself; the family's other members are not part of this build and say so.
#pragma once

#include "builtin_dispatch.h"
#include "operators.h"
#include "random_generator.h"

namespace tessarin {

class VectorFunctions final : public BuiltinFamily {
 public:
  // Rnd draws from the environment's one random generator.
  VectorFunctions(RandomGenerator& random, StopPoll& poll) : random_(random), poll_(poll) {}

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  RandomGenerator& random_;
  StopPoll& poll_;
};

}  // namespace tessarin
