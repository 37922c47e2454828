// Sheets: the SheetNew, SheetSelect, SheetUpdate, SheetControl, SheetSetProc, SheetQ and SheetQUnique built-ins, the
// Sheet tools' state, the fonts all sheets share, and the operations the desktop and other tools use (a Sheet in a
// Form's place, the double-click event, closing by the user).
//
// A SetProc may change or close the very sheet that raised its event, so nothing here holds a sheet's model across
// one: the tool is looked up again by its id afterwards.
#pragma once

#include <memory>
#include <optional>

#include "builtin_dispatch.h"
#include "font_service.h"
#include "message_boxes.h"
#include "sheet_model.h"
#include "tool_registry.h"

namespace tessarin {

class SheetState final : public ToolState {
 public:
  explicit SheetState(std::unique_ptr<SheetModel> model) : model(std::move(model)) {}
  std::unique_ptr<SheetModel> model;
  bool locked = false;  // an operation on the sheet is in progress
};

class Sheets final : public BuiltinFamily {
 public:
  static constexpr int kScrollAction = 13;  // _Scroll

  Sheets(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
         ValueStore& store, FormatLists& formats, FontService& fonts, MessageBoxes& boxes, const int* century_split);
  ~Sheets() override;

  // The sheet model of a tool (null when it is not a sheet).
  static SheetModel* ModelOf(ToolRecord* tool);
  SheetModel* Model(ToolId id) const { return ModelOf(registry_.Get(id)); }
  ToolRecord* selected() const;

  // A sheet in a Form's place (same creation as SheetNew, without data). Null when it cannot be made.
  ToolRecord* CreateSheet(std::int16_t number, std::int16_t form_number, std::string_view title,
                          std::uint16_t style_word, std::optional<WindowRect> rectangle);
  // A double click in the sheet's client area: the SetProc hears of it when it falls on the selected valid cell.
  // The sheet may be gone afterwards.
  void DoubleClick(ToolId id, int x, int y);
  // The user closes the sheet: the current cell is written back first; a failed write-back keeps it open.
  void UserClose(ToolId id);
  // The shared fonts (made with the first sheet).
  FontHandle cell_font() const { return cell_font_; }
  FontHandle header_font() const { return header_font_; }

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool SheetNew(Machine& machine, const ArgumentList& arguments);
  bool SheetUpdate(ToolRecord& sheet, const ArgumentList& arguments, int first, int count, int widths_first,
                   int widths);
  bool Scroll(ToolRecord& sheet, const ArgumentList& arguments);
  ToolRecord* SelectedOrRaise();
  void OnDestroy(ToolRecord& tool);
  void MakeSharedFonts();

  ToolRegistry& registry_;
  ToolCommands& commands_;
  ArgumentChecks& checks_;
  Diagnostics& diagnostics_;
  ValueStore& store_;
  FormatLists& formats_;
  FontService& fonts_;
  MessageBoxes& boxes_;
  const int* century_split_;
  ToolId selected_ = 0;
  FontHandle cell_font_ = kNoFont;
  FontHandle header_font_ = kNoFont;
};

}  // namespace tessarin
