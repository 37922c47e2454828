// The host of a session without a display: window records only, default answers to every question, an
// in-process clipboard, the system clock, file dialogs that refuse, a message loop with nothing to handle (its
// wait sleeps in short slices so that a stop ends it promptly) and real process start.
#pragma once

#include "headless_message_boxes.h"
#include "headless_tool_windows.h"
#include "host.h"

namespace tessarin {

class RefusingFileDialogs final : public FileDialogs {
 public:
  std::optional<std::string> AskOpenFile(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<std::string> AskSaveFile(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

class HeadlessMessageLoop final : public MessageLoop {
 public:
  void Poll() override {}
  bool HasWindows() const override { return false; }
  void Wait(std::chrono::milliseconds time, const std::function<bool()>& stop) override;
};

class SpawningProcessStarter final : public ProcessStarter {
 public:
  bool Start(std::string_view command, bool through_shell) override;
};

class HeadlessHost final : public Host {
 public:
  // The message boxes may be given (a test that queues answers); otherwise the host's own are used.
  explicit HeadlessHost(MessageBoxes* message_boxes = nullptr)
      : message_boxes_(message_boxes != nullptr ? message_boxes : &own_boxes_) {}

  HeadlessToolWindows& windows() override { return windows_; }
  MessageBoxes& message_boxes() override { return *message_boxes_; }
  InputSource* input() override { return input_; }
  HeadlessClipboard& clipboard() override { return clipboard_; }
  Clock& clock() override { return *clock_; }
  FileDialogs& file_dialogs() override { return file_dialogs_; }
  MessageLoop& message_loop() override { return loop_; }
  ProcessStarter& processes() override { return processes_; }

  void set_input(InputSource* input) { input_ = input; }
  // A fixed clock for tests (not owned); null for the system clock.
  void set_clock(Clock* clock) { clock_ = clock != nullptr ? clock : &system_clock_; }

 private:
  HeadlessMessageBoxes own_boxes_;
  MessageBoxes* message_boxes_;
  HeadlessToolWindows windows_;
  HeadlessClipboard clipboard_;
  SystemClock system_clock_;
  Clock* clock_ = &system_clock_;
  RefusingFileDialogs file_dialogs_;
  HeadlessMessageLoop loop_;
  SpawningProcessStarter processes_;
  InputSource* input_ = nullptr;
};

}  // namespace tessarin
