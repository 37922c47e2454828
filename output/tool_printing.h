// Printing of tools through the print engine: Logs as text, Sheets and Boards as grids drawn with printer fonts
// (over several pages when they are long), Charts through the chart renderer at the printer's scale.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "boards.h"
#include "charts.h"
#include "logs.h"
#include "print_engine.h"
#include "sheets.h"
#include "tool_registry.h"

namespace tessarin {

class ToolPrinting {
 public:
  ToolPrinting(PrintEngine& engine, FontService& fonts, Diagnostics& diagnostics, ToolWindows& windows,
               Sheets& sheets)
      : engine_(engine), fonts_(fonts), diagnostics_(diagnostics), windows_(windows), sheets_(sheets) {}

  // `_Print` on a tool, a printout in the program's printer document.
  bool PrintTool(ToolRecord& tool, int style_flags, const std::array<std::int16_t, 4>& codes);
  // The frame's Print command on the active tool: a one-shot job of its own.
  bool MenuPrint(ToolRecord& tool);
  // The text of a program window (its editor holds it), in the system's code page.
  using WindowText = std::function<std::string(const ToolRecord& window)>;
  void set_window_text(WindowText text) { window_text_ = std::move(text); }

  bool PrintSheet(const std::string& title, const SheetModel& sheet);
  bool PrintBoard(const std::string& title, BoardModel& board);
  bool PrintChart(const std::string& title, ChartModel& chart, const ChartFonts& fonts);

 private:
  bool Print(ToolRecord& tool);
  // Draws a printout titled so when printing could start (in the program's document or a job of its own), then ends
  // it; true when nothing was raised.
  template <class Draw>
  bool InJob(const std::string& title, Draw draw);

  PrintEngine& engine_;
  FontService& fonts_;
  Diagnostics& diagnostics_;
  ToolWindows& windows_;
  Sheets& sheets_;
  WindowText window_text_;
};

}  // namespace tessarin
