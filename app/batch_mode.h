// `tessarin --batch FILE.rbt [--ini PATH] [--engine general|fast|flushing]`: the batch test runner without windows. The
// report goes to the current output Log, the log files the batch names and standard output; the Error Log to
// standard error; alerts to standard error. Exit status 0 only when every item was good, 1 otherwise, 2 when the
// batch could not start (bad arguments, a batch file that cannot be read, a log that cannot be made).
#pragma once

namespace tessarin {

int RunBatchMode(int argc, char** argv);

}  // namespace tessarin
