// Binary record files: one fixed-length record per row, each field exactly its width (texts, IEEE singles and
// doubles, day numbers, signed and unsigned integers of 1 to 4 bytes, skipped bytes). _Plain files are described by
// a template; _Named files carry a header of column names and descriptors before the records.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "file_format.h"
#include "language_limits.h"

namespace tessarin {

namespace {

// Turns fixed-length records into column values and column values back into records, working on
// the byte reader and writer that the context supplies. Reading takes two steps in a fixed order:
// ReadColumnNames settles the columns, the record length and the row count in the shared
// ColumnList, and ReadRows then decodes by that list. WriteColumns makes the reverse journey, with
// the header first if the list asks for one. Widths may be stored negative, so WidthOf is applied
// wherever bytes are counted.
constexpr std::size_t kHeaderSize = 8;

int WidthOf(const Column& column) { return column.width < 0 ? -column.width : column.width; }

DateTime SaneDate(DateTime d) {
  d.seconds = std::clamp(d.seconds, 0, kSecondsPerDay - 1);
  // Day 0 passes unclamped and so stays distinct from a real day; other days are forced into the
  // calendar's range, since the file may hold any 32-bit number.
  if (d.day != 0) d.day = std::clamp(d.day, kFirstDay, kLastDay);
  return d;
}

// The low 32 bits of a real rounded half away from zero (an integer-held real as it is).
std::uint32_t IntegerBits(double x) {
  if (!std::isfinite(x)) return 0;
  const double rounded = std::round(x);
  // The remainder keeps the cast to 64 bits within range for huge values and retains the sign. -1
  // gives 0xFFFFFFFF and 4294967298 gives 2.
  const double wrapped = std::fmod(rounded, 4294967296.0);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
}

// A double as the nearest single; beyond the single range, an infinity of its sign.
float SingleOf(double x) {
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  // The range is tested before the cast because converting a double outside the range of float is
  // undefined in C++.
  if (x > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (x < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

class BinaryFormat final : public FileFormat {
 public:
  Outcome ReadColumnNames(ImportContext& context, bool* restored) override;
  Outcome ReadRows(ImportContext& context) override;
  Outcome WriteColumns(ExportContext& context) override;

 private:
  static Outcome ReadHeader(ImportContext& context);
};

Outcome BinaryFormat::ReadHeader(ImportContext& context) {
  ByteReader& in = context.input();
  ColumnList& list = context.columns();
  std::optional<std::uint16_t> count = in.U16();
  std::optional<std::uint16_t> names_length = in.U16();
  std::optional<std::uint16_t> record_length = in.U16();
  std::optional<std::uint16_t> reserved = in.U16();
  // A reader that has run out gives nullopt for the later fields too, so testing the last of the
  // four covers them together.
  if (!reserved) return Outcome::ReadFailed;
  if (*reserved != 0 || *count == 0) return Outcome::Inconsistent;
  std::optional<std::string_view> names = in.Take(*names_length);
  if (!names) return Outcome::Inconsistent;
  list.columns.assign(*count, Column{});
  std::size_t at = 0;
  for (std::size_t c = 0; c < list.columns.size(); ++c) {
    context.SetLocation(static_cast<int>(c) + 1, 0);
    // The name block holds one NUL-terminated name for each column. An empty name still uses up
    // its NUL, which keeps the later names in step with their columns.
    const std::size_t end = names->find('\0', at);
    if (end == std::string_view::npos) return Outcome::Inconsistent;
    std::string_view name = names->substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    Outcome named = context.NameColumn(static_cast<int>(c), name);
    if (named != Outcome::Ok) return named;
  }
  // The names must fill the block exactly; left-over bytes mean that the count and the length
  // disagree.
  if (at != names->size()) return Outcome::Inconsistent;
  long total = 0;
  for (std::size_t c = 0; c < list.columns.size(); ++c) {
    context.SetLocation(static_cast<int>(c) + 1, 0);
    std::optional<std::uint8_t> letter = in.U8();
    std::optional<std::uint16_t> width = in.U16();
    if (!width) return Outcome::ReadFailed;
    if (*width > kMaxFieldWidth) return Outcome::FieldTooWide;
    Column& column = list.columns[c];
    // The names are assigned before this call, which rebuilds the column but carries its variable
    // over. Reversing the order would need the same care.
    Outcome checked = CheckColumnFormat(file_type::kBinary, static_cast<char>(*letter), *width, &column);
    if (checked != Outcome::Ok) return checked;
    // A skipped column loses its variable even if the header named it, so nothing is stored for
    // it.
    if (column.letter == 'X') column.variable = kNoValue;
    total += *width;
  }
  // The descriptors must add up to the stated record length; otherwise each record after the first
  // would be read from a shifted place.
  if (total != *record_length) return Outcome::Inconsistent;
  context.SetLocation(0, 0);
  return Outcome::Ok;
}

Outcome BinaryFormat::ReadColumnNames(ImportContext& context, bool* restored) {
  *restored = false;
  if (context.named()) {
    Outcome header = ReadHeader(context);
    if (header != Outcome::Ok) return header;
  }
  ColumnList& list = context.columns();
  long length = 0;
  for (const Column& c : list.columns) length += WidthOf(c);
  // Also catches an empty column list, and guards the division below against zero.
  if (length <= 0) return Outcome::Inconsistent;
  if (length > 0xFFFF) return Outcome::FieldTooWide;
  list.record_length = static_cast<std::uint16_t>(length);
  list.first_row = 1;
  // Counts whole records in what is left after the header, at most 65534. With 25 bytes left and a
  // length of 10 there are 2 rows, and the last 5 bytes are not counted.
  list.row_count = static_cast<std::uint16_t>(
      std::min<std::size_t>(context.input().remaining() / static_cast<std::size_t>(length), 0xFFFE));
  return Outcome::Ok;
}

Outcome BinaryFormat::ReadRows(ImportContext& context) {
  const ColumnList& list = context.columns();
  return ReadFixedRecords(context, [&](ByteReader& r, int index) {
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
      const Column& column = list.columns[c];
      const int width = WidthOf(column);
      // The field is taken before the column is tested, so a skipped column still moves the reader
      // on. The result is used untested: the record must hold the sum of the widths, as computed
      // in ReadColumnNames.
      std::string_view field = *r.Take(static_cast<std::size_t>(width));
      if (column.variable == kNoValue || column.letter == 'X') continue;
      context.SetLocation(static_cast<int>(c) + 1, index);
      ByteReader f(field);
      std::optional<CellValue> value;
      switch (column.letter) {
        case 'A': {
          // Undoes the NUL padding of WriteColumns. B columns keep their full width, trailing NULs
          // included.
          std::size_t end = field.size();
          while (end > 0 && field[end - 1] == '\0') --end;
          value = CellValue::Text(field.substr(0, end));
          break;
        }
        case 'B':
          value = CellValue::Text(field);
          break;
        case 'R':
          value = CellValue::Real(width == 4 ? static_cast<double>(*f.F32()) : *f.F64());
          break;
        case 'D': {
          DateTime d;
          d.day = *f.I32();
          d.seconds = width == 8 ? *f.I32() : 0;
          value = CellValue::Date(SaneDate(d));
          break;
        }
        case 'I':
        case 'U': {
          // The bytes are joined lowest first, whatever the byte order of the machine.
          std::uint32_t bits = 0;
          for (int k = 0; k < width; ++k)
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(field[k])) << (8 * k);
          double x = bits;
          // Sign extension for 1 to 3 bytes: with width 2, the bytes FE FF give 65534, the top bit
          // is set, and 65534 - 65536 is -2. Four bytes go through int32 instead.
          if (column.letter == 'I' && width < 4 && (bits & (1u << (8 * width - 1)))) {
            x = static_cast<double>(static_cast<std::int64_t>(bits) - (std::int64_t{1} << (8 * width)));
          } else if (column.letter == 'I' && width == 4) {
            x = static_cast<std::int32_t>(bits);
          }
          value = CellValue::Real(x);
          break;
        }
        default:
          break;
      }
      if (!value) continue;
      Outcome stored = context.StoreValue(static_cast<int>(c), index, *value);
      if (stored != Outcome::Ok) return stored;
    }
    return Outcome::Ok;
  });
}

Outcome BinaryFormat::WriteColumns(ExportContext& context) {
  const ColumnList& list = context.columns();
  ByteWriter& out = context.output();
  if (list.header) {
    std::string names;
    long total = 0;
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
      names += context.NameOf(static_cast<int>(c));
      names.push_back('\0');
      total += WidthOf(list.columns[c]);
    }
    // These three numbers are stored in 16 bits each, so they are tested before the first header
    // byte is put out.
    if (names.size() > 0xFFFF || total > 0xFFFF || list.columns.size() > 0xFFFF) return Outcome::FieldTooWide;
    out.U16(static_cast<std::uint16_t>(list.columns.size()));
    out.U16(static_cast<std::uint16_t>(names.size()));
    out.U16(static_cast<std::uint16_t>(total));
    // The reserved word; ReadHeader refuses a file where it is not zero.
    out.U16(0);
    out.Put(names);
    for (const Column& column : list.columns) {
      out.U8(static_cast<std::uint8_t>(column.letter));
      out.U16(static_cast<std::uint16_t>(WidthOf(column)));
    }
  }
  for (int index = 1; index <= list.last_row(); ++index) {
    if (context.Stopped()) return Outcome::Aborted;
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
      const Column& column = list.columns[c];
      const auto width = static_cast<std::size_t>(WidthOf(column));
      std::optional<CellValue> value = context.ValueAt(static_cast<int>(c), index);
      // A missing value still fills its width, or the later fields would shift. Being zero bytes,
      // it reads back as an empty text in an A column and as 0 in a numeric one.
      if (!value || column.letter == 'X') {
        out.PutRepeat('\0', width);
        continue;
      }
      switch (column.letter) {
        case 'A':
        case 'B': {
          std::string_view text = value->text.substr(0, std::min(width, value->text.size()));
          out.Put(text);
          out.PutRepeat('\0', width - text.size());
          break;
        }
        case 'R':
          if (width == 4) {
            out.F32(SingleOf(value->real));
          } else {
            out.F64(value->real);
          }
          break;
        case 'D':
          out.I32(value->date.day);
          // A date of 4 bytes keeps the day alone, and ReadRows gives it 0 seconds.
          if (width == 8) out.I32(value->date.seconds);
          break;
        default: {
          // Integer columns keep the low bytes, lowest first, and the higher ones are dropped: -2
          // in 2 bytes is FE FF, and 300 in 1 byte is 44.
          const std::uint32_t bits = IntegerBits(value->real);
          for (std::size_t k = 0; k < width; ++k) out.U8(static_cast<std::uint8_t>((bits >> (8 * k)) & 0xFF));
          break;
        }
      }
    }
  }
  return Outcome::Ok;
}

}  // namespace

std::unique_ptr<FileFormat> MakeBinaryFormat() { return std::make_unique<BinaryFormat>(); }

}  // namespace tessarin
