// Every behaviour program (each case of a file of cases, too) runs on the general machine alone and two fast ways
// (every call's frame slots flushed as soon as they are bound, and lazy), in its own folder as the behaviour
// runner runs it: beyond what the runner compares (output, Error Log and outcome), each fast way must leave the
// same call tree, names with their values, slots in use and stack depths as the general one, both where the run
// ended and after the interpreter reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "headless_message_boxes.h"
#include "program_ways.h"
#include "recording_log.h"
#include "session.h"
#include "text_encoding.h"

namespace tessarin {
namespace {

struct Ending {
  RunOutcome outcome = RunOutcome::kEnded;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
  std::vector<std::string> calls;
  std::vector<std::string> names;
  std::vector<std::string> names_after_reset;
  int used_slots = 0;
  int used_slots_after_reset = 0;
  std::string depths;
  bool operator==(const Ending&) const = default;
};

Ending RunOneWay(const std::string& name, const std::string& text, Engine engine) {
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session(print_log, error_log, boxes);
  session.report().set_fatal_exit([] {});
  session.set_poll_budget(2000000);  // a program that never ends fails the comparison instead of hanging
  Interpreter& interpreter = session.interpreter();
  interpreter.set_engine(engine);
  const int source = interpreter.sources().Add(SourceKind::ProgramFile, name, text);
  Ending e;
  if (interpreter.machine().PushCallFrame(source, 0, -1, block::kProgram)) e.outcome = interpreter.Run(RunMode::kGo);
  for (const CallRecord& r : interpreter.CallTree()) e.calls.push_back(r.procedure + ":" + std::to_string(r.line));
  e.names = fuzz::NamesOf(interpreter.store());
  e.used_slots = interpreter.store().used_slots();
  e.depths = interpreter.machine().DepthReport();
  interpreter.ResetInterpreter();
  e.printed = print_log.lines;
  e.errors = error_log.lines;
  e.names_after_reset = fuzz::NamesOf(interpreter.store());
  e.used_slots_after_reset = interpreter.store().used_slots();
  return e;
}

void PrintTo(const Ending& e, std::ostream* out) {
  *out << "outcome " << static_cast<int>(e.outcome) << ", slots " << e.used_slots << "/" << e.used_slots_after_reset
       << ", " << e.depths << "\n";
  for (const auto& l : e.printed) *out << "  printed: " << l << "\n";
  for (const auto& l : e.errors) *out << "  error: " << l << "\n";
  for (const auto& l : e.calls) *out << "  call: " << l << "\n";
  for (const auto& l : e.names) *out << "  name: " << l << "\n";
  for (const auto& l : e.names_after_reset) *out << "  after reset: " << l << "\n";
}

// The programs of one file: the whole file, or each case of a file of cases.
std::vector<std::pair<std::string, std::string>> ProgramsOf(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> programs;
  if (text.rfind("'=== ", 0) != 0) {
    programs.emplace_back("", text);
    return programs;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("'=== ", 0) == 0) {
      programs.emplace_back(line.substr(5), "");
    } else {
      programs.back().second += line + "\n";
    }
  }
  return programs;
}

TEST(BehaviourPrograms, EndTheSameEveryWay) {
  namespace fs = std::filesystem;
  const fs::path root = TESSARIN_PROGRAMS_DIR;
  const fs::path here = fs::current_path();
  ASSERT_TRUE(fs::is_directory(root)) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".tsn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = DecodeProgramFile(bytes.str());
    fs::current_path(entry.path().parent_path());  // RUN and the file built-ins look beside the program
    // Each case of a file of cases runs, as the case runner runs it, in a fresh folder of its own that holds a copy
    // of the file's data files (NAME.files/), so that cases may write files.
    fs::path files = entry.path();
    files.replace_extension(".files");
    const bool with_files = text.rfind("'=== ", 0) == 0;
    const fs::path scratch = fs::temp_directory_path() / ("tessarin-engines-" + std::to_string(::getpid()));
    auto enter = [&] {
      if (!with_files) return;
      fs::current_path(here);
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      if (fs::is_directory(files)) fs::copy(files, scratch, fs::copy_options::recursive);
      fs::current_path(scratch);
    };
    for (const auto& [title, program] : ProgramsOf(text)) {
      SCOPED_TRACE(entry.path().filename().string() + (title.empty() ? "" : ": " + title));
      const std::string name = entry.path().filename().string();
      enter();
      const Ending general = RunOneWay(name, program, Engine::kGeneral);
      // Compiled with every call's frame slots flushed as they are bound, then with lazy slots.
      for (const Engine engine : {Engine::kFlushing, Engine::kFast}) {
        SCOPED_TRACE(engine == Engine::kFast ? "lazy frame slots" : "frame slots flushed at every binding");
        enter();
        EXPECT_EQ(RunOneWay(name, program, engine), general);
      }
    }
    if (with_files) {
      fs::current_path(here);
      fs::remove_all(scratch);
    }
  }
  fs::current_path(here);
}

}  // namespace
}  // namespace tessarin
