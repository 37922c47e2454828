// What every file type of FileImport and FileExport plugs into: the column list of one call, the outcome codes,
// the byte reader and writer the types work with, and the import and export contexts through which a type hands
// values to the common steps (matching columns to variables, the row window, typing and storing, finishing).
//
// A file type never opens, writes or renames a file itself and never raises a message: it reads the bytes it is
// given, appends to the bytes it builds, and returns an Outcome; the common code reports it. Every count, length,
// offset and range read from a file is checked against what is left before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats.h"
#include "value_store.h"

namespace tessarin {

// rsType and rsFormat.
namespace file_type {
inline constexpr int kTessarin = 1;
inline constexpr int kLotus = 2;
inline constexpr int kText = 3;
inline constexpr int kExcel = 4;
inline constexpr int kBinary = 5;
inline constexpr int kNamed = 11;
inline constexpr int kPlain = 12;
}  // namespace file_type

// How a call ends. The codes from 1692 on are the message codes they raise ("%s: ..."); Internal raises 1718 with
// the context's internal number.
enum class Outcome : int {
  Ok = 0,
  Reported = -1,  // a message has been raised already (an invalid column name, an argument check)
  Aborted = -2,   // a user break: the call ends as aborted, without a message
  WriteFailed = 1692,
  ReadFailed = 1693,
  OpenedForWrite = 1694,
  OpenedForRead = 1695,
  NoHeaders = 1696,
  NoDataValues = 1697,
  NoMemory = 1698,
  NeedsFileName = 1699,
  TemplateRequired = 1700,
  TemplateNotLast = 1701,
  FieldTooWide = 1702,
  MissingQuote = 1703,
  WidthNotAllowed = 1704,
  FreeFormat = 1705,
  ExpectingADRXZ = 1706,
  ExpectingBinaryLetter = 1707,
  ExpectingADRX = 1708,
  FormatMismatch = 1709,
  UnexpectedEnd = 1710,
  NoVariables = 1711,
  ColumnsEmpty = 1712,
  ExportNonVariable = 1713,
  ImportNonVariable = 1714,
  UnknownType = 1715,
  InvalidTemplate = 1716,
  Inconsistent = 1717,
  Internal = 1718,
};

// A column's type code in the column list.
enum class ColumnType : std::uint8_t { Alpha = 0, Real = 1, DateTime = 2, Integer = 3, Any = 15 };

inline constexpr int kMaxFieldWidth = 1024;
inline constexpr std::uint16_t kRowsToEnd = 0xFFFF;

struct Column {
  ValueId variable = kNoValue;  // none: the column is skipped (import) or written empty (export)
  ColumnType type = ColumnType::Any;
  char letter = 0;  // the format letter, upper case (A B D I R U X Z); 0 when the file type gives none
  // The width: 0 free. Binary columns keep B and I as negative widths, A and U as positive ones.
  int width = 0;
  // Import bookkeeping of the common code.
  bool stored = false;
  int last_stored = 0;
};

struct ColumnList {
  std::vector<Column> columns;
  bool header = false;              // the layout is _Named
  std::uint16_t first_row = 1;      // import: after the row window; export: the smallest StartValid
  std::uint16_t row_count = 0;      // kRowsToEnd: until the end of the file
  std::uint16_t record_length = 0;  // bytes per row of own _Plain and binary files
  int last_row() const { return first_row + row_count - 1; }
};

// One field's value as a file type hands it over or receives it.
struct CellValue {
  enum class Kind : std::uint8_t { Text, Real, DateTime } kind = Kind::Real;
  std::string_view text;
  double real = 0.0;
  DateTime date;

  static CellValue Text(std::string_view t) { return {Kind::Text, t, 0.0, {}}; }
  static CellValue Real(double x) { return {Kind::Real, {}, x, {}}; }
  static CellValue Date(DateTime d) { return {Kind::DateTime, {}, 0.0, d}; }
};

// The bytes of a file from the place the call starts at (its saved position for a numbered file). Reads that need
// more bytes than are left read nothing and fail.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes, std::size_t start = 0)
      : bytes_(bytes), position_(start > bytes.size() ? bytes.size() : start), start_(position_) {}

  std::size_t position() const { return position_; }
  std::size_t start() const { return start_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ >= bytes_.size(); }
  std::string_view bytes() const { return bytes_; }

  bool Seek(std::size_t position) {
    if (position > bytes_.size()) return false;
    position_ = position;
    return true;
  }
  bool Skip(std::size_t count) {
    if (count > remaining()) return false;
    position_ += count;
    return true;
  }
  // The next `count` bytes, consumed; nullopt (nothing consumed) when fewer are left.
  std::optional<std::string_view> Take(std::size_t count) {
    if (count > remaining()) return std::nullopt;
    std::string_view piece = bytes_.substr(position_, count);
    position_ += count;
    return piece;
  }
  // Whatever is left of the next `count` bytes, consumed.
  std::string_view TakeUpTo(std::size_t count) {
    if (count > remaining()) count = remaining();
    std::string_view piece = bytes_.substr(position_, count);
    position_ += count;
    return piece;
  }
  std::optional<std::uint8_t> U8() { return Little<std::uint8_t>(); }
  std::optional<std::uint16_t> U16() { return Little<std::uint16_t>(); }
  std::optional<std::int16_t> I16() { return Little<std::int16_t>(); }
  std::optional<std::uint32_t> U32() { return Little<std::uint32_t>(); }
  std::optional<std::int32_t> I32() { return Little<std::int32_t>(); }
  std::optional<double> F64() {
    std::optional<std::uint64_t> bits = Little<std::uint64_t>();
    if (!bits) return std::nullopt;
    double x;
    std::memcpy(&x, &*bits, sizeof x);
    return x;
  }
  std::optional<float> F32() {
    std::optional<std::uint32_t> bits = Little<std::uint32_t>();
    if (!bits) return std::nullopt;
    float x;
    std::memcpy(&x, &*bits, sizeof x);
    return x;
  }

 private:
  template <typename T>
  std::optional<T> Little() {
    if (sizeof(T) > remaining()) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[position_ + i])) << (8 * i);
    }
    position_ += sizeof(T);
    return static_cast<T>(value);
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  std::size_t start_ = 0;
};

// The bytes an export builds; the common code puts them in place only once the whole file is ready.
class ByteWriter {
 public:
  std::string& bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  void Put(std::string_view piece) { bytes_.append(piece); }
  void PutRepeat(char ch, std::size_t count) { bytes_.append(count, ch); }
  void U8(std::uint8_t x) { bytes_.push_back(static_cast<char>(x)); }
  void U16(std::uint16_t x) { Little(x, 2); }
  void I16(std::int16_t x) { Little(static_cast<std::uint16_t>(x), 2); }
  void U32(std::uint32_t x) { Little(x, 4); }
  void I32(std::int32_t x) { Little(static_cast<std::uint32_t>(x), 4); }
  void F64(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    Little(bits, 8);
  }
  void F32(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    Little(bits, 4);
  }
  // Overwrites two bytes already written (a header written last).
  void PatchU16(std::size_t offset, std::uint16_t x) {
    bytes_[offset] = static_cast<char>(x & 0xFF);
    bytes_[offset + 1] = static_cast<char>(x >> 8);
  }

 private:
  void Little(std::uint64_t x, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
  }
  std::string bytes_;
};

// What a file type's import steps reach of the call. Implemented by the common code (transfer.cpp).
class ImportContext {
 public:
  virtual ~ImportContext() = default;

  virtual ColumnList& columns() = 0;
  virtual ByteReader& input() = 0;
  // The layout is _Named (the file names its columns); otherwise a template has filled the column list.
  virtual bool named() const = 0;
  virtual ValueStore& store() = 0;
  virtual FormatLists& formats() = 0;
  virtual int century_split() const = 0;
  virtual char separator() const = 0;

  // ParseColumnName: reads a variable reference from `text` (characters that cannot start a name skipped) and makes
  // it the column's variable, creating the name when absent. Reported (1691 raised) when the text names none.
  virtual Outcome NameColumn(int column, std::string_view text) = 0;
  // StoreValue (element index from 1; see the common rules). Columns without a variable ignore it.
  virtual Outcome StoreValue(int column, int index, const CellValue& value) = 0;
  // Turns a column whose type is still any into a date-time column (spreadsheet date cells).
  virtual void MakeDateColumn(int column) = 0;
  // The error location reported with a failure (column from 1; element 0: none).
  virtual void SetLocation(int column, int element) = 0;
  // Polls for a user break: true when the call must end with Outcome::Aborted.
  virtual bool Stopped() = 0;
  // The internal number that Outcome::Internal reports.
  virtual void SetInternal(int number) = 0;

  // For file types that restore whole variables (the own _Named file): the row window of rsStart and rsCount when
  // they were given, and the claim of one variable: false when variables were given and it is not one of them;
  // otherwise its found flag is set and it is emptied (failures are raised: Reported).
  virtual std::optional<int> window_start() const = 0;
  virtual std::optional<int> window_count() const = 0;
  virtual Outcome ClaimVariable(ValueId variable, bool* wanted) = 0;
};

// What a file type's export step reaches of the call. Implemented by the common code (transfer.cpp).
class ExportContext {
 public:
  virtual ~ExportContext() = default;

  virtual const ColumnList& columns() const = 0;
  virtual ByteWriter& output() = 0;
  virtual bool named() const = 0;
  virtual ValueStore& store() = 0;
  virtual FormatLists& formats() = 0;
  virtual char separator() const = 0;

  // The value of a column at an element index: none when the column has no variable or the index lies outside
  // the variable's valid range (a scalar counts only at index 1). Integer-held reals come as reals.
  virtual std::optional<CellValue> ValueAt(int column, int index) = 0;
  // The variable's name as a header shows it (family.member for a member).
  virtual std::string NameOf(int column) = 0;
  // The format text the column's variable uses (DefaultFormatOf).
  virtual std::string FormatTextOf(int column) = 0;
  virtual void SetLocation(int column, int element) = 0;
  virtual bool Stopped() = 0;
};

// One file type: three steps for import and one for export.
class FileFormat {
 public:
  virtual ~FileFormat() = default;
  // _Named: builds the column list from the file (a file type that restores whole variables does all its work
  // here and sets *restored). _Plain: the list comes from the template; the type checks it against the file when
  // it must and sets the first row and the row count. Either way first_row and row_count are set.
  virtual Outcome ReadColumnNames(ImportContext& context, bool* restored) = 0;
  // Reads the rows of the row window (columns().first_row, row_count) and hands every value to StoreValue.
  virtual Outcome ReadRows(ImportContext& context) = 0;
  // Writes the whole file from the checked column list.
  virtual Outcome WriteColumns(ExportContext& context) = 0;
};

// The rows of the row window for the types whose rows are records of columns().record_length bytes (own and
// binary): skips to the first row (a file that ends before it has no rows), polls Stop before each record, ends
// where the input ends on a record's boundary (UnexpectedEnd inside one), and hands each record with its 1-based
// row to read(ByteReader& record, int index); a result other than Ok ends the walk with it. The location is
// cleared at the end.
template <class ReadRecord>
Outcome ReadFixedRecords(ImportContext& context, ReadRecord read) {
  const ColumnList& list = context.columns();
  ByteReader& in = context.input();
  const std::size_t length = list.record_length;
  if (length == 0) return Outcome::Internal;
  if (!in.Skip(static_cast<std::size_t>(list.first_row - 1) * length)) return Outcome::Ok;
  for (int row = 0; row < list.row_count; ++row) {
    if (context.Stopped()) return Outcome::Aborted;
    std::optional<std::string_view> record = in.Take(length);
    if (!record) {
      if (in.at_end()) break;
      return Outcome::UnexpectedEnd;
    }
    ByteReader r(*record);
    if (Outcome outcome = read(r, row + 1); outcome != Outcome::Ok) return outcome;
  }
  context.SetLocation(0, 0);
  return Outcome::Ok;
}

// The letter and width of one column format (a template's FORMAT element or a binary header's descriptor) checked
// for a file type and put into the column: its type, letter and width (binary B and I negative).
Outcome CheckColumnFormat(int type, char letter, int width, Column* column);

// The file types. Text is transfer's own; the others each live in their own file.
std::unique_ptr<FileFormat> MakeTextFormat();
std::unique_ptr<FileFormat> MakeOwnFormat();
std::unique_ptr<FileFormat> MakeBinaryFormat();
std::unique_ptr<FileFormat> MakeLotusFormat();
std::unique_ptr<FileFormat> MakeExcelFormat();

}  // namespace tessarin
