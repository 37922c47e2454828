// `tessarin --run FILE.tsn`: one program run without any window or display. The Print Log's lines go to standard
// output, the Error Log's to standard error, INPUT reads standard input, Ctrl+C requests Stop.
#pragma once

#include <string>

#include "interpreter.h"

namespace tessarin {

// Runs the program file and gives the exit status: 0 when the run ended normally, 1 when it ended with an error
// or a stop or when output was lost (standard output or standard error could not be written), 2 when it could
// not start. The engine is the interpreter's (the results are the same either way).
int RunWithoutWindows(const std::string& program_file, Engine engine = Engine::kFast);

}  // namespace tessarin
