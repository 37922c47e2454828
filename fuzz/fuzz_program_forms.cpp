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
  tessarin::fuzz::Choices choices(std::string_view(reinterpret_cast<const char*>(data), size));
  tessarin::fuzz::WaysPlan plan;
  plan.fp_error = choices.Below(2);
  plan.stop_after = 1 + static_cast<std::uint64_t>(choices.Below(128)) * (1 + choices.Below(3));
  const tessarin::RunMode modes[] = {tessarin::RunMode::kStep, tessarin::RunMode::kTraceIn,
                                     tessarin::RunMode::kTraceOut};
  for (int k = choices.Below(120); k > 0; --k) plan.steps.push_back(modes[choices.Below(3)]);
  if (choices.Below(2)) plan.instant = tessarin::fuzz::ProgramForms::InstantCommand(choices);
  tessarin::fuzz::ProgramForms forms(choices);
  const std::string program = forms.Program();
  const int lines = static_cast<int>(std::count(program.begin(), program.end(), '\n'));
  for (int k = choices.Below(3); k > 0; --k) plan.breakpoints.push_back(1 + choices.Below(256) % lines);
  const std::string difference = tessarin::fuzz::DifferenceOfWays(program, plan);
  if (!difference.empty()) {
    std::fprintf(stderr, "fuzz: _FPError %d, stopped after %llu, %zu steps, on the program:\n%s\n%s",
                 plan.fp_error, static_cast<unsigned long long>(plan.stop_after), plan.steps.size(),
                 program.c_str(), difference.c_str());
    std::abort();
  }
  return 0;
}
