// The Boards family.
#include "boards.h"

#include "builtin_names.h"

namespace tessarin {

namespace {
namespace fn = builtin_function;
namespace proc = builtin_procedure;
}  // namespace

// Runs the Board built-ins on tools kept in the registry, where a board's state is a BoardModel.
// Creating a board or selecting one stores its id in selected_, and later built-ins turn that id
// back into a tool through a fresh registry lookup. The destroy observer clears the id and cuts
// the model's callbacks when a board goes. The two fonts are made at the first creation, shared
// through metrics_ and released by the destructor.
Boards::Boards(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
               ValueStore& store, const FormatLists& formats, FontService& fonts)
    : registry_(registry),
      commands_(commands),
      checks_(checks),
      diagnostics_(diagnostics),
      store_(store),
      formats_(formats),
      fonts_(fonts) {
  registry_.AddDestroyObserver([this](ToolRecord& tool) { OnDestroy(tool); });
}

Boards::~Boards() {
  // The fonts exist only once a first creation has filled metrics_; without one there is nothing
  // to release.
  if (metrics_) {
    fonts_.table().Release(metrics_->normal_font);
    fonts_.table().Release(metrics_->bold_font);
  }
}

BoardModel* Boards::ModelOf(ToolRecord* tool) { return ModelInState<BoardState>(tool, ToolKind::Board); }

// A tool that has no BoardModel counts as no selection, so a non-null result can be used with
// ModelOf without a further check.
ToolRecord* Boards::selected() const {
  ToolRecord* tool = registry_.Get(selected_);
  return ModelOf(tool) != nullptr ? tool : nullptr;
}

ToolRecord* Boards::SelectedOrRaise() {
  ToolRecord* board = selected();
  if (board == nullptr) diagnostics_.Raise(msg::NoBoardSelected);
  return board;
}

// The observer hears of tools of other kinds too, hence the test of the kind first.
void Boards::OnDestroy(ToolRecord& tool) {
  if (tool.kind != ToolKind::Board) return;
  if (BoardModel* model = ModelOf(&tool)) {
    model->set_repaint(nullptr);
    model->set_flash(nullptr);
  }
  // Zero stands for no selection; no other board takes the place of the destroyed one.
  if (tool.id == selected_) selected_ = 0;
}

ToolRecord* Boards::CreateBoard(std::int16_t number, std::int16_t form_number, std::string_view title,
                                std::uint16_t style_word, std::optional<WindowRect> rectangle,
                                ValueId template_family) {
  // The fonts are measured once and kept even if the creation below fails, so the next attempt
  // reuses them.
  if (!metrics_) {
    const FontHandle normal = fonts_.MakeFontFromText("Helv-8");
    const FontHandle bold = fonts_.MakeFontFromText("Helv-8/B");
    metrics_ = MeasureBoard(fonts_.screen(), normal, bold);
  }
  ToolRecord* tool = registry_.Create(ToolKind::Board, number, form_number, title, style_word, rectangle);
  if (tool == nullptr) return nullptr;
  std::unique_ptr<BoardModel> model = BoardModel::Create(store_, formats_, diagnostics_, template_family, *metrics_);
  // The tool exists before the template is read, so a bad template has to be undone by destroying
  // it. selected_ is not yet changed here, and the board selected before stays selected.
  if (model == nullptr) {
    registry_.Destroy(tool->id);
    return nullptr;
  }
  registry_.AttachState(*tool, std::make_unique<BoardState>(std::move(model)));
  selected_ = tool->id;
  return tool;
}

bool Boards::Update(ToolRecord& board, const ArgumentList& arguments, int first, int count) {
  BoardModel* model = ModelOf(&board);
  if (model == nullptr) return false;
  // Gaps are closed before the items are applied, so a new line is not placed behind an empty one.
  model->RemoveVanished();
  if (count == 0) {
    model->RepaintAll();
    return true;
  }
  for (int k = 0; k < count; ++k) {
    // The first failing item ends the update; items applied before it are not taken back.
    if (!model->UpdateItem(arguments.parameter(first + k), diagnostics_)) return false;
  }
  return !diagnostics_.ErrorPending();
}

void Boards::DoubleClick(ToolId id, int x, int y) {
  BoardModel* model = Model(id);
  if (model == nullptr) return;
  std::optional<std::string> family = model->DoubleClick(x, y);
  if (!family) return;
  ToolRecord* tool = registry_.Get(id);
  if (tool == nullptr) return;
  // The event comes last because its procedure may close the board: neither tool nor model is
  // touched after it, and the family name is a string of its own.
  commands_.InvokeEvent(*tool, 2, x, y, /*coordinates=*/true, *family);
}

bool Boards::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  if (number != proc::BoardControl && number != proc::BoardNew && arguments.modifiers > 0) {
    return diagnostics_.Raise(msg::UnknownModifiers);
  }
  switch (number) {
    case proc::BoardNew:
      return BoardNew(machine, arguments);
    case proc::BoardSelect: {
      ToolRecord* board = commands_.SelectTool(arguments, ToolKind::Board, msg::SyntaxBoardSelect);
      if (board == nullptr) return false;
      selected_ = board->id;
      return true;
    }
    case proc::BoardControl: {
      ToolRecord* board = SelectedOrRaise();
      if (board == nullptr) return false;
      // _Show gives the board its natural size, enlarged by the window frame of its style.
      const WindowExtent natural = ModelOf(board)->NaturalSize();
      const FrameMetrics frame = registry_.windows().Metrics();
      const bool caption = board->style_word & style::kTitle;
      // With a natural size of 240 by 64, borders of 4 and a caption of 20, the codes ask for 248
      // by 92; without a title the height is 72.
      const std::int16_t codes[4] = {
          placement::kDefault, placement::kDefault,
          static_cast<std::int16_t>(natural.width + 2 * frame.frame_border_width),
          static_cast<std::int16_t>(natural.height + 2 * frame.frame_border_height + (caption ? frame.caption_height : 0))};
      return commands_.ControlTool(*board, arguments, codes);
    }
    case proc::BoardSetProc: {
      ToolRecord* board = SelectedOrRaise();
      return board != nullptr && commands_.SetToolProc(board, nullptr, ToolKind::Board, arguments);
    }
    case proc::BoardUpdate: {
      ToolRecord* board = SelectedOrRaise();
      return board != nullptr && Update(*board, arguments, 0, arguments.parameters);
    }
    default:
      return BuiltinFamily::Procedure(machine, number, arguments);
  }
}

bool Boards::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  if (number != fn::BoardQ && arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
  switch (number) {
    case fn::BoardQ:
      return commands_.QueryTool(selected(), ToolKind::Board, arguments, msg::SyntaxBoardQ, result);
    case fn::BoardQUnique:
      return commands_.QueryUnique(ToolKind::Board, result);
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

bool Boards::BoardNew(Machine& machine, const ArgumentList& arguments) {
  if (arguments.parameters < 2 || arguments.modifiers > 2) return diagnostics_.Raise(msg::SyntaxBoardNew);
  long number = 0;
  // The upper bound keeps the number within the 16 bits it is cast to below.
  if (!checks_.IntegerInRange(arguments.parameter(0), "Board number", 1, 32767, &number)) {
    return diagnostics_.Raise(msg::SyntaxBoardNew);
  }
  std::string title;
  std::uint16_t style = 0;
  if (!commands_.NewToolModifiers(arguments, msg::SyntaxBoardNew, "Board " + std::to_string(number), &title, &style)) {
    return false;
  }
  ToolRecord* board =
      CreateBoard(static_cast<std::int16_t>(number), 0, title, style, std::nullopt, arguments.parameter(1));
  if (board == nullptr) {
    // The general message is raised only when the failure left no error pending, so a more exact
    // one is kept.
    if (!diagnostics_.ErrorPending()) return diagnostics_.Raise(msg::UnableCreateBoard);
    return false;
  }
  // Parameters 0 and 1 are the number and the template; the rest are update items. With none,
  // Update just repaints. If an item fails, the board still exists and stays selected.
  return Update(*board, arguments, 2, arguments.parameters - 2);
}

}  // namespace tessarin
