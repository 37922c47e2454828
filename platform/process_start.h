// Starting another program without waiting for it (SHELL and WinExec).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// The words of a command: split at blanks (spaces and tabs); a double-quoted stretch keeps its blanks, and
// the quotes themselves are removed.
std::vector<std::string> SplitCommandWords(std::string_view command);

// Starts the command as a separate process in its own process group (so that Ctrl+C, which asks the run to
// stop, does not end it), with standard input from /dev/null and standard output and error shared. The first
// word is looked up on PATH. With through_shell, `/bin/sh -c command` runs it instead. Never waits for the
// process; finished ones are reaped on later calls. False when it cannot be started.
bool StartProcess(std::string_view command, bool through_shell);

// Reaps the processes started here that have ended, without waiting for the others.
void ReapFinishedProcesses();

}  // namespace tessarin
