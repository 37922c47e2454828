// Benchmarks of the interpreter's hot paths: the statement loop over scalars, user function calls, texts built and
// searched, and array arithmetic over the largest arrays. Run on demand: build/bin/tessarin_bench.
#include <benchmark/benchmark.h>

#include <string>

#include "headless_message_boxes.h"
#include "session.h"

namespace {

// Drops the output, so that the timings hold no terminal or file cost.
class NullLog final : public tessarin::LogSink {
 public:
  void AppendText(std::string_view) override {}
  void EndLine() override {}
};

// The session is made once, outside the timed loop, and serves every iteration; the programs
// therefore set their own starting values, such as s = 0. The items are the units of work in one
// run of the text.
void RunProgram(benchmark::State& state, const std::string& text, std::int64_t items) {
  NullLog print_log;
  NullLog error_log;
  tessarin::HeadlessMessageBoxes boxes;
  tessarin::Session session(print_log, error_log, boxes);
  for (auto _ : state) {
    if (!session.RunProgramText("bench.tsn", text)) state.SkipWithError("the program failed");
  }
  // With 100000 items, 10 iterations count as 1000000.
  state.SetItemsProcessed(state.iterations() * items);
}

void ScalarLoop(benchmark::State& state) {
  RunProgram(state, "s = 0\r\nFOR i = 1 TO 100000\r\n  s = s + i MOD 7\r\nNEXT i\r\n", 100000);
}

void FunctionCalls(benchmark::State& state) {
  RunProgram(state,
             "FUNC Twice(v)\r\n  RETURN v * 2\r\nEND FUNC\r\ns = 0\r\nFOR i = 1 TO 20000\r\n"
             "  s = s + Twice(i)\r\nNEXT i\r\n",
             20000);
}

// Each of the 20 outer passes appends 1000 letters and makes 100 searches, giving 20 * 1100 =
// 22000 items. The last search takes its two letters at 300, well inside the text.
void TextBuilding(benchmark::State& state) {
  RunProgram(state,
             "n = 0\r\nFOR r = 1 TO 20\r\n  s = \"\"\r\n  FOR i = 1 TO 1000\r\n    s = s + Chr$(65 + (i + r) MOD 26)\r\n"
             "  NEXT i\r\n  FOR j = 1 TO 100\r\n    n = n + InStr(s, Mid$(s, j * 3, 2)) + Len(Left$(s, j))\r\n  NEXT j\r\n"
             "NEXT r\r\n",
             20 * 1100);
}

// Items are elements, not operations: 100 passes over 8189 elements give 818900, though each
// element takes a multiplication, a division and an addition.
void ArrayArithmetic(benchmark::State& state) {
  RunProgram(state, "a[1:8189] = 1.5\r\nFOR k = 1 TO 100\r\n  b = a * 2 + a / 3\r\nNEXT k\r\n", 100 * 8189);
}

}  // namespace

BENCHMARK(ScalarLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(FunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(TextBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(ArrayArithmetic)->Unit(benchmark::kMillisecond);
