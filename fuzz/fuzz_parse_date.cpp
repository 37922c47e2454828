// Fuzz entry point for the date parser: any bytes either give a date-time in range or are refused, and the
// parser never reads past the text it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the century split; the rest is the text, in a buffer of exactly its length.
  const int century_split = data[0] % 101;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  tessarin::DateTime value{};
  if (tessarin::ParseDateTime(text, century_split, &value)) {
    bool time_span = value.day == 0;
    bool in_range = time_span || (value.day >= 2 && value.day <= 73050 && value.seconds >= 0 && value.seconds <= 86399);
    if (!in_range) std::abort();
  }
  return 0;
}
