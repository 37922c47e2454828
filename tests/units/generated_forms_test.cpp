// The program fuzzers' generator on a fixed set of seeds: each program of loops, branches, SELECTs, element and
// text work, number edge cases, math faults, calls in conditions and malformed pieces runs the fast way and on
// the general machine alone, whole, stopped after a number of statements, given an instant command and
// continued, walked by Step, Trace In and Trace Out, and run from breakpoint to breakpoint; every stop shows the
// same both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "program_forms.h"
#include "program_ways.h"

namespace tessarin {
namespace {

TEST(GeneratedForms, EveryStopShowsTheSameBothWays) {
  int ended = 0;
  int failed = 0;
  constexpr int kPrograms = 400;
  for (std::uint32_t seed = 1; seed <= kPrograms; ++seed) {
    fuzz::Choices choices(seed);
    fuzz::WaysPlan plan;
    plan.fp_error = choices.Below(2);
    plan.stop_after = 1 + static_cast<std::uint64_t>(choices.Below(120));
    const RunMode modes[] = {RunMode::kStep, RunMode::kTraceIn, RunMode::kTraceOut};
    for (int k = choices.Below(4) == 0 ? 80 : 0; k > 0; --k) plan.steps.push_back(modes[choices.Below(3)]);
    if (choices.Below(2)) plan.instant = fuzz::ProgramForms::InstantCommand(choices);
    fuzz::ProgramForms forms(choices);
    const std::string program = forms.Program();
    const int lines = static_cast<int>(std::count(program.begin(), program.end(), '\n'));
    if (choices.Below(4) == 0) plan.breakpoints = {1 + choices.Below(lines), 1 + choices.Below(lines)};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", _FPError " + std::to_string(plan.fp_error) + ":\n" + program);
    ASSERT_EQ(fuzz::DifferenceOfWays(program, plan), "");
    const fuzz::Picture whole = fuzz::PicturesOf(program, fuzz::WaysPlan{}, Engine::kGeneral).front();
    if (whole.outcome == 1) ++ended;
    if (!whole.errors.empty()) ++failed;
  }
  // The generator makes both kinds: programs that run to their end and programs that report an error.
  EXPECT_GT(ended, kPrograms / 5);
  EXPECT_GT(failed, kPrograms / 10);
}

// Programs the generated programs' fuzzer once stopped at (kept in tests/units/kept_programs as NAME.tsn, with the
// stop and the instant command of the plan in a first comment line) run clean now: the same both ways, and no
// check of the store's own fails on the way.
TEST(GeneratedForms, KeptProgramsRunClean) {
  int programs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TESSARIN_KEPT_PROGRAMS_DIR)) {
    if (entry.path().extension() != ".tsn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string plan_line;
    std::getline(in, plan_line);  // ' stop N instant TEXT
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzz::WaysPlan plan;
    const std::size_t stop = plan_line.find("stop ");
    const std::size_t instant = plan_line.find(" instant ");
    ASSERT_TRUE(stop != std::string::npos && instant != std::string::npos) << plan_line;
    plan.stop_after = std::stoull(plan_line.substr(stop + 5, instant - stop - 5));
    plan.instant = plan_line.substr(instant + 9);
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(fuzz::DifferenceOfWays(program, plan), "");
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace tessarin
