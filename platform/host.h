// The Host: every platform service a session of the environment uses, handed to it as one set. `--run` and the
// tests pass the headless host (HeadlessHost); the environment's windows pass the desktop one. Nothing above
// the platform layer reaches the desktop any other way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard.h"
#include "input_source.h"
#include "message_boxes.h"
#include "tool_windows.h"

namespace tessarin {

// The clock: the wall-clock time for the calendar, and the tick count that throttles polling.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Milliseconds since some fixed point; never goes back.
  virtual std::uint64_t TickCount() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  std::uint64_t TickCount() const override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

// The message loop as a running program sees it: a poll between statements, and a wait that keeps the windows
// alive (IDLE).
class MessageLoop {
 public:
  virtual ~MessageLoop() = default;
  // Handles what is waiting (windows, menus, the Stop command). Cheap when called often: the desktop throttles it.
  virtual void Poll() = 0;
  // False when Poll has nothing to do (no windows), so a run need not call it before every statement.
  virtual bool HasWindows() const { return true; }
  // Waits up to the time given, handling messages meanwhile; ends early once `stop` says so.
  virtual void Wait(std::chrono::milliseconds time, const std::function<bool()>& stop) = 0;
};

// The standard file dialogs. None: the user cancelled, or there is no one to ask.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::string> AskOpenFile(std::string_view caption, std::string_view filter) = 0;
  virtual std::optional<std::string> AskSaveFile(std::string_view caption, std::string_view filter,
                                                 std::string_view suggested) = 0;
};

// Starting another program (SHELL and WinExec).
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  virtual bool Start(std::string_view command, bool through_shell) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual ToolWindows& windows() = 0;
  virtual MessageBoxes& message_boxes() = 0;
  // Where INPUT reads its answers (null: every INPUT is cancelled).
  virtual InputSource* input() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Clock& clock() = 0;
  virtual FileDialogs& file_dialogs() = 0;
  virtual MessageLoop& message_loop() = 0;
  virtual ProcessStarter& processes() = 0;
};

}  // namespace tessarin
