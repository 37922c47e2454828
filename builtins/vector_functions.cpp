// Index, VectSet and Rnd: real arrays 1..n made with NewRealArray, so n is limited to 1..8189 like every array.
#include "vector_functions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "argument_checks.h"
#include "builtin_names.h"
#include "element_loops.h"
#include "language_limits.h"
#include "numeric.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;

// The built-ins of the family that this build does not provide.
bool ReportUnavailable(Diagnostics& diagnostics, const char* name) {
  return diagnostics.Raise(0,
                           std::string("The built-in ") + (name ? name : "??") + " is not available in this version.");
}

// An element count argument: a real scalar rounded half away from zero into 1..8189.
bool ElementCount(ArgumentChecks& checks, Diagnostics& diagnostics, ValueId id, int* count) {
  double x = 0;
  if (!checks.Double(id, &x)) return false;
  std::optional<long> n = RoundedInRange(x, 1, kMaxElements);
  if (!n) return diagnostics.RaiseOutOfRange("Number of elements", 1, kMaxElements);
  *count = static_cast<int>(*n);
  return true;
}

// Fills the elements in chunks with a Stop poll between them; fill(first, span) writes one chunk.
template <typename Fill>
bool FillInChunks(StopPoll& poll, Diagnostics& diagnostics, std::span<double> elements, Fill&& fill) {
  return RunInChunks(static_cast<int>(elements.size()), kChunkDefault, poll, diagnostics, [&](int first, int n) {
    fill(first, elements.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(n)));
    return true;
  });
}

}  // namespace

bool VectorFunctions::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  ArgumentChecks checks(store, diagnostics);
  if (number != fn::Index && number != fn::VectSet && number != fn::Rnd) {
    return ReportUnavailable(diagnostics, BuiltinFunctionName(number));
  }
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);

  if (number == fn::Rnd) {
    if (arguments.parameters > 1) return diagnostics.Raise(msg::SyntaxRnd);
    if (arguments.parameters == 0) {
      store.SetReal(result, random_.DrawReal());
      return true;
    }
    int count = 0;
    if (!ElementCount(checks, diagnostics, arguments.parameter(0), &count)) return false;
    if (!store.NewRealArray(result, count)) return false;
    return FillInChunks(poll_, diagnostics, store.RealElements(result), [this](int, std::span<double> chunk) {
      for (double& x : chunk) x = random_.DrawReal();
    });
  }

  if (number == fn::Index) {
    int count = 0;
    if (!ElementCount(checks, diagnostics, arguments.parameter(0), &count)) return false;
    if (!store.NewRealArray(result, count)) return false;
    return FillInChunks(poll_, diagnostics, store.RealElements(result), [](int first, std::span<double> chunk) {
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = first + static_cast<double>(i) + 1;
    });
  }

  // VectSet(rsFirst, rsEvery, rsSize): the parameters are taken as whole numbers, each of which must be > 0.
  long values[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    double x = 0;
    if (!checks.Double(arguments.parameter(i), &x)) return false;
    const double rounded = RoundHalfAway(x);
    if (!(rounded >= 1)) return diagnostics.Raise(msg::VectSetAll3Parameters0);
    // Anything past the highest index marks nothing (or, for the size, is refused below).
    values[i] = rounded > kHighestIndex ? kHighestIndex + 1L : static_cast<long>(rounded);
  }
  const long first = values[0];
  const long every = values[1];
  if (values[2] > kMaxElements) return diagnostics.RaiseOutOfRange("Number of elements", 1, kMaxElements);
  if (!store.NewRealArray(result, static_cast<int>(values[2]))) return false;
  return FillInChunks(poll_, diagnostics, store.RealElements(result),
                      [first, every](int start, std::span<double> chunk) {
                        for (std::size_t k = 0; k < chunk.size(); ++k) {
                          const long i = start + static_cast<long>(k) + 1;
                          chunk[k] = (i == first || (i > first && (i - first) % every == 0)) ? 1.0 : 0.0;
                        }
                      });
}

bool VectorFunctions::Procedure(Machine& machine, int number, const ArgumentList&) {
  return ReportUnavailable(machine.diagnostics(), BuiltinProcedureName(number));
}

}  // namespace tessarin
