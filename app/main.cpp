// The tessarin program. `tessarin` opens the environment's windows, `tessarin FILE.tsn ...` opens them and runs
// the files (both by handing over to tessarin-environment beside this program, so that this one never loads the
// desktop's libraries). `tessarin --run FILE.tsn` runs one program without any window (run_mode.h): the Print
// Log's lines go to standard output, the Error Log's to standard error; the exit status is 0 when the run ended
// normally, 1 when it ended with an error or a stop, 2 when it could not start.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "batch_mode.h"
#include "run_mode.h"

namespace {

// True when the arguments ask for a run without windows (or for the usage text).
bool WantsRunWithoutWindows(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--run" || arg == "--engine" || arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// The environment's windows: the program tessarin-environment in this program's folder takes over this process
// with the same arguments. Returns only when it cannot be started.
int OpenEnvironment(char** argv) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = ".";
  if (length > 0) {
    const std::string path(self, static_cast<std::size_t>(length));
    folder = path.substr(0, path.rfind('/'));
  }
  const std::string environment = folder + "/tessarin-environment";
  argv[0] = const_cast<char*>(environment.c_str());
  execv(environment.c_str(), argv);
  std::fprintf(stderr, "tessarin: unable to start the environment \"%s\": %s\n", environment.c_str(),
               std::strerror(errno));
  return 2;
}

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "tessarin: %s\n", message);
  std::fprintf(stderr,
               "usage: tessarin [--ini PATH] [FILE.tsn ...]\n"
               "       tessarin --run FILE.tsn [--ini PATH]\n"
               "  (no --run)   open the environment's windows and run the files given\n"
               "  --run FILE   run one program without windows; Print Log to standard output,\n"
               "               Error Log to standard error; exit status 0 normal end, 1 error or stop,\n"
               "               2 could not start\n"
               "  --ini PATH   the settings file to use\n"
               "  --engine general|fast|flushing\n"
               "               run statements only on the general machine, or the fast way where it\n"
               "               applies (the default); the results are the same\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) if (std::string_view(argv[i]) == "--batch") return tessarin::RunBatchMode(argc, argv);
  if (!WantsRunWithoutWindows(argc, argv)) return OpenEnvironment(argv);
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
      if (i + 1 >= argc) return Usage("--engine needs general, fast or flushing");
      std::string_view name = argv[++i];
      if (name == "general") {
        engine = tessarin::Engine::kGeneral;
      } else if (name == "flushing") {
        engine = tessarin::Engine::kFlushing;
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
  if (!run_mode) return Usage("--run needs a program file");

  return tessarin::RunWithoutWindows(run_file, engine);
}
