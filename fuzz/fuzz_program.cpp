// Fuzz entry point: runs arbitrary bytes as a program with a budget of polls, so that every input ends:
// normally, in a message, or in a stop when the budget runs out. It must never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headless_message_boxes.h"
#include "session.h"

namespace {

class NullLog final : public tessarin::LogSink {
 public:
  void AppendText(std::string_view) override {}
  void EndLine() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 32767) return 0;
  NullLog print_log;
  NullLog error_log;
  tessarin::HeadlessMessageBoxes boxes;
  tessarin::Session session(print_log, error_log, boxes);
  session.report().set_fatal_exit([] {});
  session.set_poll_budget(2000);
  session.procedures().set_confined(true);
  session.externals().set_confined(true);
  session.RunProgramText("fuzz.tsn", std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
