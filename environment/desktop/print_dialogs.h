// Printing from the frame: the printer selection (read from the user profile's [windows] device, changed for the
// session by Printer Setup), the Printer Setup dialog over the configured printer queues and "print to PDF file",
// and the "Stop Printing" dialog shown while a job prints.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

#include "print_engine.h"
#include "qt_printer.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessarin {

class Session;
class ToolRecord;

// Printer Setup: one entry per printer queue ("name on CUPS") and "Print to PDF file" with its file name. The
// entry the device line names is selected.
class PrinterSetupDialog final : public QDialog {
  Q_OBJECT
 public:
  PrinterSetupDialog(const std::string& device_line, QWidget* parent);
  // The device line of the entry chosen ("queue,CUPS,queue" or "PDF,PDF,file.pdf").
  std::string device_line() const;
  QListWidget* list() const { return list_; }
  QLineEdit* file_edit() const { return file_; }

  void accept() override;

 private:
  void SelectionChanged();
  QListWidget* list_ = nullptr;
  QLineEdit* file_ = nullptr;
  QPushButton* browse_ = nullptr;
};

// The abort dialog: "%s Printing", "Document:", "Page:" and Stop Printing; it keeps the rest of the frame from
// input while it is shown.
class AbortPrintDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit AbortPrintDialog(QWidget* parent);
  void Show(const QString& title, const QString& page);
  bool stop_pressed() const { return stop_pressed_; }
  void Reset() { stop_pressed_ = false; }

 protected:
  void reject() override {}  // Escape does not close it; Stop Printing does the stopping

 private:
  QLabel* document_ = nullptr;
  QLabel* page_ = nullptr;
  bool stop_pressed_ = false;
};

class FramePrinting final : public PrintMonitor {
 public:
  // The printer of the user profile's [windows] device; `changed` is called when printing starts or ends.
  FramePrinting(QWidget* frame, Session& session, const std::string& user_profile_path, std::function<void()> changed);
  ~FramePrinting() override;

  // The "device" line is not empty.
  bool configured() const { return !printers_.selection().device_line.empty(); }
  bool printing() const;
  const std::string& device_line() const { return printers_.selection().device_line; }
  // The frame's Print command on the tool: a one-shot job; failures are shown in a message box.
  bool Print(ToolRecord& tool);
  // Printer Setup; true when OK changed the selection.
  bool Setup();
  AbortPrintDialog* abort_dialog() const { return abort_.data(); }

  // PrintMonitor.
  void JobShown(std::string_view title, std::string_view page_text) override;
  void JobHidden() override;
  bool StopPressed() override;

 private:
  QWidget* frame_;
  Session& session_;
  QtPrinters printers_;
  QPointer<AbortPrintDialog> abort_;
  std::function<void()> changed_;
};

}  // namespace tessarin
