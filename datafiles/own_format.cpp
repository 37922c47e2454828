// The environment's own data file. _Named: a directory of whole variables (a 4-byte header with the magic and the
// record count, then per variable a 54-byte record header, its format text and its data), restored as they were
// written. _Plain: fixed records of flagged slots described by a template.
//
// A file is untrusted: every count, length and range is checked against the record and the bytes left before it
// is used, and a record that does not hold together makes the file inconsistent.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "file_format.h"
#include "formats.h"
#include "language_limits.h"

namespace tessarin {

namespace {

constexpr std::uint16_t kMagic = 8572;
// RestoreVariables ignores the format length in such a file and goes straight from the record
// header to the data.
constexpr std::uint16_t kOlderMagic = 8571;  // without format texts; read only
// The fields read in RestoreVariables add up to this: 1 + 1 + 2 + 2 + 2 + 8 + 4 + 34.
// WriteVariables must put out the same sum.
constexpr std::size_t kRecordHeader = 54;
constexpr std::size_t kNameField = 34;
constexpr std::size_t kMaxFormatText = 255;

// The header size of an alpha array block of n elements.
int AlphaBlockHeader(int n) {
  // The result has room for the count and n + 1 offsets, 2n + 4 bytes in all, rounded up in steps
  // of 64. For n = 30 that is exactly 64; n = 31 needs 66 and gets 128. WriteVariables subtracts
  // the bytes already written from this size, so it must not be smaller than the table.
  if (n < kMaxElements - 32) return ((n + 1) / 32 * 32) * 2 + 64;
  return (kMaxElements + 2) * 2;
}

// A date-time from a file: seconds within the day, days within the calendar (day 0, a span, stays a span).
DateTime SaneDate(DateTime d) {
  // Out-of-range parts are pulled to the nearest limit rather than rejected, so a damaged date
  // does not stop the import.
  d.seconds = std::clamp(d.seconds, 0, kSecondsPerDay - 1);
  if (d.day != 0) d.day = std::clamp(d.day, kFirstDay, kLastDay);
  return d;
}

// Splits a stored alpha array block into its texts; false when it does not hold together.
bool SplitAlphaBlock(std::string_view block, int count, std::vector<std::string_view>* texts) {
  // The views put into texts point into block, so they last only as long as its bytes. The offsets
  // count from the start of the block: "ab" and "c" behind a 64-byte header have the offsets 64,
  // 67 and 69, and each text is one byte shorter than the gap to the next offset.
  if (block.size() < 2) return false;
  ByteReader reader(block);
  const int n = *reader.U16();
  if (n != count) return false;
  // The whole table must fit before it is read, since the loop below dereferences each offset
  // without a test.
  if (block.size() < 2 + 2 * static_cast<std::size_t>(n + 1)) return false;
  std::vector<std::uint16_t> offsets(static_cast<std::size_t>(n) + 1);
  for (auto& offset : offsets) offset = *reader.U16();
  const std::size_t table_end = 2 + 2 * static_cast<std::size_t>(n + 1);
  texts->clear();
  for (int k = 0; k < n; ++k) {
    const std::size_t begin = offsets[static_cast<std::size_t>(k)];
    const std::size_t end = offsets[static_cast<std::size_t>(k) + 1];
    // Each text is followed by its NUL, inside the block and past the offset table.
    if (begin < table_end || end <= begin || end > block.size()) return false;
    texts->push_back(block.substr(begin, end - begin - 1));
  }
  return true;
}

// The class handles two layouts, chosen by context.named(). The named one is finished within
// ReadColumnNames, which hands over to RestoreVariables and reports this through restored. The
// other only sizes its records there and leaves the values to ReadRows. SlotSize ties the plain
// reader and writer together: both must spend exactly that many bytes on a column.
class OwnFormat final : public FileFormat {
 public:
  Outcome ReadColumnNames(ImportContext& context, bool* restored) override;
  Outcome ReadRows(ImportContext& context) override;
  Outcome WriteColumns(ExportContext& context) override;

 private:
  Outcome RestoreVariables(ImportContext& context);
  Outcome WriteVariables(ExportContext& context);
  // Slots begin with a flag byte. Text adds a 16-bit length and its full width, a filler column
  // just its width, and the default is 8 bytes of value. Columns A of width 10, R, and X of width
  // 3 make a record of 13 + 9 + 4 = 26 bytes.
  static std::size_t SlotSize(const Column& column) {
    switch (column.letter) {
      case 'A':
        return 3 + static_cast<std::size_t>(column.width);
      case 'X':
        return 1 + static_cast<std::size_t>(column.width);
      default:
        return 9;
    }
  }
};

Outcome OwnFormat::ReadColumnNames(ImportContext& context, bool* restored) {
  *restored = false;
  if (context.named()) {
    *restored = true;
    return RestoreVariables(context);
  }
  ColumnList& list = context.columns();
  std::size_t length = 0;
  for (const Column& c : list.columns) length += SlotSize(c);
  // A zero length would divide by zero below, and record_length holds only 16 bits.
  if (length == 0 || length > 0xFFFF) return Outcome::FieldTooWide;
  list.record_length = static_cast<std::uint16_t>(length);
  list.first_row = 1;
  // The division drops an incomplete record at the end: 100 bytes left with 26-byte records give 3
  // rows.
  list.row_count = static_cast<std::uint16_t>(std::min<std::size_t>(context.input().remaining() / length, 0xFFFE));
  return Outcome::Ok;
}

Outcome OwnFormat::RestoreVariables(ImportContext& context) {
  ByteReader& in = context.input();
  ValueStore& store = context.store();
  std::optional<std::uint16_t> magic = in.U16();
  std::optional<std::int16_t> records = in.I16();
  if (!magic || !records || (*magic != kMagic && *magic != kOlderMagic) || *records < 1) return Outcome::Inconsistent;
  bool some_empty = false;
  for (int r = 1; r <= *records; ++r) {
    context.SetLocation(r, 0);
    if (context.Stopped()) return Outcome::Aborted;
    std::optional<std::string_view> header = in.Take(kRecordHeader);
    if (!header) return Outcome::ReadFailed;
    // The header was taken as one piece of 54 bytes, so the reads from it cannot run short and
    // need no tests.
    ByteReader h(*header);
    const std::uint8_t type = *h.U8();
    const std::uint8_t array = *h.U8();
    const std::uint16_t format_length = *h.U16();
    const std::int16_t first = *h.I16();  // array: StartValid; alpha scalar: its length
    const std::int16_t last = *h.I16();
    std::string_view value = *h.Take(8);
    const std::uint32_t data_bytes = *h.U32();
    std::string_view name = *h.Take(kNameField);
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    if (type > 2 || array > 1) return Outcome::Inconsistent;
    std::string format;
    if (*magic == kMagic && format_length > 0) {
      std::optional<std::string_view> text = in.Take(format_length);
      if (!text) return Outcome::ReadFailed;
      format.assign(text->substr(0, std::min(text->find('\0'), text->size())));
    }
    // The check makes the dereferenced Take below succeed. Format text and data are both taken
    // before the variable is looked at, so an unwanted record can be left with a plain continue
    // and the reader already stands on the next one.
    if (data_bytes > in.remaining()) return Outcome::ReadFailed;
    std::string_view data = *in.Take(data_bytes);
    // The record's variable, by its name.
    ColumnList& list = context.columns();
    // The column list serves as a single slot here: NameColumn fills in its variable from the
    // name, and the next record replaces it.
    list.columns.assign(1, Column{});
    Outcome named = context.NameColumn(0, name);
    if (named != Outcome::Ok) return named;
    const ValueId variable = list.columns[0].variable;
    bool wanted = false;
    Outcome claimed = context.ClaimVariable(variable, &wanted);
    if (claimed != Outcome::Ok) return claimed;
    if (!wanted) continue;
    const ValueType value_type = type == 0 ? ValueType::Alpha : type == 1 ? ValueType::Real : ValueType::DateTime;
    int format_index = 0;
    // A format that is too long or does not suit the type costs only the format: the index stays 0
    // and the value is still restored. A negative result from AddFormat becomes 0 in the same way.
    if (!format.empty() && format.size() <= kMaxFormatText && CheckFormat(format, value_type) == SinkStatus::Ok) {
      format_index = std::max(0, context.formats().AddFormat(value_type, format));
    }
    if (array == 0) {
      ByteReader v(value);
      bool ok = true;
      if (value_type == ValueType::Real) {
        store.SetReal(variable, *v.F64());
      } else if (value_type == ValueType::DateTime) {
        DateTime d;
        d.day = *v.I32();
        d.seconds = *v.I32();
        store.SetDateTime(variable, SaneDate(d));
      } else {
        // For an alpha scalar, first is the text's length. It leaves out the NUL that
        // WriteVariables adds to the data, so it may be smaller than the data size.
        if (first < 0 || static_cast<std::size_t>(first) > data.size()) return Outcome::Inconsistent;
        ok = store.SetText(variable, data.substr(0, static_cast<std::size_t>(first)));
      }
      if (!ok) return Outcome::NoMemory;
      store.set_format_ref(variable, static_cast<std::uint16_t>(format_index));
      continue;
    }
    // An array: its valid range from the record, the data checked against it.
    const long count = static_cast<long>(last) - first + 1;
    if (count < 1 || count > kMaxElements) return Outcome::Inconsistent;
    // Reals and date-times both take 8 bytes per element, so an exact match lets the loops below
    // read without tests.
    if (value_type != ValueType::Alpha && data.size() != static_cast<std::size_t>(count) * 8) {
      return Outcome::Inconsistent;
    }
    std::vector<std::string_view> texts;
    if (value_type == ValueType::Alpha && !SplitAlphaBlock(data, static_cast<int>(count), &texts)) {
      return Outcome::Inconsistent;
    }
    long from = first;
    long to = last;
    // The window cuts the stored range down. A range of 1 to 10 with a window from 4 for 3
    // elements gives from 4, to 6, elements 3 and skip 3.
    if (context.window_start()) {
      from = std::max<long>(from, *context.window_start());
      if (context.window_count())
        to = std::min<long>(to, std::min(65535L, *context.window_start() + *context.window_count() - 1L));
    }
    if (to < from) {
      // An array wholly outside the window does not end the import; the remaining records are
      // restored and ColumnsEmpty is returned at the end.
      some_empty = true;
      continue;
    }
    const int elements = static_cast<int>(to - from + 1);
    const auto skip = static_cast<std::size_t>(from - first);
    bool ok = true;
    if (value_type == ValueType::Alpha) {
      AlphaPiece piece;
      piece.kind = AlphaPiece::Kind::Empty;
      piece.count = elements;
      // The block is first made with all its elements empty, so the loop has to set only those
      // that have text. The skip offset is needed because texts covers the whole stored range, not
      // just the window.
      ok = store.ComposeAlphaBlock(variable, static_cast<int>(from), std::span<const AlphaPiece>(&piece, 1));
      for (int k = 0; ok && k < elements; ++k) {
        std::string_view text = texts[skip + static_cast<std::size_t>(k)];
        if (!text.empty()) ok = store.SetAlphaElement(variable, static_cast<int>(from) + k, text);
      }
    } else {
      const ValueId made = store.NewArray(value_type, static_cast<int>(from), elements);
      // The new array goes into the variable before it is filled, and the loops below write
      // through the variable's own elements. The intermediate is released whether or not the move
      // worked.
      ok = made != kNoValue && store.MoveOrCopyValue(made, variable) != kNoValue;
      if (made != kNoValue) store.FreeIfIntermediate(made);
      // Elements before the window are skipped by bytes: skip 3 starts at byte 24.
      ByteReader elements_in(data.substr(skip * 8));
      if (ok && value_type == ValueType::Real) {
        for (double& x : store.RealElements(variable)) x = *elements_in.F64();
      } else if (ok) {
        for (DateTime& d : store.DateElements(variable)) {
          d.day = *elements_in.I32();
          d.seconds = *elements_in.I32();
          d = SaneDate(d);
        }
      }
    }
    if (!ok) return Outcome::NoMemory;
    store.set_format_ref(variable, static_cast<std::uint16_t>(format_index));
  }
  // Success leaves no trace of the one-entry list used for naming.
  context.columns().columns.clear();
  context.SetLocation(0, 0);
  return some_empty ? Outcome::ColumnsEmpty : Outcome::Ok;
}

Outcome OwnFormat::ReadRows(ImportContext& context) {
  const ColumnList& list = context.columns();
  return ReadFixedRecords(context, [&](ByteReader& r, int index) {
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
      const Column& column = list.columns[c];
      context.SetLocation(static_cast<int>(c) + 1, index);
      // Each case reads its whole slot even when the flag is 0, because the next column starts
      // right behind it. A flag other than 0 or 1 means that the record is out of step or damaged.
      const std::uint8_t flag = *r.U8();
      if (flag > 1) return Outcome::Inconsistent;
      Outcome stored = Outcome::Ok;
      switch (column.letter) {
        case 'A': {
          const std::uint16_t used = *r.U16();
          std::string_view text = *r.Take(static_cast<std::size_t>(column.width));
          // The length is checked even in a slot flagged as empty, and the stored text is cut to
          // it so that the zero padding does not become part of the value.
          if (used > column.width) return Outcome::Inconsistent;
          if (flag == 1) stored = context.StoreValue(static_cast<int>(c), index, CellValue::Text(text.substr(0, used)));
          break;
        }
        case 'R': {
          const double x = *r.F64();
          if (flag == 1) stored = context.StoreValue(static_cast<int>(c), index, CellValue::Real(x));
          break;
        }
        case 'D': {
          DateTime d;
          d.day = *r.I32();
          d.seconds = *r.I32();
          if (flag == 1) stored = context.StoreValue(static_cast<int>(c), index, CellValue::Date(SaneDate(d)));
          break;
        }
        default:
          r.Skip(static_cast<std::size_t>(column.width));
          break;
      }
      if (stored != Outcome::Ok) return stored;
    }
    return Outcome::Ok;
  });
}

Outcome OwnFormat::WriteColumns(ExportContext& context) {
  if (context.named()) return WriteVariables(context);
  const ColumnList& list = context.columns();
  ByteWriter& out = context.output();
  for (int index = 1; index <= list.last_row(); ++index) {
    if (context.Stopped()) return Outcome::Aborted;
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
      const Column& column = list.columns[c];
      context.SetLocation(static_cast<int>(c) + 1, index);
      std::optional<CellValue> value = context.ValueAt(static_cast<int>(c), index);
      if (!value || column.letter == 'X') {
        // A slot of zero bytes has flag 0, which ReadRows takes as no value. Writing it at full
        // size keeps the later columns in place.
        out.PutRepeat('\0', SlotSize(column));
        continue;
      }
      out.U8(1);
      switch (column.letter) {
        case 'A':
          // Text that does not fit ends the export; it is not cut to the width.
          if (value->text.size() > static_cast<std::size_t>(column.width)) return Outcome::FieldTooWide;
          out.U16(static_cast<std::uint16_t>(value->text.size()));
          out.Put(value->text);
          out.PutRepeat('\0', static_cast<std::size_t>(column.width) - value->text.size());
          break;
        case 'R':
          out.F64(value->real);
          break;
        default:
          out.I32(value->date.day);
          out.I32(value->date.seconds);
          break;
      }
    }
  }
  return Outcome::Ok;
}

Outcome OwnFormat::WriteVariables(ExportContext& context) {
  const ColumnList& list = context.columns();
  ByteWriter& out = context.output();
  ValueStore& store = context.store();
  out.U16(kMagic);
  // The count is not known until columns without a variable have been passed over, so a zero holds
  // its place and is patched at the end.
  out.I16(0);
  int written = 0;
  for (std::size_t c = 0; c < list.columns.size(); ++c) {
    const ValueId id = list.columns[c].variable;
    if (id == kNoValue) continue;
    context.SetLocation(static_cast<int>(c) + 1, 0);
    if (context.Stopped()) return Outcome::Aborted;
    // RestoreVariables reads the count as a signed 16-bit number, so 32767 records is the most a
    // file can hold.
    if (written == 0x7FFF) return Outcome::NoMemory;
    const ValueDesc& d = store.desc(id);
    // The codes must match the reader's: 0 for alpha, 1 for real, 2 for date-time. Types other
    // than alpha and date-time are written as reals.
    const std::uint8_t type = d.type == ValueType::Alpha ? 0 : d.type == ValueType::DateTime ? 2 : 1;
    std::string format = context.FormatTextOf(static_cast<int>(c));
    if (format.size() > kMaxFormatText) format.resize(kMaxFormatText);
    // The data after the format text.
    std::string data;
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::string value(8, '\0');
    if (d.is_array()) {
      first = d.start_valid;
      last = d.end_valid;
      ByteWriter w;
      if (d.type == ValueType::Alpha) {
        // The block as it is held, but only its used bytes: count, offsets, the reserve, the texts with their NULs.
        const int n = d.element_count();
        const std::size_t header = static_cast<std::size_t>(AlphaBlockHeader(n));
        std::size_t at = header;
        w.U16(static_cast<std::uint16_t>(n));
        // The loop runs once more than there are elements: the last offset marks the end of the
        // last text, which SplitAlphaBlock needs to find its length. Offsets have 16 bits, so a
        // block whose texts reach past 65535 is refused.
        for (int k = 0; k <= n; ++k) {
          if (at > 0xFFFF) return Outcome::NoMemory;
          w.U16(static_cast<std::uint16_t>(at));
          if (k < n) at += store.GetAlphaElement(id, first + k).size() + 1;
        }
        w.PutRepeat('\0', header - w.size());
        for (int k = 0; k < n; ++k) {
          w.Put(store.GetAlphaElement(id, first + k));
          w.U8(0);
        }
      } else if (d.type == ValueType::DateTime) {
        for (const DateTime& x : store.DateElements(id)) {
          w.I32(x.day);
          w.I32(x.seconds);
        }
      } else {
        for (double x : store.RealElements(id)) w.F64(x);
      }
      data = std::move(w.bytes());
    } else if (d.type == ValueType::Alpha) {
      std::string_view text = store.Text(id);
      first = static_cast<std::int16_t>(text.size());
      data.assign(text);
      data.push_back('\0');
    } else {
      ByteWriter w;
      if (d.type == ValueType::DateTime) {
        w.I32(d.payload.date.day);
        w.I32(d.payload.date.seconds);
      } else {
        w.F64(store.NumberOf(id));
      }
      // The 8-byte value field holds a real or date-time scalar, and data stays empty. Arrays and
      // alpha scalars do the opposite: they leave these bytes zero and use data.
      value = std::move(w.bytes());
    }
    std::string name = context.NameOf(static_cast<int>(c));
    // One byte of the field is kept for a NUL, so names are cut at 33 characters and the reader
    // can end them at the first NUL.
    if (name.size() >= kNameField) name.resize(kNameField - 1);
    out.U8(type);
    out.U8(d.is_array() ? 1 : 0);
    // The length includes the closing NUL. An empty format is thus stored as length 1, and the
    // reader turns it back into no format.
    out.U16(static_cast<std::uint16_t>(format.size() + 1));
    out.I16(first);
    out.I16(last);
    out.Put(value);
    out.U32(static_cast<std::uint32_t>(data.size()));
    out.Put(name);
    out.PutRepeat('\0', kNameField - name.size());
    out.Put(format);
    out.U8(0);
    out.Put(data);
    ++written;
  }
  // Offset 2 is just behind the 16-bit magic.
  out.PatchU16(2, static_cast<std::uint16_t>(written));
  return Outcome::Ok;
}

}  // namespace

std::unique_ptr<FileFormat> MakeOwnFormat() { return std::make_unique<OwnFormat>(); }

}  // namespace tessarin
