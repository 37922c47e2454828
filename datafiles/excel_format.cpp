// Excel worksheets: written in the BIFF2 record format (BOF, the ready-made block of 21 number formats, DIMENSIONS,
// LABEL and NUMBER cells, EOF); read from BIFF2 and BIFF3 files (INTEGER, NUMBER, LABEL and RK cells), with date
// cells recognised through their number formats and the 1904 date system honoured.
#include <algorithm>
#include <array>
#include <string>

#include "sheet_records.h"

namespace tessarin {

namespace {

namespace op {
// A trailing 2 or 3 gives the BIFF version a record belongs to, since both versions use different
// opcodes for the same purpose. Those without a digit are looked for in either kind of file.
inline constexpr std::uint16_t kDimensions2 = 0x0000;
inline constexpr std::uint16_t kInteger2 = 0x0002;
inline constexpr std::uint16_t kNumber2 = 0x0003;
inline constexpr std::uint16_t kLabel2 = 0x0004;
inline constexpr std::uint16_t kBof2 = 0x0009;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kFormat = 0x001E;
inline constexpr std::uint16_t kFormatCount = 0x001F;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kBuiltinFormatCount = 0x0056;
inline constexpr std::uint16_t kDimensions3 = 0x0200;
inline constexpr std::uint16_t kNumber3 = 0x0203;
inline constexpr std::uint16_t kLabel3 = 0x0204;
inline constexpr std::uint16_t kBof3 = 0x0209;
inline constexpr std::uint16_t kXf3 = 0x0243;
inline constexpr std::uint16_t kRk3 = 0x027E;
}  // namespace op

constexpr std::uint16_t kWorksheet = 16;
// The longest text a BIFF2 LABEL can carry, as its length is stored in a single byte.
constexpr std::size_t kLabelLimit = 255;
constexpr std::size_t kLongestCell = 269;
constexpr std::size_t kFormatBytesRead = 270;
// Matches the six bits a BIFF2 cell keeps for its format index, 0 to 63, so such an index always
// fits date_formats_.
constexpr int kFormatsNoted = 64;
// Position of "m/d/yy" in kFormats. The two must stay in step, or exported dates would be shown in
// another format.
constexpr std::uint8_t kDateFormatIndex = 12;
// Days between the 1900 and 1904 serial systems: serial 0 of a 1904 file is serial 1462 in the
// other.
constexpr std::int32_t k1904Offset = 1462;

// The formats of the ready-made block, indices 0 to 20.
constexpr std::array<std::string_view, 21> kFormats = {"General",
                                                       "0",
                                                       "0.00",
                                                       "#,##0",
                                                       "#,##0.00",
                                                       "$#,##0 ;($#,##0)",
                                                       "$#,##0 ;[Red]($#,##0)",
                                                       "$#,##0.00 ;($#,##0.00)",
                                                       "$#,##0.00 ;[Red]($#,##0.00)",
                                                       "0%",
                                                       "0.00%",
                                                       "0.00E+00",
                                                       "m/d/yy",
                                                       "d-mmm-yy",
                                                       "d-mmm",
                                                       "mmm-yy",
                                                       "h:mm AM/PM",
                                                       "h:mm:ss AM/PM",
                                                       "h:mm",
                                                       "h:mm:ss",
                                                       "m/d/yy h:mm"};

// Whether a number format shows a date or a time: its first character, past blanks and escaped characters.
bool IsDateFormat(std::string_view format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == ' ') continue;
    // Skips the backslash here and the character after it through the loop's own increment, so an
    // escaped letter such as "\d" is not taken for a day code.
    if (c == '\\') {
      ++i;
      continue;
    }
    // The first other character decides alone: "h:mm" is a date format, while "$#,##0" or a format
    // opening with a bracket is not.
    return c == 'd' || c == 'h' || c == 'm' || c == 'y' || c == 'D' || c == 'H' || c == 'M' || c == 'Y';
  }
  return false;
}

// Unpacks a BIFF3 RK number. Bit 1 tells an integer from a shortened double, and bit 0 asks for a
// division by 100. For example, 495 has both bits set: 495 >> 2 is 123, and the result is 1.23.
double RkValue(std::uint32_t rk) {
  double x = 0;
  if (rk & 2) {
    // The shift is done on the signed type so that negative integers keep their sign.
    x = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    // The upper 30 bits are the top of an IEEE double whose lower 34 bits are zero: 0x3FF00000
    // gives 1.0. The two flag bits are masked off first, or they would end up in the mantissa.
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & ~3u) << 32;
    std::memcpy(&x, &bits, sizeof x);
  }
  if (rk & 1) x /= 100;
  return x;
}

// Accepts only the cell opcodes of the version found in BOF. CellOf relies on this filter, because
// its default branches treat whatever is left as a label.
bool IsCell(std::uint16_t opcode, bool biff3) {
  if (biff3) return opcode == op::kNumber3 || opcode == op::kLabel3 || opcode == op::kRk3;
  return opcode == op::kInteger2 || opcode == op::kNumber2 || opcode == op::kLabel2;
}

// One object carries an import from ReadColumnNames to ReadRows, which depends on the version,
// date formats and positions noted there. WriteColumns uses none of these fields.
class ExcelFormat final : public FileFormat {
 public:
  Outcome ReadColumnNames(ImportContext& context, bool* restored) override;
  Outcome ReadRows(ImportContext& context) override;
  Outcome WriteColumns(ExportContext& context) override;

 private:
  // A cell's text (LABEL) or number; nullopt for a record that holds neither.
  std::optional<CellValue> CellOf(const SheetRecord& record, std::uint16_t* row, std::uint16_t* column,
                                  int* format_index) const;

  bool biff3_ = false;
  bool date1904_ = false;
  // Indexed by the order of FORMAT records after a count record; true where IsDateFormat accepted
  // the text.
  std::array<bool, kFormatsNoted> date_formats_{};
  // Byte offset of the first XF record, counted from its header. Unset when none came before
  // DIMENSIONS, and BIFF3 cells then have no known format.
  std::optional<std::size_t> first_xf_;
  // Zero-based first column and row from DIMENSIONS. A cell's place in the column list is its
  // sheet column minus first_column_.
  long first_column_ = 0;
  long first_row_ = 0;
  // Where ReadRows starts: just after DIMENSIONS for a template import, or at the first cell after
  // the header row for a named one.
  std::size_t rows_from_ = 0;
  // The whole input, kept so that CellOf can jump back to XF records. It is only a view, so the
  // input must outlive its use.
  std::string_view bytes_;
};

std::optional<CellValue> ExcelFormat::CellOf(const SheetRecord& record, std::uint16_t* row, std::uint16_t* column,
                                             int* format_index) const {
  ByteReader cell(record.data);
  std::optional<std::uint16_t> r = cell.U16();
  std::optional<std::uint16_t> c = cell.U16();
  // Testing the second read covers both, because a failed read consumes nothing and the next one
  // of the same size then fails too.
  if (!c) return std::nullopt;
  *row = *r;
  *column = *c;
  *format_index = -1;
  if (!biff3_) {
    // BIFF2 cells hold their format in three attribute bytes. The low six bits of the second are
    // the format index: 0x4C gives 12.
    std::optional<std::string_view> attributes = cell.Take(3);
    if (!attributes) return std::nullopt;
    *format_index = static_cast<unsigned char>((*attributes)[1]) & 0x3F;
    switch (record.opcode) {
      case op::kInteger2:
        if (std::optional<std::uint16_t> x = cell.U16()) return CellValue::Real(*x);
        return std::nullopt;
      case op::kNumber2:
        if (std::optional<double> x = cell.F64()) return CellValue::Real(*x);
        return std::nullopt;
      default: {
        std::optional<std::uint8_t> length = cell.U8();
        if (!length) return std::nullopt;
        // A stated length beyond the record's end yields the shorter text that is there, not a
        // failure.
        return CellValue::Text(cell.TakeUpTo(*length));
      }
    }
  }
  std::optional<std::uint16_t> xf = cell.U16();
  if (!xf) return std::nullopt;
  // The format of a BIFF3 cell comes from its XF record, when a well-formed one stands where the index says.
  if (first_xf_) {
    // Finds the XF record by arithmetic, taking them to lie back to back, each with a 4-byte
    // header and 12 bytes of data. With the first at 500, index 3 is looked for at 548.
    const std::size_t at = *first_xf_ + 16 * static_cast<std::size_t>(*xf & 0x0FFF);
    if (at + 16 <= bytes_.size()) {
      ByteReader xf_record(bytes_.substr(at, 16));
      // The computed place may hold something else, so opcode and length are verified. On a
      // mismatch the format stays -1 and the cell is still read, merely without date detection.
      if (*xf_record.U16() == op::kXf3 && *xf_record.U16() == 12) {
        xf_record.U8();
        *format_index = *xf_record.U8();
      }
    }
  }
  switch (record.opcode) {
    case op::kNumber3:
      if (std::optional<double> x = cell.F64()) return CellValue::Real(*x);
      return std::nullopt;
    case op::kRk3:
      if (std::optional<std::uint32_t> rk = cell.U32()) return CellValue::Real(RkValue(*rk));
      return std::nullopt;
    default: {
      std::optional<std::uint16_t> length = cell.U16();
      if (!length) return std::nullopt;
      return CellValue::Text(cell.TakeUpTo(*length));
    }
  }
}

// Works in two passes: first the records up to DIMENSIONS, collecting date mode, formats and the
// first XF, then, for a named layout only, the header row. It must run before ReadRows.
Outcome ExcelFormat::ReadColumnNames(ImportContext& context, bool* restored) {
  *restored = false;
  ByteReader& in = context.input();
  ColumnList& list = context.columns();
  bytes_ = in.bytes();
  bool truncated = false;
  std::optional<SheetRecord> bof = NextSheetRecord(in, &truncated);
  if (!bof) return Outcome::Inconsistent;
  if (bof->opcode == op::kBof2 && bof->data.size() == 4) {
    biff3_ = false;
  } else if (bof->opcode == op::kBof3 && bof->data.size() == 6) {
    biff3_ = true;
  } else {
    return Outcome::Inconsistent;
  }
  ByteReader b(bof->data);
  b.U16();
  if (*b.U16() != kWorksheet) return Outcome::Inconsistent;
  // DIMENSIONS ends the first pass, so format and date mode records placed after it have no
  // effect.
  const std::uint16_t dimensions = biff3_ ? op::kDimensions3 : op::kDimensions2;
  bool counting = false;
  int format_number = 0;
  std::optional<SheetRecord> found;
  for (;;) {
    if (context.Stopped()) return Outcome::Aborted;
    // Taken before the record is read, so that first_xf_ points at the header, which CellOf
    // checks.
    const std::size_t at = in.position();
    std::optional<SheetRecord> record = NextSheetRecord(in, &truncated);
    if (!record) return Outcome::UnexpectedEnd;
    if (record->opcode == op::kEof) return Outcome::NoDataValues;
    if (record->opcode == dimensions) {
      found = record;
      break;
    }
    switch (record->opcode) {
      case op::kDateMode:
        if (record->data.size() == 2) date1904_ = ByteReader(record->data).U16() == std::uint16_t{1};
        break;
      case op::kXf3:
        if (!first_xf_) first_xf_ = at;
        break;
      case op::kFormatCount:
      case op::kBuiltinFormatCount:
        counting = true;
        format_number = 0;
        break;
      case op::kFormat:
        // Formats are noted only after a count record, which restarts the numbering at 0. Those
        // past the 64th are passed over.
        if (counting && format_number < kFormatsNoted) {
          ByteReader f(record->data.substr(0, std::min(record->data.size(), kFormatBytesRead)));
          std::optional<std::uint8_t> length = f.U8();
          if (length) date_formats_[static_cast<std::size_t>(format_number)] = IsDateFormat(f.TakeUpTo(*length));
        }
        // Counts unreadable formats as well, so later ones keep the index that cells refer to.
        ++format_number;
        break;
      default:
        break;
    }
  }
  ByteReader d(found->data);
  std::optional<std::uint16_t> r1 = d.U16(), r2 = d.U16(), c1 = d.U16(), c2 = d.U16();
  // The four reads run in order, so the last one succeeding means that all did.
  if (!c2) return Outcome::Inconsistent;
  // The ends are exclusive. Rows 0 to 11 with a header leave 11 - 0 - 1 = 10 data rows; equal
  // bounds mean an empty sheet.
  if (*c2 <= *c1 || *r2 <= *r1) return Outcome::NoDataValues;
  first_row_ = *r1;
  first_column_ = *c1;
  const long columns = *c2 - *c1;
  const long rows = static_cast<long>(*r2) - *r1 - (list.header ? 1 : 0);
  // A template has already filled the list, so only a named layout builds it here. New columns
  // start as type any, which lets ReadRows turn them into date columns.
  if (context.named()) list.columns.assign(static_cast<std::size_t>(columns), Column{});
  list.first_row = static_cast<std::uint16_t>(std::min(65535L, first_row_ + 1));
  list.row_count = static_cast<std::uint16_t>(std::max(0L, rows));
  rows_from_ = in.position();
  if (!context.named()) return Outcome::Ok;
  bool in_header = false;
  for (;;) {
    const std::size_t before = in.position();
    if (context.Stopped()) return Outcome::Aborted;
    std::optional<SheetRecord> record = NextSheetRecord(in, &truncated);
    if (!record || record->opcode == op::kEof) {
      // Steps back to the end record, so that ReadRows meets the same end.
      rows_from_ = before;
      break;
    }
    if (!IsCell(record->opcode, biff3_)) continue;
    if (record->data.size() > kLongestCell) return Outcome::FieldTooWide;
    std::uint16_t row = 0, column = 0;
    int format_index = -1;
    std::optional<CellValue> value = CellOf(*record, &row, &column, &format_index);
    if (!value) continue;
    // Until the header has begun, cells of other rows are passed over. Once it has, the first cell
    // of another row closes it, and rows_from_ goes back to that cell so it is read again as data.
    if (row != first_row_) {
      if (in_header) {
        rows_from_ = before;
        break;
      }
      continue;
    }
    const bool label = record->opcode == op::kLabel2 || record->opcode == op::kLabel3;
    // The header begins at the first label in the first row. Numbers in that row name nothing, so
    // their columns keep no variable and are skipped on import.
    if (!in_header && !label) continue;
    in_header = true;
    if (!label) continue;
    const long at = static_cast<long>(column) - first_column_;
    // A label outside the range DIMENSIONS announced would index past the column list.
    if (at < 0 || at >= columns) {
      context.SetInternal(61);
      return Outcome::Internal;
    }
    // Set before naming, so a rejected name is reported with its 1-based column.
    context.SetLocation(static_cast<int>(at) + 1, 0);
    Outcome named = context.NameColumn(static_cast<int>(at), value->text);
    if (named != Outcome::Ok) return named;
  }
  for (Column& c : list.columns) c.letter = 'Z';
  context.SetLocation(0, 0);
  return Outcome::Ok;
}

Outcome ExcelFormat::ReadRows(ImportContext& context) {
  ByteReader& in = context.input();
  ColumnList& list = context.columns();
  in.Seek(rows_from_);
  const auto is_cell = [this](std::uint16_t opcode) { return IsCell(opcode, biff3_); };
  return ForEachCellRecord(context, in, op::kEof, kLongestCell, is_cell, [&](const SheetRecord& record) {
    std::uint16_t row = 0, column_number = 0;
    int format_index = -1;
    std::optional<CellValue> value = CellOf(record, &row, &column_number, &format_index);
    // A cell too short to decode is skipped and the walk goes on.
    if (!value) return Outcome::Ok;
    const long column = static_cast<long>(column_number) - first_column_;
    // The range test protects the column list lookup. Cells outside it are still passed to
    // StoreSheetCell.
    if (value->kind == CellValue::Kind::Real && column >= 0 && column < static_cast<long>(list.columns.size())) {
      const Column& c = list.columns[static_cast<std::size_t>(column)];
      // Only undecided columns follow the cell's format; a type set by a template stands. The
      // bounds matter because -1 means no format and a BIFF3 index can reach 255.
      if (c.type == ColumnType::Any && format_index >= 0 && format_index < kFormatsNoted &&
          date_formats_[static_cast<std::size_t>(format_index)]) {
        context.MakeDateColumn(static_cast<int>(column));
      }
      // Comes after MakeDateColumn because c refers to the live column, so the very first date
      // cell is shifted too. Serial 100 becomes 1562.
      if (date1904_ && c.type == ColumnType::DateTime) value->real += k1904Offset;
    }
    return StoreSheetCell(context, column, row, *value);
  });
}

Outcome ExcelFormat::WriteColumns(ExportContext& context) {
  const ColumnList& list = context.columns();
  ByteWriter& out = context.output();
  const int n = static_cast<int>(list.columns.size());
  // Column numbers and the DIMENSIONS end are 16-bit fields.
  if (n > 0xFFFF) return Outcome::FieldTooWide;
  // Writes a record header. The length must equal the bytes put after it, since a reader finds the
  // next record by it.
  auto record = [&](std::uint16_t opcode, std::size_t length) {
    out.U16(opcode);
    out.U16(static_cast<std::uint16_t>(length));
  };
  record(op::kBof2, 4);
  out.U16(2);
  out.U16(kWorksheet);
  record(op::kFormatCount, 2);
  out.U16(static_cast<std::uint16_t>(kFormats.size()));
  for (std::string_view format : kFormats) {
    // One length byte plus the text.
    record(op::kFormat, 1 + format.size());
    out.U8(static_cast<std::uint8_t>(format.size()));
    out.Put(format);
  }
  record(op::kDimensions2, 8);
  out.U16(static_cast<std::uint16_t>(list.first_row - 1));
  out.U16(static_cast<std::uint16_t>(list.first_row + list.row_count + (list.header ? 1 : 0)));
  out.U16(0);
  out.U16(static_cast<std::uint16_t>(n));
  auto label = [&](int column, int row, std::string_view text) {
    // Longer text is cut to 255 bytes without an error, so that the one-byte length below cannot
    // wrap.
    text = text.substr(0, std::min(text.size(), kLabelLimit));
    // Eight bytes precede the text: row 2, column 2, attributes 3 and length 1.
    record(op::kLabel2, text.size() + 8);
    out.U16(static_cast<std::uint16_t>(row));
    out.U16(static_cast<std::uint16_t>(column));
    out.PutRepeat('\0', 3);
    out.U8(static_cast<std::uint8_t>(text.size()));
    out.Put(text);
  };
  const Outcome cells = WriteSheetCells(context, label, [&](int column, int row, const CellValue& value) {
    const bool date = value.kind == CellValue::Kind::DateTime;
    // Row 2, column 2, attributes 3 and the double 8 make 15.
    record(op::kNumber2, 15);
    out.U16(static_cast<std::uint16_t>(row));
    out.U16(static_cast<std::uint16_t>(column));
    out.U8(0);
    // The middle attribute byte, the one CellOf reads. Index 12 lets a later import recognise the
    // column as dates, while 0 is General.
    out.U8(date ? kDateFormatIndex : 0);
    out.U8(0);
    out.F64(date ? SerialOf(value.date) : value.real);
  });
  if (cells != Outcome::Ok) return cells;
  // Written only when all cells succeeded; an empty body marks the end of the sheet.
  record(op::kEof, 0);
  return Outcome::Ok;
}

}  // namespace

// The class is in the unnamed namespace, so other files obtain it only here, through the
// FileFormat interface.
std::unique_ptr<FileFormat> MakeExcelFormat() { return std::make_unique<ExcelFormat>(); }

}  // namespace tessarin
