// The Sheets family.
#include "sheets.h"

#include "builtin_names.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;
namespace proc = builtin_procedure;

// One value serves as both the scroll bar width and height when CreateSheet measures a sheet.
constexpr int kScrollBarSize = 16;
constexpr int kScreenWidth = 1024;

// Accepts only values of kind Named or Member. kNoValue is ruled out first so that the store is
// never asked for the kind of an absent value.
bool IsVariable(const ValueStore& store, ValueId id) {
  if (id == kNoValue) return false;
  const SymbolKind kind = store.kind(id);
  return kind == SymbolKind::Named || kind == SymbolKind::Member;
}

// Holds a sheet's state for one operation; a second operation that finds it held reports F_Sh1.
class SheetLock {
 public:
  // taken_ is settled from the old flag before the body sets it, so a nested attempt sees the flag
  // already up and does not count as the holder. The state must outlive the lock, because the
  // destructor writes to it.
  explicit SheetLock(SheetState& state) : state_(state), taken_(!state.locked) {
    if (taken_) state_.locked = true;
  }
  ~SheetLock() {
    // Only the holder clears the flag. If a refused nested lock cleared it too, the outer
    // operation would go on unprotected.
    if (taken_) state_.locked = false;
  }
  bool taken() const { return taken_; }

 private:
  SheetState& state_;
  bool taken_;
};

}  // namespace

Sheets::Sheets(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
               ValueStore& store, FormatLists& formats, FontService& fonts, MessageBoxes& boxes,
               const int* century_split)
    : registry_(registry),
      commands_(commands),
      checks_(checks),
      diagnostics_(diagnostics),
      store_(store),
      formats_(formats),
      fonts_(fonts),
      boxes_(boxes),
      century_split_(century_split) {
  // The observer captures this object, which must therefore be alive whenever the registry
  // destroys a tool.
  registry_.AddDestroyObserver([this](ToolRecord& tool) { OnDestroy(tool); });
}

// The fonts are released here and not in OnDestroy, because all sheets are measured with the same
// two handles.
Sheets::~Sheets() {
  fonts_.table().Release(cell_font_);
  fonts_.table().Release(header_font_);
}

// Runs before each sheet is created, but a handle that is already set is left alone. One that is
// still kNoFont is tried again with the next sheet.
void Sheets::MakeSharedFonts() {
  if (cell_font_ == kNoFont) cell_font_ = fonts_.MakeFontFromText("Courier-10");
  if (header_font_ == kNoFont) header_font_ = fonts_.MakeFontFromText("Helv-8/B");
}

SheetModel* Sheets::ModelOf(ToolRecord* tool) { return ModelInState<SheetState>(tool, ToolKind::Sheet); }

// Looks the sheet up by id on each call instead of keeping a pointer, so a selection whose tool
// has gone yields null.
ToolRecord* Sheets::selected() const {
  ToolRecord* tool = registry_.Get(selected_);
  return ModelOf(tool) != nullptr ? tool : nullptr;
}

ToolRecord* Sheets::SelectedOrRaise() {
  ToolRecord* sheet = selected();
  if (sheet == nullptr) diagnostics_.Raise(msg::NoSheetSelected);
  return sheet;
}

// The registry reports tools of other kinds here as well, hence the test on the kind.
void Sheets::OnDestroy(ToolRecord& tool) {
  if (tool.kind != ToolKind::Sheet) return;
  // The current cell ends without writing back.
  if (SheetModel* model = ModelOf(&tool)) {
    // The callback is cleared before the cell ends, so that EndCell cannot ask for a repaint of a
    // sheet that is being destroyed.
    model->set_repaint(nullptr);
    model->EndCell();
  }
  if (tool.id == selected_) selected_ = 0;
}

// The order matters: the fonts must exist before they are measured, and the window must exist
// before its geometry can size the model. The selection is left as it was; SheetNew sets it
// itself.
ToolRecord* Sheets::CreateSheet(std::int16_t number, std::int16_t form_number, std::string_view title,
                                std::uint16_t style_word, std::optional<WindowRect> rectangle) {
  MakeSharedFonts();
  ToolRecord* tool = registry_.Create(ToolKind::Sheet, number, form_number, title, style_word, rectangle);
  if (tool == nullptr) return nullptr;
  const SheetMetrics metrics =
      MeasureSheet(fonts_.screen(), cell_font_, header_font_, kScrollBarSize, kScrollBarSize, kScreenWidth);
  auto model = std::make_unique<SheetModel>(store_, formats_, boxes_, metrics, century_split_);
  // The size is read back from the window because the caller may have given no rectangle.
  const WindowRect geometry = registry_.windows().Geometry(tool->window);
  model->Resize(geometry.width, geometry.height);
  registry_.AttachState(*tool, std::make_unique<SheetState>(std::move(model)));
  return tool;
}

void Sheets::DoubleClick(ToolId id, int x, int y) {
  SheetModel* model = Model(id);
  if (model == nullptr) return;
  std::optional<SheetClickEvent> event = model->DoubleClick(x, y);
  if (!event) return;
  // From here on the sheet may change or go: only its record is looked up again, by id.
  ToolRecord* tool = registry_.Get(id);
  if (tool == nullptr) return;
  commands_.InvokeEvent(*tool, 2, event->column, event->row, /*coordinates=*/false, event->name);
}

// An id without a sheet model has no cell to write back and goes straight on to the general close.
void Sheets::UserClose(ToolId id) {
  SheetModel* model = Model(id);
  if (model != nullptr && !model->MayClose()) return;
  commands_.UserClose(id);
}

bool Sheets::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  // Only these two are checked here: SheetNew takes modifiers for title and style, SheetUpdate
  // takes them as column widths.
  if ((number == proc::SheetSelect || number == proc::SheetSetProc) && arguments.modifiers > 0) {
    return diagnostics_.Raise(msg::UnknownModifiers);
  }
  switch (number) {
    case proc::SheetNew:
      return SheetNew(machine, arguments);
    case proc::SheetSelect: {
      ToolRecord* sheet = commands_.SelectTool(arguments, ToolKind::Sheet, msg::SyntaxSheetSelect);
      if (sheet == nullptr) return false;
      selected_ = sheet->id;
      return true;
    }
    case proc::SheetUpdate: {
      ToolRecord* sheet = SelectedOrRaise();
      if (sheet == nullptr) return false;
      // Widths pair with parameters by position. Three variables with one width are fine, and the
      // last two get no explicit width; one variable with two widths is an error.
      if (arguments.modifiers > arguments.parameters) return diagnostics_.Raise(msg::UnableUseMoreColumnWidthModifiers);
      return SheetUpdate(*sheet, arguments, 0, arguments.parameters, 0, arguments.modifiers);
    }
    case proc::SheetControl: {
      ToolRecord* sheet = SelectedOrRaise();
      if (sheet == nullptr) return false;
      int unhandled = 0;
      // The id is copied first because ControlTool may close the sheet, after which the record
      // must not be read.
      const ToolId id = sheet->id;
      if (!commands_.ControlTool(*sheet, arguments, nullptr, &unhandled)) return false;
      if (unhandled == 0) return true;
      if (unhandled != kScrollAction) return diagnostics_.Raise(msg::UnknownControlCode);
      ToolRecord* again = registry_.Get(id);
      // A sheet that has gone in the meantime makes the call fail without a message from here.
      return again != nullptr && Scroll(*again, arguments);
    }
    case proc::SheetSetProc: {
      ToolRecord* sheet = SelectedOrRaise();
      return sheet != nullptr && commands_.SetToolProc(sheet, nullptr, ToolKind::Sheet, arguments);
    }
    default:
      return BuiltinFamily::Procedure(machine, number, arguments);
  }
}

bool Sheets::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  switch (number) {
    case fn::SheetQ:
      // Having no selected sheet raises nothing at this point; the null goes to QueryTool.
      return commands_.QueryTool(selected(), ToolKind::Sheet, arguments, msg::SyntaxSheetQ, result);
    case fn::SheetQUnique: {
      if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
      return commands_.QueryUnique(ToolKind::Sheet, result);
    }
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

bool Sheets::SheetNew(Machine& machine, const ArgumentList& arguments) {
  if (arguments.parameters < 1 || arguments.modifiers > 2) return diagnostics_.Raise(msg::SyntaxSheetNew);
  long number = 0;
  // The upper limit is the largest int16_t, so the cast below loses nothing.
  if (!checks_.IntegerInRange(arguments.parameter(0), "Sheet number", 1, 32767, &number)) {
    return diagnostics_.Raise(msg::SyntaxSheetNew);
  }
  std::string title;
  std::uint16_t style = 0;
  if (!commands_.NewToolModifiers(arguments, msg::SyntaxSheetNew, "Sheet " + std::to_string(number), &title, &style)) {
    return false;
  }
  ToolRecord* sheet = CreateSheet(static_cast<std::int16_t>(number), 0, title, style, std::nullopt);
  if (sheet == nullptr) return diagnostics_.Raise(msg::UnableCreateSheet);
  selected_ = sheet->id;
  if (arguments.parameters == 1) return true;
  // Parameter 0 was the sheet number, so with four parameters the variables are 1 to 3. The width
  // count is 0 because the modifiers were title and style. If this step fails, the new sheet still
  // exists and stays selected.
  return SheetUpdate(*sheet, arguments, 1, arguments.parameters - 1, 0, 0);
}

// Works through the items in order and stops at the first bad one. Columns added before it stay,
// and the model is told of the changes once, at the end.
bool Sheets::SheetUpdate(ToolRecord& sheet, const ArgumentList& arguments, int first, int count, int widths_first,
                         int widths) {
  auto* state = dynamic_cast<SheetState*>(sheet.state.get());
  if (state == nullptr) return diagnostics_.Raise(msg::InternalErrorFSh2);
  SheetLock lock(*state);
  if (!lock.taken()) return diagnostics_.Raise(msg::InternalErrorFSh1);
  SheetModel& model = *state->model;
  bool changed = model.DropStaleColumns();
  // Without variables the call is a plain refresh, so the model is notified even if no stale
  // column was dropped.
  if (count == 0) {
    model.ColumnsChanged();
    return true;
  }
  bool ok = true;
  for (int k = 0; k < count && ok; ++k) {
    std::optional<int> width;
    if (k < widths) {
      const ValueId modifier = arguments.modifier(widths_first + k);
      const ValueDesc* d = modifier != kNoValue ? &store_.desc(modifier) : nullptr;
      if (d == nullptr || !d->defined() || d->is_array() || !IsRealType(d->type)) {
        ok = diagnostics_.Raise(msg::UnableUseModifierColumnWidth);
        break;
      }
      // The width belongs to the item, so a family passes the same width to each of its members.
      width = model.WidthFromModifier(store_.NumberOf(modifier));
    }
    const ValueId item = arguments.parameter(first + k);
    std::vector<ValueId> variables;
    if (item != kNoValue && IsVariable(store_, item) && store_.HasMembers(item)) {
      for (ValueId member : store_.Members(item)) {
        // Unsuitable members of a family are skipped silently, and only a family with none left is
        // an error. A single variable that fails the same test is an error at once.
        if (store_.desc(member).defined() && IsDataType(store_.type(member))) variables.push_back(member);
      }
      if (variables.empty()) {
        ok = diagnostics_.Raise(msg::AddOnlyDefinedNamedVariablesSheet);
        break;
      }
    } else {
      if (item == kNoValue || !IsVariable(store_, item) || !store_.desc(item).defined() ||
          !IsDataType(store_.type(item))) {
        ok = diagnostics_.Raise(msg::AddOnlyDefinedNamedVariablesSheet);
        break;
      }
      variables.push_back(item);
    }
    for (ValueId variable : variables) {
      // A member counts as private when its family is, even if its own flag is clear.
      if (store_.desc(variable).is_private() ||
          (store_.FamilyOf(variable) != kNoValue && store_.desc(store_.FamilyOf(variable)).is_private())) {
        ok = diagnostics_.Raise(msg::UnableAddEncryptedVariableSheet);
        // This leaves the inner loop only; ok being false then ends the outer one. If the second
        // of three members is private, the first remains as a column.
        break;
      }
      if (!model.AddOrRefresh(variable, width)) {
        ok = diagnostics_.Raise(msg::UnableAllocateSpaceColumnSheet);
        break;
      }
      changed = true;
    }
  }
  // Runs after a failure too, since columns may have been dropped or added before it.
  if (changed) model.ColumnsChanged();
  return ok;
}

// Expects exactly two modifiers, the variable and its row counted from 1, and selects that cell
// under the sheet's lock.
bool Sheets::Scroll(ToolRecord& sheet, const ArgumentList& arguments) {
  if (arguments.modifiers != 2) return diagnostics_.Raise(msg::SyntaxSheetControl);
  const ValueId variable = arguments.modifier(0);
  if (!IsVariable(store_, variable)) {
    return diagnostics_.Raise(msg::ExpectingVariableNameFoundS, store_.DescribeValue(variable));
  }
  std::int32_t row = 0;
  if (!checks_.Long32(arguments.modifier(1), &row)) return diagnostics_.Raise(msg::SyntaxSheetControl);
  auto* state = dynamic_cast<SheetState*>(sheet.state.get());
  if (state == nullptr) return diagnostics_.Raise(msg::InternalErrorFSh2);
  SheetLock lock(*state);
  if (!lock.taken()) return diagnostics_.Raise(msg::InternalErrorFSh1);
  SheetModel& model = *state->model;
  const int column = model.FindColumnOf(variable);
  if (column < 0) return diagnostics_.Raise(msg::UnableFindColumnContainingVariableSheet);
  const ValueDesc& d = store_.desc(model.columns()[static_cast<std::size_t>(column)].variable);
  // An array accepts rows within its valid range, a scalar only row 1. With a valid range of 3 to
  // 8, row 5 passes and is selected as index 4, while row 2 is refused before Select is called.
  const bool valid = d.is_array() ? row >= d.start_valid && row <= d.end_valid : row == 1;
  // The current pane is kept if there is a selection; otherwise pane 1 is used.
  if (!valid || !model.Select(model.has_selection() ? model.current_pane() : 1, column, row - 1)) {
    return diagnostics_.Raise(msg::UnableScrollSelectElementRequestedVariable);
  }
  return true;
}

}  // namespace tessarin
