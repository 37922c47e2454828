// What the two worksheet types share: their files are records of a 16-bit opcode, a 16-bit length and the data; a
// sheet row holds the element index of a column (row i - 1 for index i without a header, row i with one); date-time
// values are day serials.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "file_format.h"

namespace tessarin {

struct SheetRecord {
  std::uint16_t opcode = 0;
  std::string_view data;
};

// The next record; nullopt at the end of the bytes, and *truncated set when a record runs past them.
inline std::optional<SheetRecord> NextSheetRecord(ByteReader& in, bool* truncated) {
  *truncated = false;
  if (in.at_end()) return std::nullopt;
  std::optional<std::uint16_t> opcode = in.U16();
  std::optional<std::uint16_t> length = in.U16();
  if (!length) {
    *truncated = true;
    return std::nullopt;
  }
  std::optional<std::string_view> data = in.Take(*length);
  if (!data) {
    *truncated = true;
    return std::nullopt;
  }
  return SheetRecord{*opcode, *data};
}

// Hands every cell record before the end record to handle(record), which returns Outcome::Ok to go on; a record
// longer than `longest` is a field too wide, bytes that end inside a record an unexpected end. Polls Stop per record.
// Reaching the end record clears the reported location.
template <typename IsCell, typename Handle>
Outcome ForEachCellRecord(ImportContext& context, ByteReader& in, std::uint16_t end_opcode, std::size_t longest,
                          IsCell is_cell, Handle handle) {
  bool truncated = false;
  for (;;) {
    if (context.Stopped()) return Outcome::Aborted;
    std::optional<SheetRecord> record = NextSheetRecord(in, &truncated);
    if (!record) return truncated ? Outcome::UnexpectedEnd : Outcome::Ok;
    if (record->opcode == end_opcode) {
      context.SetLocation(0, 0);
      return Outcome::Ok;
    }
    if (!is_cell(record->opcode)) continue;
    if (record->data.size() > longest) return Outcome::FieldTooWide;
    const Outcome handled = handle(*record);
    if (handled != Outcome::Ok) return handled;
  }
}

// The element index a sheet row holds, before the row window: row + 1 without a header, the row itself with one.
inline long SheetIndexOfRow(long row, bool header) { return header ? row : row + 1; }

// Hands one cell to StoreValue when its column has a variable and its row lies in the window.
inline Outcome StoreSheetCell(ImportContext& context, long column, long row, const CellValue& value) {
  ColumnList& list = context.columns();
  if (column < 0 || column >= static_cast<long>(list.columns.size())) return Outcome::Ok;
  if (list.columns[static_cast<std::size_t>(column)].variable == kNoValue) return Outcome::Ok;
  const long index = SheetIndexOfRow(row, list.header);
  const long first = list.first_row;
  const long last = first + list.row_count - 1;
  if (index < first || index > last) return Outcome::Ok;
  const int element = static_cast<int>(index - first + 1);
  context.SetLocation(static_cast<int>(column) + 1, element);
  return context.StoreValue(static_cast<int>(column), element, value);
}

// A date-time as a day serial.
inline double SerialOf(DateTime d) { return d.day + d.seconds / 86400.0; }

// Walks what an export writes into a worksheet, in the order both types write it: the names row when there is a
// header, then each column's elements from index 1 on. label(column, row, text) writes a text cell,
// number(column, row, value) a real or date-time cell. Aborted when a Stop arrives between columns.
template <typename Label, typename Number>
Outcome WriteSheetCells(ExportContext& context, Label label, Number number) {
  const ColumnList& list = context.columns();
  const int n = static_cast<int>(list.columns.size());
  if (list.header) {
    for (int c = 0; c < n; ++c) {
      if (list.columns[static_cast<std::size_t>(c)].variable != kNoValue) {
        label(c, list.first_row - 1, context.NameOf(c));
      }
    }
  }
  ValueStore& store = context.store();
  for (int c = 0; c < n; ++c) {
    if (context.Stopped()) return Outcome::Aborted;
    const ValueId id = list.columns[static_cast<std::size_t>(c)].variable;
    if (id == kNoValue) continue;
    const ValueDesc& d = store.desc(id);
    const int from = d.is_array() ? std::max<int>(d.start_valid, 1) : 1;
    const int to = d.is_array() ? d.end_valid : 1;
    for (int index = from; index <= to; ++index) {
      std::optional<CellValue> value = context.ValueAt(c, index);
      if (!value) continue;
      const int row = list.header ? index : index - 1;
      if (value->kind == CellValue::Kind::Text) {
        label(c, row, value->text);
      } else {
        number(c, row, *value);
      }
    }
  }
  return Outcome::Ok;
}

}  // namespace tessarin
