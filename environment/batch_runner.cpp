// The batch test runner.
#include "batch_runner.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "calendar.h"
#include "file_names.h"
#include "formats.h"
#include "message_format.h"
#include "program_files.h"
#include "text_encoding.h"

namespace tessarin {

// The log file of one log: created empty when the log starts, then every flushed piece of Log text is appended.
// The first failed write is reported (once) and remembered; the text stays in the Log all the same.
class BatchRunner::LogFile final : public LogSink {
 public:
  LogFile(std::string path, MessageBoxes& boxes) : path_(std::move(path)), boxes_(boxes) {}
  ~LogFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool Create() {
    file_ = std::fopen(path_.c_str(), "wb");
    return file_ != nullptr;
  }
  // Closes the file; false when what was written could not all be kept.
  bool Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) Fail();
    file_ = nullptr;
    return !failed_;
  }
  void AppendText(std::string_view text) override {
    if (failed_ || file_ == nullptr || text.empty()) return;
    const std::string bytes = Cp1252ToUtf8(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) Fail();
  }
  void EndLine() override { AppendText("\r\n"); }
  const std::string& path() const { return path_; }
  bool failed() const { return failed_; }

 private:
  void Fail() {
    if (failed_) return;
    failed_ = true;
    boxes_.AlertBox(FormatMessage(msg::UnableWriteFileS, PathText(path_)), "Electronic Zorvik");
  }
  std::string path_;
  MessageBoxes& boxes_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

namespace {

// The next line of the batch file from `position`: it must end (CR, or LF alone) within the block of 82 bytes
// read there; a longer line, or a last line without its end, is the end of the file.
bool NextLine(std::string_view bytes, std::size_t* position, std::string* line) {
  if (*position >= bytes.size()) return false;
  const std::string_view block = bytes.substr(*position, BatchRunner::kLineBlock);
  const std::size_t end = block.find_first_of("\r\n");
  if (end == std::string_view::npos) return false;
  *line = std::string(block.substr(0, end));
  *position += end;
  if (*position < bytes.size() && bytes[*position] == '\r') ++*position;
  if (*position < bytes.size() && bytes[*position] == '\n') ++*position;
  return true;
}

}  // namespace

BatchRunner::BatchRunner(Debugger& debugger, Interpreter& interpreter, ErrorReport& report, Logs& logs,
                         MessageBoxes& boxes)
    : debugger_(debugger), interpreter_(interpreter), report_(report), logs_(logs), boxes_(boxes) {}

BatchRunner::~BatchRunner() {
  if (log_ != nullptr) {
    logs_.set_batch_log(nullptr);
    delete log_;
  }
}

std::string BatchRunner::Now() const {
  return FormatDateToBuffer(kFormatTextLimit, clock_ ? clock_() : CurrentDateTime(), kDateFormat);
}

void BatchRunner::Alert(std::string_view what, std::string_view name) {
  boxes_.AlertBox(FormatMessageText("%s:  \"%s\".", what, PathText(name)), "Electronic Zorvik");
}

BatchResult BatchRunner::RunBatchFile(FileChooser& chooser) {
  if (interpreter_.program_running()) {
    boxes_.Beep();
    return {};
  }
  std::optional<std::string> chosen = chooser.ChooseOpenFile("Open batch file:", "*.rbt", "OK");
  if (!chosen) return {};
  return Run(ResolveFileName("", *chosen, ".rbt", /*search=*/true));
}

BatchResult BatchRunner::Run(const std::string& path) {
  result_ = BatchResult{};
  std::optional<std::string> bytes = FindExistingFile(path) ? ReadWholeFile(*FindExistingFile(path)) : std::nullopt;
  if (!bytes) {
    Alert("Cannot open batch file??", path);
    return result_;
  }
  std::size_t position = 0;
  std::string line;
  if (!NextLine(*bytes, &position, &line)) {
    Alert("Invalid batch file", path);
    return result_;
  }
  if (!StartLog(line, path)) return result_;
  result_.started = true;
  debugger_.ResetProgram();
  while (NextLine(*bytes, &position, &line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      FinishLog();
      if (!StartLog(line.substr(1), path)) {
        result_.log_failed = true;  // the items after it never ran
        return result_;
      }
      continue;
    }
    RunItem(line);
    if (StopRequested()) {
      Write("**** STOPPED ****");
      Break(2);
      Alert("Zorvik has been stopped in", path);
      result_.stopped = true;
      break;
    }
  }
  FinishLog();
  return result_;
}

bool BatchRunner::StartLog(const std::string& name, const std::string& batch_name) {
  std::string path = ResolveFileName(interpreter_.system().macro_dir, name, ".zrv", /*search=*/false);
  std::error_code error;
  if (!HasDriveLetter(path)) {
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (!error) path = full.lexically_normal().string();
  }
  auto* log = new LogFile(path, boxes_);
  if (name.empty() || HasDriveLetter(name) || !log->Create()) {
    delete log;
    Alert("Cannot open zorvik log", name);
    return false;
  }
  log_ = log;
  logs_.FlushLogLine();  // what was pending belongs to no log
  logs_.set_batch_log(log_);
  if (batch_mode_hook_) batch_mode_hook_(true);
  Write("Electronic Zorvik  START: " + Now());
  Break(2);
  Write("    Inp - " + PathText(batch_name));
  Break();
  Write("    Log - " + PathText(log_->path()));
  Break(2);
  counts_ = BatchCounts{};
  return true;
}

void BatchRunner::FinishLog() {
  if (log_ == nullptr) return;
  Write("Electronic Zorvik  FINISH: " + Now());
  Break();
  char summary[96];
  std::snprintf(summary, sizeof summary, "SUMMARY: %d good, %d bad, %d NA.  ", counts_.good, counts_.bad,
                counts_.not_available);
  Write(summary);
  Break();
  logs_.FlushLogLine();
  logs_.set_batch_log(nullptr);
  if (!log_->Close()) result_.log_failed = true;
  delete log_;
  log_ = nullptr;
  if (batch_mode_hook_) batch_mode_hook_(false);
  result_.totals.items += counts_.items;
  result_.totals.good += counts_.good;
  result_.totals.bad += counts_.bad;
  result_.totals.not_available += counts_.not_available;
}

void BatchRunner::RunItem(std::string_view line) {
  const bool keep_going = line.starts_with('@');
  if (keep_going) line.remove_prefix(1);
  const std::string path = ResolveFileName(interpreter_.system().macro_dir, line, kProgramExtension, /*search=*/true);
  ++counts_.items;
  Write(std::to_string(counts_.items) + ".  ");
  Write("Batching " + PathText(path));
  if (HasDriveLetter(line) || !FindExistingFile(path)) {
    Write("  ***** FILE NOT FOUND *****");
    Break(2);
    ++counts_.not_available;
    return;
  }
  Break(2);
  const int errors = CountErrors(path, keep_going);
  if (errors == 0) {
    Write("No problem detected.");
    ++counts_.good;
  } else {
    Write(std::to_string(errors) + (errors == 1 ? " error detected." : " errors detected."));
    ++counts_.bad;
  }
  // Nothing of one item is left for the next: a program left suspended (an error, a STOP) is reset, so the next
  // item runs as a program of its own and not as an instant command on top of it.
  if (errors != 0 || interpreter_.suspended()) debugger_.ResetProgram();
  Break(2);
}

int BatchRunner::CountErrors(const std::string& path, bool keep_going) {
  int errors = 0;
  bool first = true;
  for (;;) {
    if (StopRequested()) break;
    if (first) {
      debugger_.RunCommandText("Zorvik Cmd", RunCommandFor(path));
      first = false;
    } else {
      debugger_.Go();
    }
    if (debugger_.last_run_succeeded()) break;
    ++errors;
    if (!keep_going || !interpreter_.suspended() || !debugger_.Skip()) break;
  }
  return errors;
}

}  // namespace tessarin
