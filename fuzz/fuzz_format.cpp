// Fuzz entry point for the format language: one value laid out by a format text, the way PRINT USING, SPrint and
// Format$ use it. The first byte picks the value's type, the sink and whether errors are reported; the text up to
// the first line end is the value, the rest the format. Formatting must never crash, write past its sink, or reach
// an internal error (a status no format text can cause).
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats.h"
#include "fuzz_support.h"

namespace {

// Counts what formatting raises; an internal error fails the run.
class CheckingDiagnostics final : public tessarin::Diagnostics {
 public:
  bool Raise(tessarin::MessageCode code, tessarin::MessageArg, tessarin::MessageArg) override {
    if (code == tessarin::msg::InternalErrorEPrUInternd) tessarin::fuzz::FatalCheckingMessageBoxes::Fail("E_PrUIntern");
    pending_ = true;
    return false;
  }
  void Warn(tessarin::MessageCode, tessarin::MessageArg, tessarin::MessageArg) override {}
  bool ReportStop(bool) override { return false; }
  bool ErrorPending() const override { return pending_; }
  void ClearErrorPending() override { pending_ = false; }
  bool ProgramRunning() const override { return true; }

 private:
  bool pending_ = false;
};

template <typename Number>
Number ParseNumber(std::string_view text) {
  Number value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin;
  if (size == 0) return 0;
  const unsigned selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t line_end = rest.find('\n');
  if (line_end == std::string_view::npos) return 0;
  const std::string value_text(rest.substr(0, line_end));
  const std::string format(rest.substr(line_end + 1));

  FormatItem item;
  switch (selector & 3) {
    case 0:
      item = FormatItem::Alpha(value_text);
      break;
    case 1:
      item = FormatItem::Real(ParseNumber<double>(value_text));
      break;
    case 2:
      item = FormatItem::Integer(ParseNumber<std::int32_t>(value_text));
      break;
    default: {
      // "day,seconds"; the calendar's operations keep a value within its range, so the formatter is given one.
      const std::size_t comma = value_text.find(',');
      DateTime date;
      date.day = std::clamp(ParseNumber<std::int32_t>(value_text.substr(0, comma)), 0, 73050);
      const std::string seconds = comma == std::string::npos ? std::string() : value_text.substr(comma + 1);
      date.seconds = std::clamp(ParseNumber<std::int32_t>(seconds), 0, date.day == 0 ? INT32_MAX / 2 : 86399);
      item = FormatItem::Date(date);
      break;
    }
  }

  CheckingDiagnostics diagnostics;
  FormatLists lists;
  SinkSetup setup;
  setup.format = format;
  setup.report_errors = (selector & 4) != 0;
  setup.diagnostics = &diagnostics;
  setup.lists = &lists;
  // A fixed buffer of a size from the selector (0 to 448 bytes), or a growing block.
  const bool growing = (selector & 8) != 0;
  const std::size_t capacity = growing ? 0 : (selector >> 4) * 30;
  OutputSink sink(capacity, growing, setup);
  // Twice, so that the format is also used cyclically, then its trailing text.
  FormatValue(item, sink);
  FormatValue(item, sink);
  WriteTrailingText(sink);
  sink.Finish();
  const std::size_t limit = growing ? static_cast<std::size_t>(kSinkBlockLimit) : capacity;
  if (limit > 0 && sink.used() > limit - 1) std::abort();
  if (limit == 0 && sink.used() != 0) std::abort();
  if (sink.status() == SinkStatus::Index) std::abort();
  sink.ReportStatus();

  // The check a format is given before it is stored (SetFormat, SetSys) agrees with it for every type.
  for (ValueType type : {ValueType::Alpha, ValueType::Real, ValueType::DateTime}) CheckFormat(format, type);
  return 0;
}
