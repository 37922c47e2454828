// What the program fuzzers share: a program run the fast way and on the general machine alone, and everything
// such a run shows, so that the two can be compared. A run works in an empty scratch directory of its own, so
// that the files one run makes or deletes are not what the other finds; a difference is shown on standard error
// and aborts, so that the fuzzer keeps the input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "session.h"

namespace tessarin::fuzz {

class RecordingSink final : public LogSink {
 public:
  void AppendText(std::string_view text) override { line_.append(text); }
  void EndLine() override {
    lines.push_back(line_);
    line_.clear();
  }
  std::vector<std::string> lines;

 private:
  std::string line_;
};

// Everything a stopped or ended run shows: the outcome, what was printed, every Error Log line, the call tree,
// the names left with their values, the slots in use and the stack depths.
struct Picture {
  int outcome = 0;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
  std::vector<std::string> calls;
  std::vector<std::string> names;
  int used_slots = 0;
  std::string depths;
  bool operator==(const Picture&) const = default;
};

inline std::vector<std::string> NamesOf(const ValueStore& store) {
  std::vector<std::string> names;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    const ValueDesc& d = store.desc(id);
    if (!d.named()) continue;
    std::string name = store.DisplayName(id) + " level " + std::to_string(store.level(id)) + " type " +
                       std::to_string(static_cast<int>(d.type)) + " flags " + std::to_string(d.flags);
    if (d.defined() && !d.is_array() && IsRealType(d.type)) {
      name += " = " + std::to_string(store.NumberOf(id));
    } else if (d.defined() && !d.is_array() && d.type == ValueType::Alpha) {
      name += " = \"" + std::string(store.Text(id)) + "\"";
    } else if (d.defined() && d.is_array()) {
      name += " [" + std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + "]";
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());  // which slot a record took is the free list's business
  return names;
}

// The picture of an interpreter's state after a run with this outcome, given what its Logs received; the call
// tree only when the program is still there to have one (not after a whole run, which resets the interpreter).
inline Picture PictureOf(int outcome, Interpreter& interpreter, const std::vector<std::string>& printed,
                         const std::vector<std::string>& errors, bool with_calls) {
  Picture p;
  p.outcome = outcome;
  p.printed = printed;
  p.errors = errors;
  if (with_calls) {
    for (const CallRecord& r : interpreter.CallTree()) p.calls.push_back(r.procedure + ":" + std::to_string(r.line));
  }
  p.names = NamesOf(interpreter.store());
  p.used_slots = interpreter.store().used_slots();
  p.depths = interpreter.machine().DepthReport();
  return p;
}

inline std::string Described(const char* what, const Picture& p) {
  std::string text = std::string("--- ") + what + ": outcome " + std::to_string(p.outcome) + ", slots " +
                     std::to_string(p.used_slots) + ", " + p.depths + "\n";
  for (const auto& l : p.printed) text += "  printed: " + l + "\n";
  for (const auto& l : p.errors) text += "  error: " + l + "\n";
  for (const auto& l : p.calls) text += "  call: " + l + "\n";
  for (const auto& l : p.names) text += "  name: " + l + "\n";
  return text;
}

// How a test shows a picture that differs.
inline void PrintTo(const Picture& p, std::ostream* out) { *out << Described("run", p); }

// An empty directory made the working directory for as long as it lives, then removed with what was made in it.
// Every run of the process gets the same path (made unique once), so that names holding a full path compare.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()), path_(Path()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directory(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  static std::filesystem::path Path() {
    static const std::filesystem::path path = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "tessarin-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      return std::filesystem::path(pattern);
    }();
    return path;
  }
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// One session that runs one program one way, confined (no files outside the scratch directory's reach, no
// libraries), and every run ends: each Go gets a budget of polls.
class WayRun {
 public:
  explicit WayRun(Engine engine) : session_(print_log_, error_log_, boxes_) {
    session_.report().set_fatal_exit([] { std::abort(); });
    session_.procedures().set_confined(true);
    session_.externals().set_confined(true);
    session_.interpreter().set_engine(engine);
  }
  Session& session() { return session_; }
  Interpreter& interpreter() { return session_.interpreter(); }

  // The whole program as a run command: to its end, its error or the budget, then the interpreter reset.
  Picture RunWhole(const std::string& program, std::uint64_t budget) {
    session_.set_poll_budget(budget);
    const int outcome = session_.RunProgramText("fuzz.tsn", program) ? 1 : 0;
    return PictureOf(outcome, interpreter(), print_log_.lines, error_log_.lines, false);
  }

  // Adds the program's source and pushes its frame; then Go, Step and the traces run it a piece at a time.
  int Start(const std::string& program) {
    const int source = interpreter().sources().Add(SourceKind::ProgramFile, "fuzz.tsn", program);
    interpreter().machine().PushCallFrame(source, 0, -1, block::kProgram);
    return source;
  }
  // An instant command on top of the stopped program.
  Picture Instant(const std::string& command) {
    const int outcome = session_.RunInstantText(command) ? 1 : 0;
    return PictureOf(outcome, interpreter(), print_log_.lines, error_log_.lines, true);
  }
  // Goes on until the session has counted this many polls since it was made (a stop), or to the run's end or
  // error.
  Picture Go(std::uint64_t total_polls) {
    session_.set_poll_budget(total_polls);
    return RunIn(RunMode::kGo);
  }
  Picture RunIn(RunMode mode) {
    const int outcome = static_cast<int>(interpreter().Run(mode));
    return PictureOf(outcome, interpreter(), print_log_.lines, error_log_.lines, true);
  }

 private:

  RecordingSink print_log_;
  RecordingSink error_log_;
  FatalCheckingMessageBoxes boxes_;
  Session session_;
};

// How a program is run each way: its whole run as a run command with a budget of polls; then, when stop_after is
// not 0, a run stopped after that many statements, given the instant command (when there is one) and continued;
// then, when steps is not empty, a walk that starts with Trace In and takes the given run commands one after the
// other while they stop after a step; then, when there are breakpoints, Go again and again while it stops at one.
struct WaysPlan {
  int fp_error = 0;  // _FPError at the start
  std::uint64_t budget = 2000;
  std::uint64_t stop_after = 0;
  std::string instant;
  std::vector<RunMode> steps;
  std::vector<int> breakpoints;  // 1-based lines
};

// Every picture one way shows for a plan, in order.
inline std::vector<Picture> PicturesOf(const std::string& program, const WaysPlan& plan, Engine engine) {
  std::vector<Picture> pictures;
  {
    ScratchDirectory scratch;
    WayRun run(engine);
    run.interpreter().system().fp_error = plan.fp_error;
    pictures.push_back(run.RunWhole(program, plan.budget));
  }
  if (plan.stop_after != 0) {
    ScratchDirectory scratch;
    WayRun run(engine);
    run.interpreter().system().fp_error = plan.fp_error;
    run.Start(program);
    pictures.push_back(run.Go(plan.stop_after));
    if (pictures.back().outcome == static_cast<int>(RunOutcome::kStopped)) {
      if (!plan.instant.empty()) pictures.push_back(run.Instant(plan.instant));
      pictures.push_back(run.Go(plan.stop_after + plan.budget));
    }
  }
  if (!plan.steps.empty()) {
    ScratchDirectory scratch;
    WayRun run(engine);
    run.interpreter().system().fp_error = plan.fp_error;
    run.session().set_poll_budget(plan.budget);
    run.Start(program);
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
      pictures.push_back(run.RunIn(k == 0 ? RunMode::kTraceIn : plan.steps[k]));
      if (pictures.back().outcome != static_cast<int>(RunOutcome::kStepped)) break;
    }
  }
  if (!plan.breakpoints.empty()) {
    ScratchDirectory scratch;
    WayRun run(engine);
    run.interpreter().system().fp_error = plan.fp_error;
    run.session().set_poll_budget(plan.budget);
    const int source = run.Start(program);
    for (int line : plan.breakpoints) run.interpreter().SetBreakpoint(source, line);
    for (int k = 0; k < 50; ++k) {
      pictures.push_back(run.RunIn(RunMode::kGo));
      if (pictures.back().outcome != static_cast<int>(RunOutcome::kBreakpoint)) break;
    }
  }
  return pictures;
}

// Empty when every way shows the same for the plan, else the first pair of pictures that differ: the general way
// against the fast way with every call's frame slots flushed as soon as they are bound, then against the fast
// way with lazy frame slots.
inline std::string DifferenceOfWays(const std::string& program, const WaysPlan& plan) {
  const std::vector<Picture> general = PicturesOf(program, plan, Engine::kGeneral);
  for (const Engine engine : {Engine::kFlushing, Engine::kFast}) {
    const char* name = engine == Engine::kFast ? "fast" : "flushing";
    const std::vector<Picture> fast = PicturesOf(program, plan, engine);
    for (std::size_t k = 0; k < fast.size() || k < general.size(); ++k) {
      if (k < fast.size() && k < general.size() && fast[k] == general[k]) continue;
      std::string text = std::string("the ") + name + " and general ways differ at picture " + std::to_string(k) +
                         (k == 0 ? " (the whole run)\n" : "\n");
      if (k < fast.size()) text += Described(name, fast[k]);
      if (k < general.size()) text += Described("general", general[k]);
      return text;
    }
  }
  return "";
}

}  // namespace tessarin::fuzz

