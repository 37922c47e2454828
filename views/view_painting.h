// Drawing Sheets and Boards through the painter: the whole client area of a sheet (headers, the four body panes,
// split boxes, the selection and the typed text) and the body of a board (cells, grid lines and the selected family
// line). The same calls draw on screen and into images; tests record them.
#pragma once

#include "board_model.h"
#include "painter.h"
#include "sheet_model.h"

namespace tessarin {

// Draws the parts of the sheet that `update` touches (the whole client area when it is empty).
void PaintSheet(const SheetModel& sheet, Painter& painter, PixelRect update = {});
// Draws the board's cells that `update` touches, then inverts the selected family line.
void PaintBoard(BoardModel& board, Painter& painter, PixelRect update = {});

}  // namespace tessarin
