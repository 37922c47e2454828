// The print engine: every printout goes through it. A program's printer document (LPRINT, LROWPRINT and the
// `_Print` action) stays open across statements until LFLUSH; a one-shot job (the frame's Print command) runs
// beside it without disturbing its page or position. Pages get the document title at the top and "Page n" at
// the bottom; printouts are placed on the page from their placement codes and follow each other down the page.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "font_service.h"
#include "formats.h"
#include "message_boxes.h"
#include "operators.h"
#include "painter.h"
#include "print_job.h"

namespace tessarin {

namespace print_flag {
inline constexpr int kNoHeader = 1;
inline constexpr int kNoFooter = 2;
inline constexpr int kNoHLines = 4;
inline constexpr int kNoFrame = 4;
inline constexpr int kNoVLines = 8;
inline constexpr int kNoColHeaders = 16;
inline constexpr int kNoRowHeaders = 32;
}  // namespace print_flag

enum class PrintMode : std::uint8_t { None = 0, ToolPrint = 1, MenuPrint = 2, Lprint = 3 };
enum class PrintoutKind : std::uint8_t { Bitmap, Board, Sheet, Text };

// The line height of a font: its height and external leading, or without it one more pixel when it has internal
// leading, else a sixth of its height more.
int PrintLineHeight(const TextMetrics& metrics);

// The abort dialog's side of a job: shown while a printout draws ("Document:" the title, "Page:" the page text),
// and asked between lines and rows whether the user pressed Stop Printing (it lets the user act meanwhile).
class PrintMonitor {
 public:
  virtual ~PrintMonitor() = default;
  virtual void JobShown(std::string_view title, std::string_view page_text) = 0;
  virtual void JobHidden() = 0;
  virtual bool StopPressed() = 0;
};

class PrintEngine {
 public:
  PrintEngine(FontService& fonts, Diagnostics& diagnostics, MessageBoxes& boxes, StopPoll& poll);
  ~PrintEngine();

  void set_printers(Printers* printers) { printers_ = printers; }
  Printers* printers() const { return printers_; }
  void set_monitor(PrintMonitor* monitor) { monitor_ = monitor; }
  // "%i of %i" in a one-shot job whose page count is known, else the page number.
  std::string PageText() const;
  // The screen font text lines are printed in (the default Print Log's font).
  void set_text_font(FontHandle screen_font) {
    if (own_text_font_) fonts_.table().Release(text_font_);
    own_text_font_ = false;
    text_font_ = screen_font;
  }
  // The title a document started by LPRINT takes (the frame window's).
  void set_frame_title(std::string title) { frame_title_ = std::move(title); }

  // `_Print` on a tool: mode 1, its style flags (-64 for none) and placement codes; the pending LPRINT line first.
  void BeginToolPrint(int style_flags, const std::array<std::int16_t, 4>& codes);
  // The frame's Print command: mode 2.
  void BeginMenuPrint();

  // Starts (or continues) the job for a printout of the window titled `title`; null when nothing is to be
  // printed (an error was raised, or the user declined a fresh document).
  PrintJob* StartJob(std::string_view title);
  // Ends one printout: a one-shot job ends its document, an open printer document stays open.
  void EndJob();
  // LFLUSH: ends the printer document (nothing when none is open).
  bool EndDocument();
  // Leaving the environment: Yes ends the document, No discards it, Cancel keeps running.
  YesNoCancel QueryEndPrinting();

  // The rectangle of a printout on the page (printer pixels); width and height are the caller's for boards and
  // sheets, ignored for text.
  PixelRect PlacePrintout(PrintoutKind kind, int width, int height);
  // Before each line or row of height h: true to go on (on a new page when needed), false to stop.
  bool FitsOnPage(int h);
  int current_y() const { return job().current_y; }
  void set_current_y(int y) { job().current_y = y; }
  const PixelRect& printout() const { return job().printout; }
  int style_flags() const { return job().style_flags; }
  double scale_x() const { return job().scale_x; }
  double scale_y() const { return job().scale_y; }
  const PageGeometry& page() const { return job().page; }
  int margin() const { return job().margin; }
  bool printing() const { return printing_; }
  bool document_open() const { return document_.printer != nullptr; }
  bool cancelled() const { return job().cancelled; }
  PrintJob* current() const { return job().printer.get(); }

  // The LPRINT line buffer: text collected until a CR prints the line; a form feed breaks the page.
  SinkStatus PrinterText(std::string_view text);
  // The end of an LPRINT statement: the job is left open.
  bool EndLprintStatement();
  // One LPRINT line (a line of a lone form feed ends the page).
  bool PrintTextLine(std::string_view line);
  // Program windows and Logs: every line in the window's font, with its tab setting (quarters of an average
  // character; 0 for none).
  bool PrintWindowText(std::string_view title, const std::vector<std::string>& lines, FontHandle screen_font,
                       int tab_units);

 private:
  struct Job {
    std::unique_ptr<PrintJob> printer;
    std::string title;
    bool cancelled = false;
    bool refused = false;
    int style_flags = -64;
    std::array<std::int16_t, 4> codes{-64, -64, -64, -64};
    int current_y = -1;
    int page_number = 0;
    int page_count = -1;
    bool one_shot = false;
    double scale_x = 1;
    double scale_y = 1;
    PageGeometry page;
    FontHandle header_font = kNoFont;
    bool header_owned = false;
    int line_height = 0;
    int ascent = 0;
    int margin = 0;
    PixelRect printout;
    bool height_given = false;
  };
  Job& job() { return mode_ == PrintMode::MenuPrint ? oneshot_ : document_; }
  const Job& job() const { return mode_ == PrintMode::MenuPrint ? oneshot_ : document_; }
  bool OpenJob(Job& j, std::string_view title);
  bool StartPage(Job& j, bool new_page);
  void Decorate(Job& j);
  void CloseJob(Job& j, bool complete);
  bool Failed(Job& j, MessageCode code);
  bool PrintLine(Job& j, std::string_view line, FontHandle printer_font, int line_height, int tab_width);
  void FlushPendingLine();
  void ShowMonitor();

  FontService& fonts_;
  Diagnostics& diagnostics_;
  MessageBoxes& boxes_;
  StopPoll& poll_;
  Printers* printers_ = nullptr;
  PrintMonitor* monitor_ = nullptr;
  bool shown_ = false;  // the monitor shows a job
  FontHandle text_font_ = kNoFont;
  bool own_text_font_ = false;
  std::string frame_title_ = "Tessarin";
  PrintMode mode_ = PrintMode::None;
  PrintMode document_mode_ = PrintMode::None;
  Job document_;
  Job oneshot_;
  bool printing_ = false;
  std::string pending_line_;
  bool pending_ = false;
};

}  // namespace tessarin
