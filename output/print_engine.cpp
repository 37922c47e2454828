// The print engine.
#include "print_engine.h"

#include <algorithm>
#include <cmath>

#include "message_table.h"
#include "tool_registry.h"

namespace tessarin {

namespace {

// Longest line PrinterText collects. Further characters are dropped until a CR or form feed ends
// the line.
constexpr std::size_t kLineBufferSize = 512;
constexpr std::size_t kWindowLineLimit = 255;
constexpr std::size_t kDocumentNameLimit = 32;
constexpr std::size_t kApplicationNameLimit = 16;
constexpr std::size_t kTitleLimit = 128;
constexpr const char* kTextFont = "Helv-8";  // the editor font setting's default

// Replaces only the first %s of the message; a message without one comes back unchanged and the
// argument is ignored.
std::string MessageText(MessageCode code, std::string_view argument = {}) {
  std::string format(MessageSlotText(code - kFirstMessageCode));
  const std::size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, argument);
  return format;
}

bool IsPlacement(std::int16_t code) {
  return code == placement::kLeft || code == placement::kRight || code == placement::kTop ||
         code == placement::kBottom || code == placement::kCenter;
}

}  // namespace

// A font with internal leading gets one extra unit between lines, any other a sixth of its height:
// height 13 with leading 3 gives 14, height 12 without leading gives 12 + 2 = 14.
int PrintLineHeight(const TextMetrics& m) {
  return m.height + (m.internal_leading > 0 ? 1 : m.height / 6);
}

PrintEngine::PrintEngine(FontService& fonts, Diagnostics& diagnostics, MessageBoxes& boxes, StopPoll& poll)
    : fonts_(fonts), diagnostics_(diagnostics), boxes_(boxes), poll_(poll) {}

// A document still open here is aborted, not finished; only EndDocument completes it. The text
// font is released only if OpenJob made it.
PrintEngine::~PrintEngine() {
  CloseJob(oneshot_, false);
  CloseJob(document_, false);
  if (own_text_font_) fonts_.table().Release(text_font_);
}

// The codes are stored after the flush because PrintTextLine overwrites document_.codes with
// defaults. The mode is set first because FlushPendingLine puts back the mode it found, so
// ToolPrint survives the flush.
void PrintEngine::BeginToolPrint(int style_flags, const std::array<std::int16_t, 4>& codes) {
  mode_ = PrintMode::ToolPrint;
  FlushPendingLine();
  document_.style_flags = style_flags;
  document_.codes = codes;
}

// The saved mode is put back by EndJob or EndDocument, so a menu printout can come between the
// printouts of an open document.
void PrintEngine::BeginMenuPrint() {
  document_mode_ = mode_;
  mode_ = PrintMode::MenuPrint;
}

// Once a job is cancelled, StartPage and FitsOnPage refuse it, and CloseJob aborts it even when
// asked to complete it.
bool PrintEngine::Failed(Job& j, MessageCode code) {
  j.cancelled = true;
  return diagnostics_.Raise(code);
}

// Opens the job for the current mode, or continues the open document. Null means nothing may be
// printed, which is not always an error: the user may have declined to restart a cancelled
// document.
PrintJob* PrintEngine::StartJob(std::string_view title) {
  Job& j = job();
  if (mode_ != PrintMode::MenuPrint && document_.printer != nullptr) {
    if (!document_.cancelled) {
      printing_ = true;
      if (mode_ != PrintMode::Lprint) ShowMonitor();
      // With false, a new page begins only if the last one was marked as ended (current_y is -1);
      // otherwise output goes on below what is already there.
      if (!StartPage(document_, false)) return nullptr;
      return document_.printer.get();
    }
    // A No is remembered, so later output to the cancelled document is dropped without asking
    // again for each line.
    if (document_.refused) return nullptr;
    const std::string question = MessageText(msg::CurrentDocumentSCancelledDoYou, document_.title);
    if (!boxes_.AskYesNo(false, question)) {
      document_.refused = true;
      return nullptr;
    }
    CloseJob(document_, false);
  }
  // OpenJob blanks the whole Job, so flags and codes set beforehand have to be carried across it.
  const int flags = j.style_flags;
  const std::array<std::int16_t, 4> codes = j.codes;
  if (!OpenJob(j, title)) return nullptr;
  j.style_flags = flags == placement::kDefault ? 0 : flags;
  j.codes = codes;
  j.one_shot = mode_ == PrintMode::MenuPrint;
  printing_ = true;
  // The page is started before the monitor is shown, so that the monitor's first text already says
  // page 1 rather than 0.
  if (!StartPage(j, true)) return nullptr;
  if (mode_ != PrintMode::Lprint) ShowMonitor();
  return j.printer.get();
}

bool PrintEngine::OpenJob(Job& j, std::string_view title) {
  if (printers_ == nullptr) {
    diagnostics_.Raise(msg::UnablePrintCheckControlPanelCorrect);
    return false;
  }
  j = Job{};
  j.title = std::string(title.substr(0, kTitleLimit));
  // The prefix and its hyphen take 9 of the 32 characters, so at most 23 characters of the title
  // remain in the document name.
  std::string name = std::string(std::string_view("Tessarin").substr(0, kApplicationNameLimit)) + "-" + j.title;
  if (name.size() > kDocumentNameLimit) name.resize(kDocumentNameLimit);
  j.printer = printers_->Start(name, j.title);
  if (j.printer == nullptr) {
    // The failure is recognised by comparing message texts, so the printer side must report
    // exactly this message for it to be told apart from the general one.
    const std::string why = printers_->last_error();
    diagnostics_.Raise(why == MessageText(msg::UnableStartPrintJob) ? msg::UnableStartPrintJob
                                                                   : msg::UnablePrintCheckControlPanelCorrect);
    return false;
  }
  j.page = j.printer->geometry();
  // The scales turn screen pixels into printer dots: 600 dpi against a 96 dpi screen gives 6.25.
  // The lower bound of 1 prevents a division by zero.
  const int screen_x = std::max(1, fonts_.screen().HorizontalResolution());
  const int screen_y = std::max(1, fonts_.screen().VerticalResolution());
  j.scale_x = static_cast<double>(j.page.dpi_x) / screen_x;
  j.scale_y = static_cast<double>(j.page.dpi_y) / screen_y;
  if (text_font_ == kNoFont) {
    // The default Print Log's font.
    text_font_ = fonts_.MakeFontFromText(kTextFont);
    own_text_font_ = text_font_ != kNoFont;
  }
  FontHandle screen_font = text_font_;
  if (screen_font == kNoFont) screen_font = fonts_.screen().StockFont();
  const FontService::PrinterFont header = fonts_.MakePrinterFont(j.printer->fonts(), screen_font, j.scale_y, false);
  j.header_font = header.font;
  j.header_owned = header.owned;
  TextMetrics m;
  j.printer->fonts().Metrics(j.header_font, &m);
  j.line_height = PrintLineHeight(m);
  j.ascent = m.ascent;
  // The footer occupies one line height plus the ascent at the bottom of the page, so the margin
  // is at least that plus half a line. With line height 100 and ascent 80 it is 150 + 80 = 230,
  // unless half an inch is more, as at 600 dpi (300).
  j.margin = std::max((3 * j.line_height + 1) / 2 + j.ascent, j.page.dpi_y / 2);
  j.page_number = 0;
  j.current_y = 0;
  return true;
}

// Starts a page if new_page is set or the last page was marked as ended with current_y -1. NewPage
// is called only from the second page on.
bool PrintEngine::StartPage(Job& j, bool new_page) {
  if (j.printer == nullptr || j.cancelled) return false;
  if (!new_page && j.current_y != -1) return true;
  if (j.page_number > 0 && !j.printer->NewPage()) return Failed(j, msg::UnablePrint);
  ++j.page_number;
  j.current_y = 0;
  if (shown_) monitor_->JobShown(j.title, PageText());
  Decorate(j);
  return true;
}

std::string PrintEngine::PageText() const {
  const Job& j = job();
  if (j.one_shot && j.page_count > 0) return std::to_string(j.page_number) + " of " + std::to_string(j.page_count);
  return std::to_string(j.page_number);
}

void PrintEngine::ShowMonitor() {
  // shown_ is set only past this test, which is why code that finds shown_ true uses monitor_
  // without checking it for null.
  if (monitor_ == nullptr) return;
  shown_ = true;
  monitor_->JobShown(job().title, PageText());
}

void PrintEngine::Decorate(Job& j) {
  Painter& p = j.printer->painter();
  p.SetFont(j.header_font);
  if (!(j.style_flags & print_flag::kNoHeader)) {
    p.Text({0, 0, j.page.width - 1, j.line_height - 1}, j.title, text_flag::kCentre, colour::kBlack);
  }
  // A one-shot printout has no footer on its first page; numbering becomes visible from page 2.
  if (!(j.style_flags & print_flag::kNoFooter) && !(j.one_shot && j.page_number == 1)) {
    const int bottom = j.page.height - j.ascent;
    p.Text({0, bottom - j.line_height, j.page.width - 1, bottom - 1}, "Page " + std::to_string(j.page_number),
           text_flag::kCentre, colour::kBlack);
  }
}

// Ends the job and blanks the Job for reuse. The header font belongs to the printer's font
// service, so it is deleted while the printer still exists.
void PrintEngine::CloseJob(Job& j, bool complete) {
  if (j.printer == nullptr) return;
  if (j.header_owned) j.printer->fonts().DeleteFont(j.header_font);
  if (complete && !j.cancelled) {
    if (!j.printer->Finish()) {
      // The Job is blanked before the error is raised, so whatever the error leads to finds no
      // half-closed job.
      j.printer.reset();
      j = Job{};
      diagnostics_.Raise(msg::UnablePrint);
      return;
    }
  } else {
    // A job that FitsOnPage has already aborted gets here as well, so Abort can be called twice on
    // the same printer.
    j.printer->Abort();
  }
  j.printer.reset();
  const bool refused = j.refused;
  j = Job{};
  j.refused = refused && !complete;
}

// Ends one printout. Only a menu printout closes its job here; a document stays open so that later
// printouts can join it, until EndDocument.
void PrintEngine::EndJob() {
  printing_ = false;
  if (shown_) {
    shown_ = false;
    monitor_->JobHidden();
  }
  if (mode_ == PrintMode::MenuPrint) {
    CloseJob(oneshot_, true);
    mode_ = document_mode_;
  }
}

bool PrintEngine::EndDocument() {
  if (mode_ == PrintMode::MenuPrint) mode_ = document_mode_;
  // The pending line must go out before the document is closed; if no document is open, printing
  // that line opens one, which is then finished below.
  FlushPendingLine();
  if (document_.printer != nullptr) {
    if (document_.current_y > 0 || document_.page_number > 0) {
      // The last page is ejected by finishing the document.
    }
    CloseJob(document_, true);
  }
  document_ = Job{};
  mode_ = PrintMode::None;
  printing_ = false;
  if (shown_) {
    shown_ = false;
    monitor_->JobHidden();
  }
  return !diagnostics_.ErrorPending();
}

// With no live document the answer is Yes without a question. Otherwise Yes finishes the document,
// No discards it, and any other answer leaves it open for the caller to act on.
YesNoCancel PrintEngine::QueryEndPrinting() {
  if (document_.printer == nullptr || document_.cancelled) return YesNoCancel::Yes;
  FlushPendingLine();
  const YesNoCancel answer = boxes_.AskYesNoCancel(0, MessageText(msg::LFLUSHBeforeExiting));
  if (answer == YesNoCancel::Yes) EndDocument();
  if (answer == YesNoCancel::No) CloseJob(document_, false);
  return answer;
}

// Turns the four codes (left, top, width, height) into a rectangle in printer dots and moves
// current_y to its top. Codes left at default are filled in according to the kind of printout.
PixelRect PrintEngine::PlacePrintout(PrintoutKind kind, int width, int height) {
  Job& j = job();
  if (j.current_y == -1) StartPage(j, true);
  std::array<std::int16_t, 4> c = j.codes;
  const auto scaled = [](std::int16_t code, double s) -> std::int16_t {
    // Negative values are codes, not measures, and pass unscaled. Others are rounded and capped to
    // fit 16 bits: 10 at scale 6.25 gives 62.5 + 0.5 = 63.
    if (code < 0) return code;
    return static_cast<std::int16_t>(std::min(32767.0, code * s + 0.5));
  };
  c[0] = scaled(c[0], j.scale_x);
  c[2] = scaled(c[2], j.scale_x);
  c[1] = scaled(c[1], j.scale_y);
  c[3] = scaled(c[3], j.scale_y);
  // Both questions must be answered before the defaults below replace the codes.
  const bool top_given = c[1] != placement::kDefault;
  j.height_given = c[3] != placement::kDefault;
  if (c[0] == placement::kDefault) c[0] = kind == PrintoutKind::Text ? placement::kLeft : placement::kCenter;
  if (c[1] == placement::kDefault) c[1] = placement::kTop;
  int w = width, h = height;
  if (kind == PrintoutKind::Text) {
    if (c[2] == placement::kDefault) c[2] = -1000;
    if (c[3] == placement::kDefault) c[3] = -1000;
  }
  if (kind == PrintoutKind::Sheet && c[3] == placement::kDefault) c[3] = -1000;
  // The area: half an inch at the sides, the margin above and below, for placement codes.
  int area_left = 0, area_top = 0, area_w = j.page.width, area_h = j.page.height;
  if (IsPlacement(c[0])) {
    area_left = j.page.dpi_x / 2;
    area_w = std::max(0, j.page.width - j.page.dpi_x);
  }
  if (IsPlacement(c[1])) {
    area_top = j.margin;
    area_h = std::max(0, j.page.height - 2 * j.margin);
  }
  int x = 0, y = 0;
  DecodeCoordinate(area_w, c[0], c[2], &x, &w);
  DecodeCoordinate(area_h, c[1], c[3], &y, &h);
  x += area_left;
  y += area_top;
  // Without a given top, a printout continues where the previous one stopped, so successive
  // printouts stack down the page.
  if (!top_given && j.current_y > j.margin) y = j.current_y;
  // Pictures are not split. With page height 3300 and margin 150, one of height 500 at y 2800
  // would pass 3150 and moves to a new page. One already at the top margin stays, since a new page
  // would give it no more room.
  if ((kind == PrintoutKind::Bitmap || kind == PrintoutKind::Board) && y + h > j.page.height - j.margin &&
      y > j.margin) {
    StartPage(j, true);
    y = j.margin;
  }
  PixelRect r{x, y, x + w - 1, y + h - 1};
  if ((kind == PrintoutKind::Text || kind == PrintoutKind::Sheet) && !j.height_given) {
    r.bottom = j.page.height - j.margin;
  }
  j.printout = r;
  j.current_y = y;
  return r;
}

// Makes room for h more dots, turning the page if needed. False means the caller must stop
// printing, either because the job is cancelled or because a given height is used up.
bool PrintEngine::FitsOnPage(int h) {
  Job& j = job();
  if (j.printer == nullptr || j.cancelled) return false;
  if (poll_.StopRequested()) {
    // A stop abandons the job: nothing half-printed is kept. The job itself goes when its printout ends.
    j.printer->Abort();
    j.cancelled = true;
    diagnostics_.ReportStop(true);
    return false;
  }
  // Unlike a stop of the run, this raises no error: the caller just gets false, and the next use
  // of a cancelled document asks whether to restart it.
  if (shown_ && monitor_->StopPressed()) {
    // Stop Printing: the job is cancelled and nothing of it is kept.
    j.printer->Abort();
    j.cancelled = true;
    return false;
  }
  if (j.current_y == -1) {
    if (!StartPage(j, true)) return false;
    j.current_y = j.margin;
    j.printout.top = j.margin;
  }
  if (j.current_y + h <= j.printout.bottom) return true;
  if (j.height_given) return false;
  if (!StartPage(j, true)) return false;
  // The area moves to the top of the new page and keeps at least its height. With page height 3300
  // and margin 150, an area from 2000 to 3150 becomes 150 to max(1300, 3150) = 3150.
  const int height = j.printout.bottom - j.printout.top;
  j.current_y = j.margin;
  j.printout.top = j.margin;
  j.printout.bottom = std::max(j.margin + height, j.page.height - j.margin);
  return true;
}

bool PrintEngine::PrintLine(Job& j, std::string_view line, FontHandle font, int line_height, int tab_width) {
  if (!FitsOnPage(line_height)) return false;
  Painter& p = j.printer->painter();
  // The font is set after FitsOnPage because a page turn there selects the header font. Setting it
  // earlier would print the line in the wrong font.
  p.SetFont(font);
  int x = j.printout.left;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view piece = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (!piece.empty()) {
      const TextExtent e = p.MeasureText(piece);
      p.Text({x, j.current_y, x + e.width - 1, j.current_y + line_height - 1}, piece, text_flag::kLeft,
             colour::kBlack);
      x += e.width;
    }
    if (tab == std::string_view::npos) break;
    // Tab stops count from the printout's left edge, and a tab always advances: with left 300 and
    // width 100, x 350 goes to 400 and x 400 goes to 500.
    if (tab_width > 0) x = j.printout.left + ((x - j.printout.left) / tab_width + 1) * tab_width;
    start = tab + 1;
  }
  j.current_y += line_height;
  return true;
}

// Prints one LPRINT line into the document, opening it if needed; a line holding only a form feed
// ends the page. True unless an error is pending, so text dropped after a refusal counts as
// success.
bool PrintEngine::PrintTextLine(std::string_view line) {
  if (mode_ != PrintMode::MenuPrint) mode_ = PrintMode::Lprint;
  const bool started = document_.printer == nullptr;
  if (started) {
    document_.style_flags = placement::kDefault;
    document_.codes = {placement::kDefault, placement::kDefault, placement::kDefault, placement::kDefault};
  }
  if (StartJob(frame_title_) == nullptr) return !diagnostics_.ErrorPending();
  Job& j = document_;
  bool ok = true;
  if (line == "\f") {
    // The page is only marked as ended, so a form feed after the last text adds no empty page. At
    // the top of a fresh page it does nothing.
    if (j.current_y > 0) j.current_y = -1;
  } else {
    j.codes = {placement::kDefault, placement::kDefault, placement::kDefault, placement::kDefault};
    FontHandle screen_font = text_font_ != kNoFont ? text_font_ : fonts_.screen().StockFont();
    const FontService::PrinterFont font = fonts_.MakePrinterFont(j.printer->fonts(), screen_font, j.scale_y, false);
    TextMetrics m;
    j.printer->fonts().Metrics(font.font, &m);
    const int lh = PrintLineHeight(m);
    const int tab_width = static_cast<int>(16 * m.average_char_width / 4);
    PlacePrintout(PrintoutKind::Text, 0, 0);
    ok = PrintLine(j, line, font.font, lh, tab_width);
    if (font.owned && j.printer != nullptr) j.printer->fonts().DeleteFont(font.font);
  }
  printing_ = false;
  (void)started;
  return ok || !diagnostics_.ErrorPending();
}

bool PrintEngine::PrintWindowText(std::string_view title, const std::vector<std::string>& lines, FontHandle screen_font,
                                  int tab_units) {
  if (mode_ == PrintMode::None) mode_ = PrintMode::MenuPrint;
  PrintJob* printer = StartJob(title);
  if (printer == nullptr) {
    // EndJob is needed on failure too: it hides the monitor and takes the mode back out of
    // MenuPrint.
    EndJob();
    return !diagnostics_.ErrorPending();
  }
  Job& j = job();
  if (screen_font == kNoFont) screen_font = text_font_ != kNoFont ? text_font_ : fonts_.screen().StockFont();
  const FontService::PrinterFont font = fonts_.MakePrinterFont(printer->fonts(), screen_font, j.scale_y, false);
  TextMetrics m;
  printer->fonts().Metrics(font.font, &m);
  const int lh = std::max(1, PrintLineHeight(m));
  int tab_width = 0;
  if (tab_units > 0) {
    const bool fixed = (m.pitch_and_family & 3) == 1;
    tab_width = fixed ? tab_units * m.average_char_width / 4
                      : static_cast<int>(tab_units * fonts_.screen().DialogBaseUnitHeight() / 2 / 4.0 * j.scale_x);
  }
  PlacePrintout(PrintoutKind::Text, 0, 0);
  if (!j.height_given && !lines.empty()) {
    // Used for the monitor's "2 of 3" text. Page height 3300, margin 150 and line height 50 give
    // 2999 / 50 + 1 = 60 lines a page, so 121 lines make 120 / 60 + 1 = 3 pages. A given height
    // never runs on to another page, so it gets no total.
    const int per_page = (j.page.height - 2 * j.margin - 1) / lh + 1;
    j.page_count = (static_cast<int>(lines.size()) - 1) / std::max(1, per_page) + 1;
    if (shown_) monitor_->JobShown(j.title, PageText());
  }
  for (const std::string& line : lines) {
    if (!PrintLine(j, std::string_view(line).substr(0, kWindowLineLimit), font.font, lh, tab_width)) break;
  }
  if (font.owned && j.printer != nullptr) j.printer->fonts().DeleteFont(font.font);
  EndJob();
  if (mode_ == PrintMode::ToolPrint) mode_ = PrintMode::None;
  return !diagnostics_.ErrorPending();
}

void PrintEngine::FlushPendingLine() {
  if (!pending_) return;
  const std::string line = std::move(pending_line_);
  pending_line_.clear();
  pending_ = false;
  // PrintTextLine switches to Lprint, so the caller's mode is kept here and put back afterwards.
  const PrintMode mode = mode_;
  PrintTextLine(line);
  if (mode != PrintMode::MenuPrint) mode_ = mode == PrintMode::None ? PrintMode::None : mode;
}

// Collects text across calls and prints a line at each CR, even an empty one, so blank lines take
// up space. An LF right after the CR is skipped.
SinkStatus PrintEngine::PrinterText(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\r') {
      const std::string line = std::move(pending_line_);
      pending_line_.clear();
      pending_ = false;
      PrintTextLine(line);
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else if (c == '\f') {
      // Pending text is printed before the page ends; with none pending, no blank line is added.
      if (pending_) {
        const std::string line = std::move(pending_line_);
        pending_line_.clear();
        pending_ = false;
        PrintTextLine(line);
      }
      PrintTextLine("\f");
    } else {
      if (pending_line_.size() < kLineBufferSize) pending_line_ += c;
      pending_ = true;
    }
    if (diagnostics_.ErrorPending()) return SinkStatus::Stopped;
  }
  return SinkStatus::Ok;
}

// Leaves the document open and an unfinished line pending, so the next LPRINT can continue both.
bool PrintEngine::EndLprintStatement() {
  if (mode_ == PrintMode::Lprint) mode_ = PrintMode::None;
  printing_ = false;
  return !diagnostics_.ErrorPending();
}

}  // namespace tessarin
