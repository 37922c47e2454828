// Printing of tools.
#include "tool_printing.h"

#include <algorithm>
#include <cmath>

#include "chart_renderer.h"

namespace tessarin {

namespace {

// Prints the contents of a tool through the print engine. The two entry points put the engine into
// its mode and then share one dispatch on the tool's kind. Log and program text is handed to the
// engine as lines, while sheets, boards and charts have drawing routines that run inside a common
// wrapper, which starts the job, draws if it got one, and ends it. Each drawing routine makes its
// printer fonts first, because its measurements depend on them, then has the engine place the
// printout, draws, and leaves the engine's current y just below what it drew.
int Rounded(double s) { return static_cast<int>(s + 0.5); }

// Printer fonts made for a printout and deleted after it.
class PrinterFonts {
 public:
  PrinterFonts(FontService& fonts, FontDevice& printer, double scale_y) : fonts_(fonts), printer_(printer), scale_y_(scale_y) {}
  ~PrinterFonts() {
    for (const FontService::PrinterFont& f : made_) {
      // Only fonts marked as owned are deleted; the others were not made for this printout.
      if (f.owned) printer_.DeleteFont(f.font);
    }
  }
  FontHandle Make(FontHandle screen_font) {
    made_.push_back(fonts_.MakePrinterFont(printer_, screen_font, scale_y_, false));
    return made_.back().font;
  }

 private:
  FontService& fonts_;
  // Used again in the destructor, so the device must outlive this object. The drawing routines
  // keep it as a local for that reason.
  FontDevice& printer_;
  double scale_y_;
  std::vector<FontService::PrinterFont> made_;
};

int LineHeightOf(FontDevice& device, FontHandle font) {
  TextMetrics m;
  device.Metrics(font, &m);
  return PrintLineHeight(m);
}

std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The test allows start to equal the size, so a text ending in a newline gets one more pass,
  // which finds an empty rest and adds nothing. "a\r\n\nb" gives "a", "" and "b"; "a\n" gives just
  // "a".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (end == std::string_view::npos) {
      if (!line.empty()) lines.push_back(std::move(line));
      break;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool ToolPrinting::PrintTool(ToolRecord& tool, int style_flags, const std::array<std::int16_t, 4>& codes) {
  // Comes before Print because the sheet and board routines take the style flags from the engine,
  // not as arguments.
  engine_.BeginToolPrint(style_flags, codes);
  return Print(tool);
}

bool ToolPrinting::MenuPrint(ToolRecord& tool) {
  engine_.BeginMenuPrint();
  return Print(tool);
}

bool ToolPrinting::Print(ToolRecord& tool) {
  const std::string title = windows_.Title(tool.window);
  switch (tool.kind) {
    case ToolKind::Log:
    case ToolKind::Program: {
      std::string text;
      // Without a callback for window text, a program window falls back to the text the Logs hold
      // for it.
      if (tool.kind == ToolKind::Program && window_text_) {
        text = window_text_(tool);
      } else {
        text = std::string(Logs::TextOf(tool));
      }
      return engine_.PrintWindowText(title, LinesOf(text), kNoFont, tool.kind_word_b > 0 ? tool.kind_word_b : 16);
    }
    case ToolKind::Sheet:
      if (SheetModel* sheet = Sheets::ModelOf(&tool)) return PrintSheet(title, *sheet);
      break;
    case ToolKind::Board:
      if (BoardModel* board = Boards::ModelOf(&tool)) return PrintBoard(title, *board);
      break;
    case ToolKind::Chart:
      if (auto* state = dynamic_cast<ChartState*>(tool.state.get())) {
        return PrintChart(title, *state->model, state->model->fonts());
      }
      break;
    default:
      break;
  }
  // Reached by other kinds and by a sheet, board or chart whose model is not found. InJob has not
  // run on these paths, so the job is ended here before the message is raised.
  engine_.EndJob();
  return diagnostics_.Raise(0, std::string("Printing is not available in this version."));
}

template <class Draw>
bool ToolPrinting::InJob(const std::string& title, Draw draw) {
  // The printer's fonts and the printout go before the job ends.
  if (PrintJob* job = engine_.StartJob(title)) draw(job);
  // Runs even when no job could be started. The result then depends on whether an error is
  // pending, not on whether anything was drawn.
  engine_.EndJob();
  return !diagnostics_.ErrorPending();
}

bool ToolPrinting::PrintSheet(const std::string& title, const SheetModel& sheet) {
  return InJob(title, [&](PrintJob* job) {
    Painter& p = job->painter();
    const double sx = engine_.scale_x(), sy = engine_.scale_y();
    const int flags = engine_.style_flags();
    PrinterFonts fonts(fonts_, job->fonts(), sy);
    const FontHandle cell_font = fonts.Make(sheets_.cell_font());
    const FontHandle header_font = fonts.Make(sheets_.header_font());
    // The taller of the two fonts sets the height, so headings and cells share one row height.
    const int h = std::max(LineHeightOf(job->fonts(), cell_font), LineHeightOf(job->fonts(), header_font));
    // The margins are one screen pixel at the printer's scale: a scale of 3.125 gives 3.
    const int mx = Rounded(sx), my = Rounded(sy);
    const int row_h = h + 2 * my;
    const int columns = sheet.column_count();
    std::vector<int> text_w(static_cast<std::size_t>(columns)), col_w(static_cast<std::size_t>(columns));
    int total = 0;
    for (int c = 0; c < columns; ++c) {
      // text_w is the room for the text alone, and col_w adds a margin on both sides. Drawing
      // needs both: one to clip the text, the other to step to the next column.
      text_w[static_cast<std::size_t>(c)] = sheet.PrintColumnWidth(c, sx);
      col_w[static_cast<std::size_t>(c)] = text_w[static_cast<std::size_t>(c)] + 2 * mx;
      total += col_w[static_cast<std::size_t>(c)];
    }
    p.SetFont(header_font);
    // Room for six digits of row number in the header font, which must be selected before
    // measuring. A width of 0 stands for no row headers, and draw_row tests for that.
    const int header_w = (flags & print_flag::kNoRowHeaders) ? 0 : p.MeasureText("000000").width + 2 * mx;
    // The extra pixel holds the vertical line that closes the last column.
    const int width = header_w + total + 1;
    const PixelRect area = engine_.PlacePrintout(PrintoutKind::Sheet, width, 0);
    const int left = area.left;
    const int right = left + width - 1;
    const bool hlines = !(flags & print_flag::kNoHLines), vlines = !(flags & print_flag::kNoVLines);
    bool any_family = false;
    // Row -2 asks for a column's family text, as -1 asks for its name. One column with a family is
    // enough to give every part of the printout a families line.
    for (int c = 0; c < columns; ++c) any_family |= !sheet.PrintCellText(c, -2).text.empty();

    auto draw_row = [&](int y, int row, bool names) {
      // The line of names starts after the row headers, so the corner above them stays blank.
      const int from = names ? left + header_w : left;
      p.Fill({from, y, right, y + row_h - 1}, colour::kWhite);
      if (hlines) p.Line({from, y}, {right, y}, colour::kBlack);
      if (!names && header_w > 0) {
        if (vlines) p.Line({left, y}, {left, y + row_h - 1}, colour::kBlack);
        p.SetFont(header_font);
        p.Text({left + mx, y + my, left + header_w - mx - 1, y + my + h - 1}, std::to_string(row + 1),
               text_flag::kCentre | text_flag::kVerticalCentre | text_flag::kClip, colour::kBlack);
      }
      int x = left + header_w;
      if (vlines) p.Line({x, y}, {x, y + row_h - 1}, colour::kBlack);
      // Selected again for each row, because drawing the row number left the header font in place.
      p.SetFont(names ? header_font : cell_font);
      for (int c = 0; c < columns; ++c) {
        const SheetCellText cell = sheet.PrintCellText(c, names ? -1 : row);
        const unsigned align = cell.numeric && !names ? text_flag::kRight : text_flag::kLeft;
        // With x = 100, a margin of 3 and a text width of 50, the text fills 103 to 152 and the
        // next column starts at 156.
        p.Text({x + mx, y + my, x + mx + text_w[static_cast<std::size_t>(c)] - 1, y + my + h - 1}, cell.text,
               align | text_flag::kVerticalCentre | text_flag::kClip, colour::kBlack);
        x += col_w[static_cast<std::size_t>(c)];
        if (vlines) p.Line({x, y}, {x, y + row_h - 1}, colour::kBlack);
      }
    };
    auto draw_families = [&](int y) {
      int x = left + header_w;
      int c = 0;
      p.SetFont(header_font);
      while (c < columns) {
        const std::string t = sheet.PrintCellText(c, -2).text;
        if (t.empty()) {
          x += col_w[static_cast<std::size_t>(c)];
          ++c;
          continue;
        }
        // The family's name spans its columns: each one after the first says the title continues.
        const int span_left = x;
        std::string name = t;
        // A text of the single byte 1 means that the name comes from a later column. Columns 30,
        // 40 and 50 wide holding marker, marker and "Sales" give one box 120 wide with "Sales"
        // centred in it. The column is counted into x before the test, so the one that ends the
        // span is included.
        for (;;) {
          x += col_w[static_cast<std::size_t>(c)];
          ++c;
          if (name != "\x01") break;
          // A marker in the last column has no name after it, so its box is drawn empty.
          if (c >= columns) {
            name.clear();
            break;
          }
          name = sheet.PrintCellText(c, -2).text;
        }
        p.Fill({span_left, y, x, y + row_h - 1}, colour::kWhite);
        p.Text({span_left + mx, y + my, x - mx, y + my + h - 1}, name,
               text_flag::kCentre | text_flag::kVerticalCentre | text_flag::kClip, colour::kBlack);
        if (hlines) p.Line({span_left, y}, {x, y}, colour::kBlack);
        if (vlines) {
          p.Line({span_left, y}, {span_left, y + row_h - 1}, colour::kBlack);
          p.Line({x, y}, {x, y + row_h - 1}, colour::kBlack);
        }
      }
    };

    int row = 0;
    const int rows = sheet.row_count();
    // Each pass draws one part of the sheet. It asks for the height of four rows, enough for both
    // heading lines and two rows of cells.
    while (engine_.FitsOnPage(4 * row_h)) {
      int y = engine_.current_y();
      if (!(flags & print_flag::kNoColHeaders)) {
        if (any_family) {
          draw_families(y);
          y += row_h;
        }
        draw_row(y, -1, true);
        y += row_h;
      }
      // Asked for in each pass, since the sheet was placed with a height of 0 and the bottom limit
      // has to come from the engine.
      const PixelRect out = engine_.printout();
      // Only whole rows are drawn. With rows 46 high and a bottom of 950, a row at 900 fits and
      // the next, at 946, waits for another part; row keeps its value between parts.
      while (row < rows && y + row_h <= out.bottom) {
        draw_row(y, row, false);
        y += row_h;
        ++row;
      }
      p.Line({left, y}, {right, y}, colour::kBlack);
      engine_.set_current_y(y + 1);
      // Leaves before the -1 below, so the last part keeps its y for whatever is printed next. A
      // sheet without rows stops here after its headings.
      if (row >= rows) break;
      engine_.set_current_y(-1);
    }
  });
}

bool ToolPrinting::PrintBoard(const std::string& title, BoardModel& board) {
  return InJob(title, [&](PrintJob* job) {
    Painter& p = job->painter();
    const double sx = engine_.scale_x(), sy = engine_.scale_y();
    const int flags = engine_.style_flags();
    PrinterFonts fonts(fonts_, job->fonts(), sy);
    const FontHandle normal = fonts.Make(board.metrics().normal_font);
    const FontHandle bold = fonts.Make(board.metrics().bold_font);
    const int h = std::max(LineHeightOf(job->fonts(), normal), LineHeightOf(job->fonts(), bold));
    const int mx = Rounded(sx), my = Rounded(sy);
    const int row_h = h + 2 * my;
    int text_w = 0;
    for (FontHandle f : {normal, bold}) {
      p.SetFont(f);
      // All cells get one width, taken from the wider of two sample texts in either font, not from
      // the board's contents.
      text_w = std::max({text_w, p.MeasureText("1000.0000").width, p.MeasureText("Sample Text").width});
    }
    const int col_w = text_w + 2 * mx;
    const int rows = board.rows(), columns = board.columns();
    // The extra pixel each way is for the closing lines: 4 columns of 60 need 241.
    const PixelRect r = engine_.PlacePrintout(PrintoutKind::Board, columns * col_w + 1, rows * row_h + 1);
    const bool hlines = !(flags & print_flag::kNoHLines), vlines = !(flags & print_flag::kNoVLines);
    p.Fill(r, colour::kWhite);
    for (int row = 0; row < rows; ++row) {
      if (engine_.cancelled()) break;
      const int y = r.top + row * row_h;
      // Cells draw only their right and bottom lines, so the top and left edges of the board are
      // drawn separately.
      if (row == 0 && hlines) p.Line({r.left, y}, {r.left + columns * col_w, y}, colour::kBlack);
      if (vlines) p.Line({r.left, y}, {r.left, y + row_h}, colour::kBlack);
      int x = r.left;
      for (int column = 0; column < columns; ++column) {
        const BoardCell cell = board.Cell(row, column);
        p.SetFont(cell.bold ? bold : normal);
        const int wide = p.MeasureText(cell.text).width;
        unsigned align = cell.alignment == 1 ? text_flag::kCentre : cell.alignment == 2 ? text_flag::kRight : text_flag::kLeft;
        // Text too wide for its cell is set to the left, so that clipping cuts its end and the
        // beginning stays readable.
        if (wide > text_w) align = text_flag::kLeft;
        p.Text({x + mx, y + my, x + mx + text_w - 1, y + my + h - 1}, cell.text,
               align | text_flag::kVerticalCentre | text_flag::kClip, cell.negative ? colour::kRed : colour::kBlack);
        if (vlines) {
          // A strong line, or one with no lines crossing it, runs past the cell to join its
          // neighbours; others stop short of the crossings. For a second row at y = 100 and 40
          // high, that is 99 to 141 against 101 to 139. The first row starts at y itself, so as
          // not to stick out above the board.
          const bool full = cell.strong_right || !hlines;
          p.Line({x + col_w, full ? y - 1 + (row == 0 ? 1 : 0) : y + 1}, {x + col_w, full ? y + row_h + 1 : y + row_h - 1},
                 cell.strong_right ? colour::kBlack : colour::kGray);
        }
        if (hlines) {
          const bool full = cell.strong_bottom || !vlines;
          p.Line({full ? x - 1 + (column == 0 ? 1 : 0) : x + 1, y + row_h}, {full ? x + col_w + 1 : x + col_w - 1, y + row_h},
                 cell.strong_bottom ? colour::kBlack : colour::kGray);
        }
        x += col_w;
      }
    }
    engine_.set_current_y(r.bottom + 1);
  });
}

bool ToolPrinting::PrintChart(const std::string& title, ChartModel& chart, const ChartFonts& screen_fonts) {
  return InJob(title, [&](PrintJob* job) {
    const double sx = engine_.scale_x(), sy = engine_.scale_y();
    // Kept by value, because the layout is changed below and this size is needed to restore it.
    const PixelRect screen = chart.layout().client;
    PrinterFonts fonts(fonts_, job->fonts(), sy);
    ChartFonts printer_fonts;
    printer_fonts.axis = fonts.Make(screen_fonts.axis);
    printer_fonts.key = fonts.Make(screen_fonts.key);
    printer_fonts.title = fonts.Make(screen_fonts.title);
    const int width = std::max(1, Rounded(screen.width() * sx));
    const int height = std::max(1, Rounded(screen.height() * sy));
    const PixelRect area = engine_.PlacePrintout(PrintoutKind::Bitmap, width, height);
    // The chart holds printer fonts from here on, so it must be back on its screen fonts before
    // this function returns and deletes them.
    chart.UseDevice(job->fonts(), printer_fonts, sx, sy, true);
    // Uses the size of the area the engine gave, which need not be the one asked for.
    chart.Resize(area.width(), area.height());
    ChartPaintOptions options;
    options.monochrome = !engine_.page().colour;
    options.offset_x = area.left;
    options.offset_y = area.top;
    PaintChart(chart, job->painter(), options);
    engine_.set_current_y(area.bottom + 1);
    // Back to the screen: its metrics, constants and layout.
    chart.RestoreScreen();
    chart.Resize(screen.width(), screen.height());
  });
}

}  // namespace tessarin
