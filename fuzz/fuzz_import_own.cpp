// Fuzz entry point: arbitrary bytes imported as a _Tessarin file (see import_fuzz.h).
#include "import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_import::ImportBytes(data, size, "_Tessarin", "{\"R\", \"A12\", \"D\"}");
}
