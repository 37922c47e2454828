// Where text for a Log goes: the Print Log, the Error Log or any other Log tool. Writing is by pieces of a
// line and explicit line ends, as the Logs receive it.
#pragma once

#include <string_view>

namespace tessarin {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void AppendText(std::string_view text) = 0;
  virtual void EndLine() = 0;
};

}  // namespace tessarin
