// Benchmarks of the tool registry: creating many tools (hidden, then shown) and closing them again, at several
// counts, so that the time per tool can be seen not to grow with the number of tools. Run on demand:
// build/bin/tessarin_bench --benchmark_filter=Logs.
#include <benchmark/benchmark.h>

#include <string>

#include "headless_message_boxes.h"
#include "session.h"

namespace {

class NullLog final : public tessarin::LogSink {
 public:
  void AppendText(std::string_view) override {}
  void EndLine() override {}
};

void RunLogs(benchmark::State& state, const char* body) {
  const std::string count = std::to_string(state.range(0));
  const std::string text = "FOR i = 1 TO " + count + "\r\n" + body + "NEXT i\r\nRESET _Log\r\n";
  NullLog print_log;
  NullLog error_log;
  tessarin::HeadlessMessageBoxes boxes;
  tessarin::Session session(print_log, error_log, boxes);
  for (auto _ : state) {
    if (!session.RunProgramText("bench.tsn", text)) state.SkipWithError("the program failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HiddenLogs(benchmark::State& state) { RunLogs(state, "  LogNew(i)\r\n"); }
void ShownLogs(benchmark::State& state) { RunLogs(state, "  LogNew(i)\r\n  LogControl(_Show)\r\n"); }

}  // namespace

BENCHMARK(HiddenLogs)->Arg(1000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(ShownLogs)->Arg(1000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
