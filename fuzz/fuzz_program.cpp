// Fuzz entry point: runs arbitrary bytes as a program with a budget of polls, so that every input ends:
// normally, in a message, or in a stop when the budget runs out. It must never crash, hang, leak or reach an
// internal error (the fatal report fails the run).
// Each input runs twice, the fast way and on the general machine alone, and the two runs must show the same:
// what was printed, every Error Log line, the outcome, the names left with their values, the slots in use and
// the stack depths. A difference aborts, so that the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_ways.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 32767) return 0;
  const std::string program(reinterpret_cast<const char*>(data), size);
  const std::string difference = tessarin::fuzz::DifferenceOfWays(program, tessarin::fuzz::WaysPlan{});
  if (!difference.empty()) {
    std::fprintf(stderr, "%s", difference.c_str());
    std::abort();
  }
  return 0;
}
