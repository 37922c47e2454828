// The Board model: families shown as a table, one line per family and one cell per member, laid out from a
// template family (MEMBER, FORMAT, TITLE, LAYOUT). It holds the template's texts, the families in the order added
// with their definition serials, the selected family line, and answers what each cell shows and where it lies.
// A family that vanishes leaves its line empty until the next update closes the gap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "font_device.h"
#include "formats.h"
#include "painter.h"
#include "tool_windows.h"
#include "value_store.h"

namespace tessarin {

inline constexpr int kBoardMaxFamilies = 32;

namespace board_layout {
inline constexpr int kFamilyColwise = 1;
inline constexpr int kNoFieldHeaders = 2;
inline constexpr int kNoFamilyHeaders = 4;
}  // namespace board_layout

struct BoardMetrics {
  FontHandle normal_font = kNoFont;
  FontHandle bold_font = kNoFont;
  int cell_width = 80;   // W
  int cell_height = 16;  // H
};

// The larger of "1000.0000" and "Sample Text" in the bold font plus 5, and the text's height plus 3.
BoardMetrics MeasureBoard(const FontDevice& device, FontHandle normal_font, FontHandle bold_font);

struct BoardCell {
  bool strong_right = false;
  bool strong_bottom = false;
  bool negative = false;
  int alignment = 2;  // 0 left, 1 centred, 2 right
  bool bold = false;
  std::string text;
};

class BoardModel {
 public:
  // Reads the template; null after raising the template's message.
  static std::unique_ptr<BoardModel> Create(ValueStore& store, const FormatLists& formats, Diagnostics& diagnostics,
                                            ValueId template_family, const BoardMetrics& metrics);

  const BoardMetrics& metrics() const { return metrics_; }
  bool rowwise() const { return rowwise_; }
  bool family_headers() const { return family_headers_; }
  int header_lines() const { return header_lines_; }
  int member_count() const { return static_cast<int>(members_.size()); }
  int family_count() const { return static_cast<int>(families_.size()); }
  int rows() const { return rowwise_ ? header_lines_ + family_count() : member_count(); }
  int columns() const { return rowwise_ ? member_count() : header_lines_ + family_count(); }
  int selected() const { return selected_; }
  // The family of a line, or kNoValue once it has vanished.
  ValueId family(int index) const;

  void set_repaint(std::function<void(const PixelRect&)> repaint) { repaint_ = std::move(repaint); }
  // Told of a cell to flash (inverted at once, then drawn again) when a member update names it.
  void set_flash(std::function<void(const PixelRect&)> flash) { flash_ = std::move(flash); }
  // The cells flashed by member updates (row, column), for the view and tests.
  const std::vector<std::pair<int, int>>& flashes() const { return flashes_; }

  // Drops vanished families (the later ones move up). True when one went.
  bool RemoveVanished();
  // One item of BoardUpdate; false after raising its message.
  bool UpdateItem(ValueId item, Diagnostics& diagnostics);
  // Everything is drawn again.
  void RepaintAll();

  // Geometry.
  PixelRect CellTextRect(int row, int column) const;
  PixelRect FamilyLineRect(int index) const;
  WindowExtent NaturalSize() const;
  // The family line under a body point (header lines and beyond the families give -1).
  int LineAt(int x, int y) const;

  // A press selects the line under the point; a double click on the selected line that still exists gives its full
  // family name for the event.
  void Press(int x, int y);
  std::optional<std::string> DoubleClick(int x, int y);
  void Deactivate();

  // What a cell shows (a vanished family found here is taken off its slot).
  BoardCell Cell(int row, int column);

 private:
  BoardModel(ValueStore& store, const FormatLists& formats, const BoardMetrics& metrics)
      : store_(store), formats_(formats), metrics_(metrics) {}
  bool Live(int index) const;
  void Repaint(const PixelRect& rect) {
    if (repaint_) repaint_(rect);
  }
  void Select(int index);

  struct Family {
    ValueId variable = kNoValue;
    Serial serial = 0;
  };

  ValueStore& store_;
  const FormatLists& formats_;
  BoardMetrics metrics_;
  bool rowwise_ = true;
  bool family_headers_ = true;
  int header_lines_ = 1;
  std::vector<std::string> members_;
  std::vector<std::string> titles_;   // empty: none given
  std::vector<std::string> formats_text_;  // empty: none given
  bool has_titles_ = false;
  bool has_formats_ = false;
  std::vector<Family> families_;
  int selected_ = -1;
  std::function<void(const PixelRect&)> repaint_;
  std::function<void(const PixelRect&)> flash_;
  std::vector<std::pair<int, int>> flashes_;
};

}  // namespace tessarin
