// The printer as the print engine sees it: a job is a document of pages drawn through the painter with the
// printer's own fonts; it either completes (the output reaches the printer, or the PDF file is put in place) or is
// abandoned (nothing is left behind). Printers make jobs for the selected device.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "font_device.h"
#include "painter.h"

namespace tessarin {

struct PageGeometry {
  int width = 0;   // printable area in printer pixels
  int height = 0;
  int dpi_x = 300;
  int dpi_y = 300;
  bool colour = true;
};

class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual PageGeometry geometry() const = 0;
  virtual Painter& painter() = 0;
  virtual FontDevice& fonts() = 0;
  // Ends the page drawn so far and starts a fresh one. False when the device failed.
  virtual bool NewPage() = 0;
  // Completes the document. False (with error() saying why) when it could not be completed; nothing half-written
  // is left in place of an earlier file then.
  virtual bool Finish() = 0;
  // Abandons the document: nothing of it is printed or kept.
  virtual void Abort() = 0;
  virtual std::string error() const { return {}; }
  // Where the output went (a file name, or a printer's name).
  virtual std::string destination() const { return {}; }
};

// The selected printer: a device line "name,driver,port" as in the user profile. A name that is a configured
// printer queue prints there; otherwise documents are written as PDF files (the port names the file when it ends
// in ".pdf", else the file is named after the document in the current folder).
struct PrinterSelection {
  std::string device_line;
};

class Printers {
 public:
  virtual ~Printers() = default;
  // A job for the document; null (with last_error() saying why) when no printer context could be made.
  virtual std::unique_ptr<PrintJob> Start(std::string_view document_name, std::string_view title) = 0;
  virtual std::string last_error() const { return {}; }
  virtual void set_selection(PrinterSelection selection) = 0;
  virtual const PrinterSelection& selection() const = 0;
};

// The PDF file a document goes to when no printer queue takes it: the port when it names a .pdf file, else the
// title with characters unfit for a file name replaced, plus ".pdf".
std::string PdfFileFor(const PrinterSelection& selection, std::string_view title);
// The printer queue the device line names (its first field).
std::string PrinterQueueOf(const PrinterSelection& selection);

}  // namespace tessarin
