// Printing through Qt: a job is a QPrinter (a printer queue when the device line names one that is configured,
// else a PDF file) drawn on through the Qt painter with fonts at the printer's resolution. A PDF is written to a
// temporary file beside its target and renamed over it only when complete.
#pragma once

#include <memory>
#include <string>

#include "print_job.h"

namespace tessarin {

// Without a running Qt application (--run, --batch) one is brought up on the offscreen platform, once, on first
// use; the GUI has its own.
void EnsureGuiApplication();
// Ends the application EnsureGuiApplication brought up (after everything that printed is gone).
void ShutDownGuiApplication();

class QtPrinters final : public Printers {
 public:
  std::unique_ptr<PrintJob> Start(std::string_view document_name, std::string_view title) override;
  std::string last_error() const override { return error_; }
  void set_selection(PrinterSelection selection) override { selection_ = std::move(selection); }
  const PrinterSelection& selection() const override { return selection_; }

 private:
  PrinterSelection selection_;
  std::string error_;
};

}  // namespace tessarin
