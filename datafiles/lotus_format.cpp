// Lotus worksheets (the WKS record format): written as BOF, RANGE, one COLW1 per column, LABEL and NUMBER cells and
// EOF; read from 1-2-3 files and WK1 files alike (INTEGER, NUMBER, FORMULA and LABEL cells), with date cells
// recognised by their special date and time formats.
#include <algorithm>
#include <string>

#include "sheet_records.h"

namespace tessarin {

namespace {

namespace op {
inline constexpr std::uint16_t kBof = 0;
inline constexpr std::uint16_t kEof = 1;
inline constexpr std::uint16_t kRange = 6;
inline constexpr std::uint16_t kColumnWidth = 8;
inline constexpr std::uint16_t kInteger = 13;
inline constexpr std::uint16_t kNumber = 14;
inline constexpr std::uint16_t kLabel = 15;
inline constexpr std::uint16_t kFormula = 16;
}  // namespace op

// Low nibble 15 has no bit in kDateSubformats, so a cell written with this format byte is not
// taken for a date when it is read back.
constexpr std::uint8_t kPlainFormat = 0x7F;
constexpr std::uint8_t kDateFormat = 0x72;  // special format D1
// With the 7 bytes around the text, the longest label record written holds 247 bytes, well below
// the kLongestCell limit that both readers apply.
constexpr std::size_t kLabelLimit = 240;
constexpr std::size_t kLongestCell = 1023;
// Bit k stands for sub-format k, so one shift tests the low nibble of a format byte: kDateFormat
// gives 2, and 0x1F9C >> 2 is odd, which makes it a date.
constexpr unsigned kDateSubformats = 0x1F9C;  // sub-formats 2, 3, 4, 7..12: the date and time formats

bool IsCell(std::uint16_t opcode) {
  return opcode == op::kInteger || opcode == op::kNumber || opcode == op::kLabel || opcode == op::kFormula;
}

// ReadColumnNames has to run before ReadRows: it takes the range's origin from the RANGE record
// and leaves in rows_from_ the position that ReadRows seeks to. Cells carry sheet coordinates, and
// start_column_ turns a sheet column into a position in the column list. WriteColumns uses none of
// this state.
class LotusFormat final : public FileFormat {
 public:
  Outcome ReadColumnNames(ImportContext& context, bool* restored) override;
  Outcome ReadRows(ImportContext& context) override;
  Outcome WriteColumns(ExportContext& context) override;

 private:
  long start_column_ = 0;
  long start_row_ = 0;
  std::size_t rows_from_ = 0;  // where the cells are read from
};

Outcome LotusFormat::ReadColumnNames(ImportContext& context, bool* restored) {
  *restored = false;
  ByteReader& in = context.input();
  ColumnList& list = context.columns();
  bool truncated = false;
  std::optional<SheetRecord> bof = NextSheetRecord(in, &truncated);
  // 1-2-3 (0404), Symphony (0405) and 1-2-3 release 2 (0406) worksheets.
  if (!bof || bof->opcode != op::kBof || bof->data.size() != 2) return Outcome::Inconsistent;
  // The size check above guarantees both bytes. The low byte comes first, so the 0x0404 that
  // WriteColumns puts out passes as low 4, high 4.
  const auto low = static_cast<unsigned char>(bof->data[0]);
  const auto high = static_cast<unsigned char>(bof->data[1]);
  if (high != 0x04 || low < 0x04 || low > 0x06) return Outcome::Inconsistent;
  std::optional<SheetRecord> range;
  for (;;) {
    if (context.Stopped()) return Outcome::Aborted;
    std::optional<SheetRecord> record = NextSheetRecord(in, &truncated);
    if (!record) return Outcome::UnexpectedEnd;
    if (record->opcode == op::kRange) {
      range = record;
      break;
    }
  }
  ByteReader r(range->data);
  std::optional<std::uint16_t> c1 = r.U16(), r1 = r.U16(), c2 = r.U16(), r2 = r.U16();
  // The four reads run left to right and take two bytes each, so when r2 is present the other
  // three are too and can be dereferenced.
  if (!r2) return Outcome::Inconsistent;
  if (*c1 == 0xFFFF) return Outcome::NoDataValues;
  if (*c2 < *c1 || *r2 < *r1) return Outcome::Inconsistent;
  start_column_ = *c1;
  start_row_ = *r1;
  const long columns = *c2 - *c1 + 1;
  // A header takes the range's first row away from the data. Rows 4 to 10 with a header give 6
  // data rows and first_row 5; without one they give 7 rows, and first_row is still 5 because
  // SheetIndexOfRow then adds 1 to the sheet row.
  const long rows = *r2 - *r1 + 1 - (list.header ? 1 : 0);
  if (context.named()) list.columns.assign(static_cast<std::size_t>(columns), Column{});
  list.first_row = static_cast<std::uint16_t>(std::min(65535L, start_row_ + 1));
  list.row_count = static_cast<std::uint16_t>(std::max(0L, rows));
  // This start holds when no names are read. Labels of a header row are then met again in
  // ReadRows, where StoreSheetCell drops them because their index lies one below first_row.
  rows_from_ = in.position();
  if (!context.named()) return Outcome::Ok;
  // The header: the labels of the range's first row name the columns.
  bool in_header = false;
  for (;;) {
    // The position is kept before each record because the end of the header shows only once a cell
    // of another row has been consumed. ReadRows must start on that cell, not after it, or the
    // first value would be lost.
    const std::size_t before = in.position();
    if (context.Stopped()) return Outcome::Aborted;
    std::optional<SheetRecord> record = NextSheetRecord(in, &truncated);
    if (!record || record->opcode == op::kEof) {
      rows_from_ = before;
      break;
    }
    if (!IsCell(record->opcode)) continue;
    if (!in_header && record->opcode != op::kLabel) continue;
    ByteReader cell(record->data);
    cell.U8();
    std::optional<std::uint16_t> column = cell.U16();
    std::optional<std::uint16_t> row = cell.U16();
    if (!row) continue;
    if (*row != start_row_) {
      if (in_header) {
        rows_from_ = before;
        break;
      }
      continue;
    }
    in_header = true;
    // A number or formula in the header row names nothing, but it still counts as part of the
    // header.
    if (record->opcode != op::kLabel) continue;
    if (record->data.size() > kLongestCell) return Outcome::FieldTooWide;
    const long at = static_cast<long>(*column) - start_column_;
    if (at < 0 || at >= columns) {
      context.SetInternal(51);
      return Outcome::Internal;
    }
    // Cell data is a format byte, two bytes each of column and row, an alignment character, the
    // text and a NUL. The text thus starts at 6 and is 7 shorter than the data; data of 6 bytes or
    // fewer gives an empty text, which keeps the subtraction from wrapping.
    std::string_view text =
        record->data.size() > 6 ? record->data.substr(6, record->data.size() - 7) : std::string_view();
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    context.SetLocation(static_cast<int>(at) + 1, 0);
    Outcome named = context.NameColumn(static_cast<int>(at), text);
    if (named != Outcome::Ok) return named;
  }
  // This runs after the naming loop, so columns whose header cell is missing get the letter as
  // well.
  for (Column& c : list.columns) c.letter = 'Z';
  context.SetLocation(0, 0);
  return Outcome::Ok;
}

Outcome LotusFormat::ReadRows(ImportContext& context) {
  ByteReader& in = context.input();
  ColumnList& list = context.columns();
  in.Seek(rows_from_);
  const auto is_cell = [](std::uint16_t opcode) { return IsCell(opcode); };
  return ForEachCellRecord(context, in, op::kEof, kLongestCell, is_cell, [&](const SheetRecord& record) {
    ByteReader cell(record.data);
    std::optional<std::uint8_t> format = cell.U8();
    std::optional<std::uint16_t> column_number = cell.U16();
    std::optional<std::uint16_t> row = cell.U16();
    // A cell too short for its coordinates is passed over without ending the import. A present row
    // also proves that format and column_number were read, which the dereferences below rely on.
    if (!row) return Outcome::Ok;
    const long column = static_cast<long>(*column_number) - start_column_;
    std::optional<CellValue> value;
    switch (record.opcode) {
      case op::kInteger:
        if (std::optional<std::int16_t> x = cell.I16()) value = CellValue::Real(*x);
        break;
      case op::kNumber:
      case op::kFormula:
        if (std::optional<double> x = cell.F64()) value = CellValue::Real(*x);
        break;
      default: {
        std::string_view text =
            record.data.size() > 6 ? record.data.substr(6, record.data.size() - 7) : std::string_view();
        text = text.substr(0, std::min(text.find('\0'), text.size()));
        value = CellValue::Text(text);
        break;
      }
    }
    if (!value) return Outcome::Ok;
    // The bounds are tested here because the column list is indexed before StoreSheetCell makes
    // its own check. With a range that starts at sheet column 2, a cell in column 1 gives -1 and
    // must not reach the list.
    if (value->kind == CellValue::Kind::Real && column >= 0 && column < static_cast<long>(list.columns.size())) {
      const unsigned subformat = *format & 0x0F;
      // Only the three type bits and the low nibble are compared; the top bit of the format byte
      // is ignored. A column whose type is already settled is left alone, and the marking comes
      // before the cell itself is stored.
      if ((*format & 0x70) == 0x70 && (kDateSubformats >> subformat & 1) &&
          list.columns[static_cast<std::size_t>(column)].type == ColumnType::Any) {
        context.MakeDateColumn(static_cast<int>(column));
      }
    }
    return StoreSheetCell(context, column, *row, *value);
  });
}

Outcome LotusFormat::WriteColumns(ExportContext& context) {
  const ColumnList& list = context.columns();
  ByteWriter& out = context.output();
  const int n = static_cast<int>(list.columns.size());
  if (n > 0xFFFF) return Outcome::FieldTooWide;
  // The length must equal the bytes the caller puts out next, because a reader finds the following
  // record by it alone.
  auto record = [&](std::uint16_t opcode, std::size_t length) {
    out.U16(opcode);
    out.U16(static_cast<std::uint16_t>(length));
  };
  record(op::kBof, 2);
  out.U16(0x0404);
  record(op::kRange, 8);
  out.U16(0);
  out.U16(static_cast<std::uint16_t>(list.first_row - 1));
  out.U16(static_cast<std::uint16_t>(n - 1));
  out.U16(static_cast<std::uint16_t>(list.last_row() + (list.header ? 1 : 0)));
  for (int c = 0; c < n; ++c) {
    record(op::kColumnWidth, 3);
    out.U16(static_cast<std::uint16_t>(c));
    out.U8(9);
  }
  auto label = [&](int column, int row, std::string_view text) {
    text = text.substr(0, std::min(text.size(), kLabelLimit));
    // The 7 extra bytes are the format, column, row, alignment character and closing NUL, so "abc"
    // makes a record of 10.
    record(op::kLabel, text.size() + 7);
    out.U8(kPlainFormat);
    out.U16(static_cast<std::uint16_t>(column));
    out.U16(static_cast<std::uint16_t>(row));
    out.U8('\'');
    out.Put(text);
    out.U8(0);
  };
  const Outcome cells = WriteSheetCells(context, label, [&](int column, int row, const CellValue& value) {
    const bool date = value.kind == CellValue::Kind::DateTime;
    // One format byte, two 16-bit coordinates and an 8-byte double make 13.
    record(op::kNumber, 13);
    out.U8(date ? kDateFormat : kPlainFormat);
    out.U16(static_cast<std::uint16_t>(column));
    out.U16(static_cast<std::uint16_t>(row));
    out.F64(date ? SerialOf(value.date) : value.real);
  });
  if (cells != Outcome::Ok) return cells;
  record(op::kEof, 0);
  return Outcome::Ok;
}

}  // namespace

std::unique_ptr<FileFormat> MakeLotusFormat() { return std::make_unique<LotusFormat>(); }

}  // namespace tessarin
