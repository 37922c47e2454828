// Boards: the BoardNew, BoardSelect, BoardUpdate, BoardControl, BoardSetProc, BoardQ and BoardQUnique built-ins, the
// Board tools' state and the two fonts all boards share, and the operations the desktop and Forms use (a Board in a
// Form's place, the natural size, the double-click event). A SetProc may change or close the board that raised its
// event, so the board is looked up again by its id afterwards.
#pragma once

#include <memory>
#include <optional>

#include "board_model.h"
#include "builtin_dispatch.h"
#include "font_service.h"
#include "tool_registry.h"

namespace tessarin {

class BoardState final : public ToolState {
 public:
  explicit BoardState(std::unique_ptr<BoardModel> model) : model(std::move(model)) {}
  std::unique_ptr<BoardModel> model;
};

class Boards final : public BuiltinFamily {
 public:
  Boards(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
         ValueStore& store, const FormatLists& formats, FontService& fonts);
  ~Boards() override;

  static BoardModel* ModelOf(ToolRecord* tool);
  BoardModel* Model(ToolId id) const { return ModelOf(registry_.Get(id)); }
  ToolRecord* selected() const;

  // Creates a board from its template (in a Form's place when form_number is not 0); null after an error.
  ToolRecord* CreateBoard(std::int16_t number, std::int16_t form_number, std::string_view title,
                          std::uint16_t style_word, std::optional<WindowRect> rectangle, ValueId template_family);
  // BoardUpdate on a given board (Forms' FormModifyObject uses it too).
  bool Update(ToolRecord& board, const ArgumentList& arguments, int first, int count);
  // A double click at body pixel (x, y); the board may be gone afterwards.
  void DoubleClick(ToolId id, int x, int y);

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool BoardNew(Machine& machine, const ArgumentList& arguments);
  ToolRecord* SelectedOrRaise();
  void OnDestroy(ToolRecord& tool);

  ToolRegistry& registry_;
  ToolCommands& commands_;
  ArgumentChecks& checks_;
  Diagnostics& diagnostics_;
  ValueStore& store_;
  const FormatLists& formats_;
  FontService& fonts_;
  ToolId selected_ = 0;
  std::optional<BoardMetrics> metrics_;
};

}  // namespace tessarin
