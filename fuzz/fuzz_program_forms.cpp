// Fuzz entry point: the input's bytes are the choices of the program generator (program_forms.h), so every
// input is a program of loops, branches, SELECTs, element and text work, number edge cases, math faults, calls
// in conditions and now and then a malformed piece. Each program runs the fast way and on the general machine
// alone: whole, stopped after a number of statements that the input chooses, given an instant command and then
// continued, walked by Step, Trace In and Trace Out, and run from breakpoint to breakpoint; every stop must show
// the same both ways (outcome, printed lines, Error Log, call
// tree, names with their values, slots in use, stack depths). A difference prints the program and aborts, so
// that the fuzzer keeps the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program_forms.h"
#include "program_ways.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  tessarin::fuzz::WaysPlan plan;
  const std::string program =
      tessarin::fuzz::ProgramOfInput(std::string_view(reinterpret_cast<const char*>(data), size), &plan);
  const std::string difference = tessarin::fuzz::DifferenceOfWays(program, plan);
  if (!difference.empty()) {
    std::fprintf(stderr, "fuzz: _FPError %d, stopped after %llu, %zu steps, on the program:\n%s\n%s",
                 plan.fp_error, static_cast<unsigned long long>(plan.stop_after), plan.steps.size(),
                 program.c_str(), difference.c_str());
    std::abort();
  }
  return 0;
}
