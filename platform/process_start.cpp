// Processes started with posix_spawn. Their ids are kept so that each finished one can be reaped without a
// process-wide SIGCHLD setting, which would take exit statuses from other parts of the program.
#include "process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

extern char** environ;

namespace tessarin {

namespace {

std::mutex g_started_mutex;
std::vector<pid_t> g_started;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    have_attributes_ = true;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    have_actions_ = true;
    ok_ = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP) == 0 &&
          posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
          posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
  }
  ~SpawnSetup() {
    if (have_actions_) posix_spawn_file_actions_destroy(&actions_);
    if (have_attributes_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return ok_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool have_attributes_ = false;
  bool have_actions_ = false;
  bool ok_ = false;
};

}  // namespace

std::vector<std::string> SplitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && IsBlank(command[i])) ++i;
    if (i >= command.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < command.size(); ++i) {
      char c = command[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && IsBlank(c)) {
        break;
      } else {
        word.push_back(c);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

void ReapFinishedProcesses() {
  std::lock_guard<std::mutex> lock(g_started_mutex);
  std::erase_if(g_started, [](pid_t pid) {
    int status = 0;
    pid_t result = waitpid(pid, &status, WNOHANG);
    // Gone (reaped, or no longer our child): forget it.
    return result != 0;
  });
}

bool StartProcess(std::string_view command, bool through_shell) {
  ReapFinishedProcesses();
  std::vector<std::string> words;
  if (through_shell) {
    words = {"/bin/sh", "-c", std::string(command)};
  } else {
    words = SplitCommandWords(command);
  }
  if (words.empty() || words[0].empty()) return false;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.ok()) return false;
  pid_t pid = 0;
  // The child shares our standard output: what we have written must reach it first.
  std::fflush(nullptr);
  int error = through_shell ? posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ)
                            : posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
  if (error != 0) return false;
  std::lock_guard<std::mutex> lock(g_started_mutex);
  g_started.push_back(pid);
  return true;
}

}  // namespace tessarin
