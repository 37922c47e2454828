// Fuzz entry point: runs arbitrary bytes as a program with a budget of polls, so that every input ends:
// normally, in a message, or in a stop when the budget runs out. It must never crash, hang, leak or reach an
// internal error (the fatal report fails the run).
// Each input runs twice, the fast way and on the general machine alone, and the two runs must show the same:
// what was printed, every Error Log line, the outcome, the names left with their values, the slots in use and
// the stack depths. A difference aborts, so that the fuzzer keeps the input. Each run works in an empty scratch
// directory of its own, so that the files one run makes or deletes are not what the other finds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "session.h"

namespace {

class RecordingSink final : public tessarin::LogSink {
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

struct Picture {
  bool ok = false;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
  std::vector<std::string> names;
  int used_slots = 0;
  std::string depths;
  bool operator==(const Picture&) const = default;
};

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

Picture Run(const std::string& program, tessarin::Engine engine) {
  ScratchDirectory scratch;
  RecordingSink print_log;
  RecordingSink error_log;
  tessarin::fuzz::FatalCheckingMessageBoxes boxes;
  tessarin::Session session(print_log, error_log, boxes);
  session.report().set_fatal_exit([] { std::abort(); });
  session.set_poll_budget(2000);
  session.procedures().set_confined(true);
  session.externals().set_confined(true);
  session.interpreter().set_engine(engine);
  Picture p;
  p.ok = session.RunProgramText("fuzz.tsn", program);
  p.printed = std::move(print_log.lines);
  p.errors = std::move(error_log.lines);
  const tessarin::ValueStore& store = session.interpreter().store();
  for (int slot = 0; slot < tessarin::kSlotCount; ++slot) {
    const tessarin::ValueId id = tessarin::IdOfSlot(slot);
    const tessarin::ValueDesc& d = store.desc(id);
    if (!d.named()) continue;
    std::string name = store.DisplayName(id) + " level " + std::to_string(store.level(id)) + " type " +
                       std::to_string(static_cast<int>(d.type)) + " flags " + std::to_string(d.flags);
    if (d.defined() && !d.is_array() && tessarin::IsRealType(d.type)) {
      name += " = " + std::to_string(store.NumberOf(id));
    } else if (d.defined() && !d.is_array() && d.type == tessarin::ValueType::Alpha) {
      name += " = \"" + std::string(store.Text(id)) + "\"";
    } else if (d.defined() && d.is_array()) {
      name += " [" + std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + "]";
    }
    p.names.push_back(std::move(name));
  }
  std::sort(p.names.begin(), p.names.end());  // which slot a record took is the free list's business
  p.used_slots = store.used_slots();
  p.depths = session.interpreter().machine().DepthReport();
  return p;
}

void Show(const char* what, const Picture& p) {
  std::fprintf(stderr, "--- %s: %s, slots %d, %s\n", what, p.ok ? "ok" : "failed", p.used_slots, p.depths.c_str());
  for (const auto& l : p.printed) std::fprintf(stderr, "  printed: %s\n", l.c_str());
  for (const auto& l : p.errors) std::fprintf(stderr, "  error: %s\n", l.c_str());
  for (const auto& l : p.names) std::fprintf(stderr, "  name: %s\n", l.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 32767) return 0;
  const std::string program(reinterpret_cast<const char*>(data), size);
  const Picture fast = Run(program, tessarin::Engine::kFast);
  const Picture general = Run(program, tessarin::Engine::kGeneral);
  if (!(fast == general)) {
    Show("fast", fast);
    Show("general", general);
    std::abort();
  }
  return 0;
}
