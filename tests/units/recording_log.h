// A Log for tests: keeps every line it is given, and the line still open.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log_sink.h"

namespace tessarin {

class RecordingLog final : public LogSink {
 public:
  void AppendText(std::string_view text) override { line += text; }
  void EndLine() override {
    lines.push_back(line);
    line.clear();
  }
  std::vector<std::string> lines;
  std::string line;
};

}  // namespace tessarin
