// The tessarin program. `tessarin --run FILE.tsn` runs one program without any window (run_mode.h): the Print
// Log's lines go to standard output, the Error Log's to standard error; the exit status is 0 when the run ended
// normally, 1 when it ended with an error or a stop, 2 when it could not start.
#include <cstdio>
#include <string>
#include <string_view>

#include "run_mode.h"

namespace {

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "tessarin: %s\n", message);
  std::fprintf(stderr,
               "usage: tessarin --run FILE.tsn [--ini PATH]\n"
               "  --run FILE   run one program without windows; Print Log to standard output,\n"
               "               Error Log to standard error; exit status 0 normal end, 1 error or stop,\n"
               "               2 could not start\n"
               "  --ini PATH   the settings file to use\n"
               "  --engine general|fast\n"
               "               run statements only on the general machine, or the fast way where it\n"
               "               applies (the default); the results are the same\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string run_file;
  bool run_mode = false;
  tessarin::Engine engine = tessarin::Engine::kFast;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--run") {
      if (i + 1 >= argc) return Usage("--run needs a program file");
      run_mode = true;
      run_file = argv[++i];
    } else if (arg == "--ini") {
      if (i + 1 >= argc) return Usage("--ini needs a settings file");
      ++i;  // the settings file is read by the environment's frame
    } else if (arg == "--engine") {
      if (i + 1 >= argc) return Usage("--engine needs general or fast");
      std::string_view name = argv[++i];
      if (name == "general") {
        engine = tessarin::Engine::kGeneral;
      } else if (name != "fast") {
        return Usage(("unknown engine: " + std::string(name)).c_str());
      }
    } else if (arg == "--help" || arg == "-h") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown argument: " + std::string(arg)).c_str());
    }
  }
  if (!run_mode) return Usage("the environment's windows are not part of this build; use --run FILE.tsn");

  return tessarin::RunWithoutWindows(run_file, engine);
}
