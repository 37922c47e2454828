// The desktop host: message boxes, INPUT's dialog, the system clipboard, the file dialogs and the message loop
// of a running program, over Qt Widgets. The tool windows are the frame's MDI area (QtToolWindows).
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <string>

#include "headless_host.h"
#include "host.h"
#include "qt_tool_windows.h"

namespace tessarin {

// Qt's text of a system text (code page 1252) and back; line ends stay as they are.
QString ToQString(std::string_view text);
std::string FromQString(const QString& text);

class QtMessageBoxes final : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* parent) : parent_(parent) {}
  void AlertBox(std::string_view text, std::string_view caption) override;
  bool AskYesNo(bool default_no, std::string_view text) override;
  YesNoCancel AskYesNoCancel(int default_selector, std::string_view text) override;
  bool AskRetryCancel(std::string_view text) override;
  void Beep() override;
  // The caption of questions (the application title).
  void set_caption(std::string caption) { caption_ = std::move(caption); }

 private:
  QPointer<QWidget> parent_;
  std::string caption_ = "Tessarin";
};

class QtInputSource final : public InputSource {
 public:
  explicit QtInputSource(QWidget* parent) : parent_(parent) {}
  bool ReadAnswer(std::string_view caption, std::string_view prompt, std::string* answer) override;
  bool AskTryAgain(std::string_view question) override;

 private:
  QPointer<QWidget> parent_;
};

class QtClipboard final : public Clipboard {
 public:
  ClipboardStatus GetText(std::string* text) override;
  ClipboardStatus SetText(std::string_view text) override;
};

class QtFileDialogs final : public FileDialogs {
 public:
  explicit QtFileDialogs(QWidget* parent) : parent_(parent) {}
  std::optional<std::string> AskOpenFile(std::string_view caption, std::string_view filter) override;
  std::optional<std::string> AskSaveFile(std::string_view caption, std::string_view filter,
                                         std::string_view suggested) override;

 private:
  QPointer<QWidget> parent_;
};

// PollDuringRun on the desktop: the events that are waiting are handled, at most every few milliseconds, so a
// tight loop keeps the windows alive without spending its time repainting.
class QtMessageLoop final : public MessageLoop {
 public:
  static constexpr std::uint64_t kPollIntervalMs = 25;
  explicit QtMessageLoop(Clock& clock) : clock_(clock) {}
  void Poll() override;
  void Wait(std::chrono::milliseconds time, const std::function<bool()>& stop) override;
  // Handles what is waiting at once (the start of a run, the end of a Wait).
  void PollNow();

 private:
  Clock& clock_;
  std::uint64_t last_poll_ = 0;
};

class QtHost final : public Host {
 public:
  QtHost(QMdiArea& area, QWidget* frame);
  QtToolWindows& windows() override { return windows_; }
  QtMessageBoxes& message_boxes() override { return boxes_; }
  InputSource* input() override { return &input_; }
  Clipboard& clipboard() override { return clipboard_; }
  Clock& clock() override { return clock_; }
  FileDialogs& file_dialogs() override { return dialogs_; }
  QtMessageLoop& message_loop() override { return loop_; }
  ProcessStarter& processes() override { return processes_; }

 private:
  SystemClock clock_;
  QtToolWindows windows_;
  QtMessageBoxes boxes_;
  QtInputSource input_;
  QtClipboard clipboard_;
  QtFileDialogs dialogs_;
  QtMessageLoop loop_{clock_};
  SpawningProcessStarter processes_;
};

}  // namespace tessarin
