// The Board model: template, families, cell contents and geometry.
#include "board_model.h"

#include <algorithm>
#include <cctype>

namespace tessarin {

namespace {

// Compares without regard to case, so "Price" equals "PRICE". The lengths are compared first
// because std::equal would otherwise read past a shorter second text. The casts are needed since
// toupper is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Moves the array's own numbering to a vector from 0: elements 5 to 7 become 0 to 2. The array
// must be defined.
std::vector<std::string> Texts(const ValueStore& store, ValueId array) {
  std::vector<std::string> out;
  const ValueDesc& d = store.desc(array);
  for (int i = d.start_valid; i <= d.end_valid; ++i) out.emplace_back(store.GetAlphaElement(array, i));
  return out;
}

}  // namespace

BoardMetrics MeasureBoard(const FontDevice& device, FontHandle normal_font, FontHandle bold_font) {
  BoardMetrics m;
  m.normal_font = normal_font;
  m.bold_font = bold_font;
  const TextExtent number = device.Extent(bold_font, "1000.0000");
  const TextExtent sample = device.Extent(bold_font, "Sample Text");
  // Every cell gets the same size, measured in the bold font that headers use. With widths of 54
  // and 66 and a height of 13, a cell is 71 by 16.
  m.cell_width = std::max(number.width, sample.width) + 5;
  m.cell_height = sample.height + 3;
  return m;
}

std::unique_ptr<BoardModel> BoardModel::Create(ValueStore& store, const FormatLists& formats,
                                               Diagnostics& diagnostics, ValueId template_family,
                                               const BoardMetrics& metrics) {
  std::unique_ptr<BoardModel> board(new BoardModel(store, formats, metrics));
  // The order of the tests matters: the descriptor is read only once the id is known to name a
  // value.
  auto alpha_array = [&](ValueId id) {
    return id != kNoValue && store.desc(id).defined() && store.desc(id).is_array() &&
           store.type(id) == ValueType::Alpha;
  };
  if (template_family == kNoValue || !store.HasMembers(template_family)) {
    diagnostics.Raise(msg::InvalidMissingTemplateBoard);
    return nullptr;
  }
  const ValueId member = store.FindMember(template_family, "MEMBER", false);
  if (!alpha_array(member)) {
    diagnostics.Raise(msg::InvalidMissingTemplateBoard);
    return nullptr;
  }
  const ValueDesc& range = store.desc(member);
  for (const char* name : {"FORMAT", "TITLE"}) {
    const ValueId id = store.FindMember(template_family, name, false);
    if (id == kNoValue || !store.desc(id).defined()) continue;
    if (!alpha_array(id)) {
      diagnostics.Raise(msg::InvalidMissingTemplateBoard);
      return nullptr;
    }
    // Members, formats and titles are later read with one shared index, so their ranges must be
    // identical. MEMBER 1 to 3 with TITLE 2 to 4 is refused although the lengths agree.
    if (store.desc(id).start_valid != range.start_valid || store.desc(id).end_valid != range.end_valid) {
      diagnostics.Raise(msg::ElementNumbersTemplateSMatchTemplate, name);
      return nullptr;
    }
    if (name[0] == 'F') {
      board->formats_text_ = Texts(store, id);
      board->has_formats_ = true;
    } else {
      board->titles_ = Texts(store, id);
      board->has_titles_ = true;
    }
  }
  int layout = 0;
  const ValueId layout_id = store.FindMember(template_family, "LAYOUT", false);
  if (layout_id != kNoValue && store.desc(layout_id).defined()) {
    const ValueDesc& d = store.desc(layout_id);
    if (d.is_array() || !IsRealType(d.type)) {
      store.ExpectType(layout_id, expect::kReal | expect::kScalar);
      return nullptr;
    }
    const double value = store.NumberOf(layout_id);
    // -64 is accepted as layout 0 and must be tested before the range check, which would refuse
    // it.
    if (value == -64) {
      layout = 0;
    } else if (value != static_cast<int>(value) || value < 0 || value > 7) {
      diagnostics.Raise(msg::UnrecognizedValueLAYOUT);
      return nullptr;
    } else {
      layout = static_cast<int>(value);
    }
  }
  board->members_ = Texts(store, member);
  // With no layout bit set, each family is a row, a header line comes first and the first member's
  // cells are bold.
  board->rowwise_ = !(layout & board_layout::kFamilyColwise);
  board->header_lines_ = (layout & board_layout::kNoFieldHeaders) ? 0 : 1;
  board->family_headers_ = !(layout & board_layout::kNoFamilyHeaders);
  return board;
}

ValueId BoardModel::family(int index) const {
  if (index < 0 || index >= family_count()) return kNoValue;
  return Live(index) ? families_[static_cast<std::size_t>(index)].variable : kNoValue;
}

// The serial saved when the family was added must still match, so an id that now stands for
// another variable does not count as the same family. The index must be in range.
bool BoardModel::Live(int index) const {
  const Family& f = families_[static_cast<std::size_t>(index)];
  return f.variable != kNoValue && store_.serial(f.variable) == f.serial && store_.kind(f.variable) != SymbolKind::Free;
}

bool BoardModel::RemoveVanished() {
  int first_removed = -1;
  int new_selected = -1;
  std::vector<Family> kept;
  for (int i = 0; i < family_count(); ++i) {
    if (Live(i)) {
      if (i == selected_) new_selected = static_cast<int>(kept.size());
      kept.push_back(families_[static_cast<std::size_t>(i)]);
    } else if (first_removed < 0) {
      first_removed = i;
    }
  }
  if (first_removed < 0) return false;
  const PixelRect from_line = FamilyLineRect(first_removed);
  families_ = std::move(kept);
  selected_ = new_selected;
  // Lines after the first removed one move up or left, so the repaint runs from there to the far
  // edge; 32767 serves as an open end.
  Repaint(rowwise_ ? PixelRect{0, from_line.top, 32767, 32767} : PixelRect{from_line.left, 0, 32767, 32767});
  return true;
}

void BoardModel::RepaintAll() { Repaint({0, 0, 32767, 32767}); }

// A family already on the board is repainted, a new one is appended, and a member makes its cell
// flash and repaint. The search comes before the limit check, so a full board can still refresh
// the families it has.
bool BoardModel::UpdateItem(ValueId item, Diagnostics& diagnostics) {
  if (item != kNoValue && store_.HasMembers(item) && store_.kind(item) != SymbolKind::Member) {
    for (int i = 0; i < family_count(); ++i) {
      if (Live(i) && families_[static_cast<std::size_t>(i)].variable == item) {
        Repaint(FamilyLineRect(i));
        return true;
      }
    }
    if (family_count() >= kBoardMaxFamilies) return diagnostics.Raise(msg::CurrentBoardFull);
    if (store_.desc(item).is_private()) return diagnostics.Raise(msg::UnableAddEncryptedVariableBoard);
    families_.push_back({item, store_.serial(item)});
    PixelRect line = FamilyLineRect(family_count() - 1);
    // The line rectangle ends on its last pixel; a new line is repainted one pixel further to the
    // right and below.
    ++line.right;
    ++line.bottom;
    Repaint(line);
    return true;
  }
  if (item != kNoValue && store_.kind(item) == SymbolKind::Member) {
    const ValueId owner = store_.FamilyOf(item);
    const std::string full = store_.DisplayName(item);
    // Keeps what follows the first dot, so "SALES.Q1" gives "Q1", the form in which the template
    // lists members. A name without a dot is used whole.
    const std::string name = full.substr(full.find('.') == std::string::npos ? 0 : full.find('.') + 1);
    for (int i = 0; i < family_count(); ++i) {
      if (!Live(i) || families_[static_cast<std::size_t>(i)].variable != owner) continue;
      for (int m = 0; m < member_count(); ++m) {
        if (!SameName(members_[static_cast<std::size_t>(m)], name)) continue;
        const int line = header_lines_ + i;
        const int row = rowwise_ ? line : m, column = rowwise_ ? m : line;
        // The cell is recorded even when no flash callback is set.
        flashes_.emplace_back(row, column);
        if (flash_) flash_(CellTextRect(row, column));
        Repaint(CellTextRect(row, column));
        return true;
      }
    }
  }
  // Also reached for a member whose family is not on the board or whose name is not in the
  // template.
  return diagnostics.Raise(msg::FamilySpecifiedAdding);
}

// With cells of 71 by 16, row 1 and column 2 give left 144, top 15, right 212 and bottom 31.
PixelRect BoardModel::CellTextRect(int row, int column) const {
  const int w = metrics_.cell_width, h = metrics_.cell_height;
  return {column * w + 2, row * h - 1, column * w + w - 1, row * h + h - 1};
}

// Covers the family across all members but leaves out the header line: with cells of 71 by 16,
// four members, one header line and families as rows, index 0 gives 0, 16, 283, 31.
PixelRect BoardModel::FamilyLineRect(int index) const {
  const int w = metrics_.cell_width, h = metrics_.cell_height;
  const int k = header_lines_ + index;
  if (rowwise_) return {0, k * h, member_count() * w - 1, k * h + h - 1};
  return {k * w, 0, k * w + w - 1, member_count() * h - 1};
}

WindowExtent BoardModel::NaturalSize() const {
  return {columns() * metrics_.cell_width - 1, rows() * metrics_.cell_height - 1};
}

int BoardModel::LineAt(int x, int y) const {
  const int line = (rowwise_ ? y / metrics_.cell_height : x / metrics_.cell_width) - header_lines_;
  if (x < 0 || y < 0 || line < 0 || line >= family_count()) return -1;
  return line;
}

void BoardModel::Select(int index) {
  if (index == selected_) return;
  if (selected_ >= 0) Repaint(FamilyLineRect(selected_));
  selected_ = index;
  if (selected_ >= 0) Repaint(FamilyLineRect(selected_));
}

// A press on the header, an empty area or a vanished family clears the selection.
void BoardModel::Press(int x, int y) {
  const int line = LineAt(x, y);
  Select(line >= 0 && Live(line) ? line : -1);
}

// Gives the family's name only when the line is already selected; otherwise it acts as a single
// press and returns nothing.
std::optional<std::string> BoardModel::DoubleClick(int x, int y) {
  const int line = LineAt(x, y);
  if (line >= 0 && line == selected_ && Live(line)) {
    return store_.DisplayName(families_[static_cast<std::size_t>(line)].variable);
  }
  Press(x, y);
  return std::nullopt;
}

void BoardModel::Deactivate() { Select(-1); }

BoardCell BoardModel::Cell(int row, int column) {
  BoardCell cell;
  const int line = rowwise_ ? row : column;
  const int member = rowwise_ ? column : row;
  const int f = line - header_lines_;
  cell.alignment = 2;
  // Row 0 differs only when it holds headers: the titles when families are rows, or the first
  // member when families are columns and family headers are on.
  if (row == 0 && ((rowwise_ && header_lines_ == 1) || (!rowwise_ && family_headers_))) cell.alignment = 1;
  const bool last_column = column == columns() - 1, last_row = row == rows() - 1;
  if (rowwise_) {
    cell.strong_right = last_column;
    cell.strong_bottom = true;
  } else {
    cell.strong_right = true;
    cell.strong_bottom = last_row;
  }
  // A negative index means the header line, which gets both strong edges in either direction.
  if (f < 0) cell.strong_right = cell.strong_bottom = true;
  cell.bold = f < 0 || (member == 0 && family_headers_);
  if (member < 0 || member >= member_count()) return cell;
  if (f < 0) {
    cell.text = has_titles_ ? titles_[static_cast<std::size_t>(member)] : members_[static_cast<std::size_t>(member)];
    return cell;
  }
  if (f >= family_count()) return cell;
  if (!Live(f)) {
    Family& gone = families_[static_cast<std::size_t>(f)];
    if (gone.variable != kNoValue) {
      // Clearing the variable makes this branch run once per vanished family, so the repaint it
      // asks for does not ask for another. The blank line stays until RemoveVanished takes it out.
      gone.variable = kNoValue;
      if (selected_ == f) selected_ = -1;
      Repaint(FamilyLineRect(f));
    }
    return cell;
  }
  const ValueId family_id = families_[static_cast<std::size_t>(f)].variable;
  const std::string& name = members_[static_cast<std::size_t>(member)];
  // An empty member name in the template marks the place where the family's own name is shown.
  if (name.empty()) {
    cell.text = store_.DisplayName(family_id);
    return cell;
  }
  const ValueId id = store_.FindMember(family_id, name, false);
  if (id == kNoValue || !store_.desc(id).defined() || !IsDataType(store_.type(id))) {
    cell.text = "Undefined";
    return cell;
  }
  const ValueDesc& d = store_.desc(id);
  // An array is shown by its last valid element.
  FormatItem item = FormatItemOf(store_, id, d.is_array() ? d.end_valid : 0);
  std::string_view format =
      has_formats_ ? std::string_view(formats_text_[static_cast<std::size_t>(member)]) : std::string_view();
  // A leading '?' on a real value reports the sign through the negative flag, and the rest is the
  // format. For other types the '?' stays part of the format.
  if (!format.empty() && format[0] == '?' && IsRealType(d.type)) {
    format.remove_prefix(1);
    const double value = item.type == ValueType::Integer ? item.integer : item.real;
    cell.negative = value < 0;
  }
  // Tested after the '?' is removed, so a format of just "?" falls back to the default one.
  if (format.empty()) format = formats_.FormatOf(d.type, item.format_index);
  cell.text = FormatToBuffer(256, item, format);
  if (cell.text.size() > 255) cell.text.resize(255);
  return cell;
}

}  // namespace tessarin
