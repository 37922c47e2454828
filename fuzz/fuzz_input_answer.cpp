// Fuzz entry point for INPUT's answers: the bytes are what standard input holds (after the first byte, which
// gives the number of variables, 1 to 16). Every answer is read as --run reads it, at most 256 characters of the
// system's text, and split into values as INPUT splits it; a refused split asks again while input is left.
// Reading must stay within its limit and splitting must give exactly one value per variable when it succeeds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input_source.h"
#include "statement_procedures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarin;
  if (size == 0) return 0;
  const int count = data[0] % 16 + 1;
  // The answers come from a file descriptor, as standard input does.
  static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) std::abort();
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();

  StreamInputSource answers(fd);
  std::vector<InputValue> values;
  std::string answer;
  for (int asked = 0; asked < 10000; ++asked) {
    if (!answers.ReadAnswer("Tessarin", "Expecting values.", &answer)) break;
    if (answer.size() > InputSource::kAnswerLimit) std::abort();
    InputSplit split = SplitInputValues(answer, count, &values);
    const bool complete = split == InputSplit::Ok || split == InputSplit::TooMany;
    if (complete != (static_cast<int>(values.size()) == count)) std::abort();
    if (split == InputSplit::Ok) continue;
    if (!answers.AskTryAgain("Would you like to try again?")) break;
  }
  return 0;
}
