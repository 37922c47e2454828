// The text file type: lines of fields split by the _Separator character (TAB unless set), or columns of fixed
// widths; an optional header line of names. Values are written with each variable's own format.
#include <optional>
#include <string>
#include <vector>

#include "calendar.h"
#include "file_format.h"
#include "formats.h"
#include "string_functions.h"

namespace tessarin {

namespace {

// A line of the file: up to a CR (an LF right after it belongs to the line end) or a lone LF; the last line may
// end with the file.
struct LineReader {
  // A reference, not a copy: lines are taken from the shared input, so ReadRows goes on right
  // after the header line that ReadColumnNames consumed.
  ByteReader& reader;

  bool Next(std::string_view* line) {
    if (reader.at_end()) return false;
    const std::string_view all = reader.bytes();
    const std::size_t begin = reader.position();
    std::size_t end = all.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = all.size();
    *line = all.substr(begin, end - begin);
    // CR LF is stepped over as one line end, so "a\r\n\r\nb" gives "a", an empty line and "b".
    // When the last line has a line end, the reader then stands at the end of the file and no
    // extra empty line follows.
    std::size_t next = end;
    if (next < all.size() && all[next] == '\r') ++next;
    if (next < all.size() && all[next] == '\n') ++next;
    reader.Seek(next);
    return true;
  }
};

// ReadColumnNames settles for each column whether it is split by width (width above 0) or by the
// separator (width 0), and ReadRows and WriteColumns follow that choice. ReadRows depends on the
// input position and on the first_row and row_count set beforehand.
class TextFormat final : public FileFormat {
 public:
  Outcome ReadColumnNames(ImportContext& context, bool* restored) override;
  Outcome ReadRows(ImportContext& context) override;
  Outcome WriteColumns(ExportContext& context) override;
};

// The separator is excluded because it may itself be a control character: TAB would otherwise be
// skipped as a blank and the columns would run together. The cast keeps bytes from 0x80 up from
// comparing as negative and passing for blanks.
bool IsBlank(char c, char separator) { return static_cast<unsigned char>(c) <= ' ' && c != separator; }
bool IsNameCharacter(char c, char separator) { return static_cast<unsigned char>(c) > ' ' && c != separator; }

Outcome TextFormat::ReadColumnNames(ImportContext& context, bool* restored) {
  *restored = false;
  ColumnList& list = context.columns();
  list.first_row = 1;
  list.row_count = kRowsToEnd;
  if (!context.named()) return Outcome::Ok;
  const char sep = context.separator();
  LineReader lines{context.input()};
  std::string_view line;
  if (!lines.Next(&line)) return Outcome::NoHeaders;
  // First the columns are counted.
  int count = 0;
  // Each pass takes blanks, at most one name, blanks and at most one separator, and must split the
  // line just as the loop below does. "Name Age", a TAB and "City" count as 3. A separator at the
  // very end adds no column, while one at the start makes an unnamed first column.
  for (std::size_t at = 0; at < line.size();) {
    ++count;
    while (at < line.size() && IsBlank(line[at], sep)) ++at;
    while (at < line.size() && IsNameCharacter(line[at], sep)) ++at;
    while (at < line.size() && IsBlank(line[at], sep)) ++at;
    if (at < line.size() && line[at] == sep) ++at;
  }
  if (count == 0) return Outcome::NoHeaders;
  list.columns.assign(static_cast<std::size_t>(count), Column{});
  // Then each is read: a name followed (after blanks) by another name makes a fixed-width column.
  std::size_t at = 0;
  for (int c = 0; c < count; ++c) {
    Column& column = list.columns[static_cast<std::size_t>(c)];
    column.type = ColumnType::Any;
    column.letter = 'Z';
    const std::size_t column_start = at;
    while (at < line.size() && IsBlank(line[at], sep)) ++at;
    // A column without a name keeps its place in the list but gets no variable here, so that later
    // columns still line up with their fields.
    if (at >= line.size() || line[at] == sep) {
      if (at < line.size()) ++at;
      continue;
    }
    const std::size_t name_start = at;
    while (at < line.size() && IsNameCharacter(line[at], sep)) ++at;
    context.SetLocation(c + 1, 0);
    Outcome named = context.NameColumn(c, line.substr(name_start, at - name_start));
    if (named != Outcome::Ok) return named;
    while (at < line.size() && IsBlank(line[at], sep)) ++at;
    if (at < line.size() && line[at] != sep) {
      // The width runs from where this column began to the start of the next name, blanks
      // included: "ID   Name" gives ID a width of 5. The last name on a line has none after it, so
      // that column keeps width 0 and reads up to a separator or the line's end.
      column.width = static_cast<int>(at - column_start);
      if (column.width > kMaxFieldWidth) return Outcome::FieldTooWide;
    } else if (at < line.size()) {
      ++at;
    }
  }
  context.SetLocation(0, 0);
  return Outcome::Ok;
}

// Whether a text is a number followed only by blanks.
std::optional<double> NumberField(std::string_view text) {
  // Unquoted fields keep the blanks before the separator, so these are trimmed before ReadNumber
  // sees the text. A text of blanks alone is no number.
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  if (end == 0) return std::nullopt;
  return ReadNumber(text.substr(0, end));
}

Outcome TextFormat::ReadRows(ImportContext& context) {
  ColumnList& list = context.columns();
  const char sep = context.separator();
  LineReader lines{context.input()};
  std::string_view line;
  // Rows before the window are read and dropped.
  for (int row = 1; row < list.first_row; ++row) {
    // A file that ends before the window is no error; there is just nothing to store.
    if (!lines.Next(&line)) return Outcome::Ok;
  }
  // The window ends at a fixed row number: first_row 3 with a count of 4 gives last 6, and the
  // elements are numbered 1 to 4.
  const long last = list.row_count == kRowsToEnd ? 65535L : static_cast<long>(list.first_row) + list.row_count - 1;
  std::string field;
  for (long row = list.first_row; row <= last; ++row) {
    if (context.Stopped()) return Outcome::Aborted;
    if (!lines.Next(&line)) break;
    const int index = static_cast<int>(row - list.first_row + 1);
    std::size_t at = 0;
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
      Column& column = list.columns[c];
      context.SetLocation(static_cast<int>(c) + 1, index);
      bool quoted = false;
      field.clear();
      if (column.width > 0) {
        // The position does not pass the end of the line, so the subtraction cannot wrap. A short
        // line gives the remaining columns short or empty fields.
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(column.width), line.size() - at);
        field.assign(line.substr(at, take));
        at += take;
        while (!field.empty() && static_cast<unsigned char>(field.back()) <= ' ') field.pop_back();
      } else {
        while (at < line.size() && IsBlank(line[at], sep)) ++at;
        // Quotation marks have a meaning only here; in a fixed-width column they are ordinary
        // characters.
        if (at < line.size() && line[at] == '"') {
          quoted = true;
          ++at;
          bool closed = false;
          while (at < line.size()) {
            if (line[at] == '"') {
              // Two marks in a row stand for one in the text, so "a ""b""" is read as a "b". This
              // must be tested before a mark is taken as the closing one.
              if (at + 1 < line.size() && line[at + 1] == '"') {
                field.push_back('"');
                at += 2;
                continue;
              }
              ++at;
              closed = true;
              break;
            }
            field.push_back(line[at++]);
            if (field.size() > static_cast<std::size_t>(kMaxFieldWidth)) return Outcome::FieldTooWide;
          }
          // A quoted field cannot go on into the next line. When the closing mark is missing, the
          // import ends with FieldTooWide, and what follows a closing mark is dropped up to the
          // separator.
          if (!closed) return Outcome::FieldTooWide;
          while (at < line.size() && line[at] != sep) ++at;
        } else {
          const std::size_t end = line.find(sep, at);
          const std::size_t stop = end == std::string_view::npos ? line.size() : end;
          field.assign(line.substr(at, stop - at));
          at = stop;
        }
      }
      if (field.size() > static_cast<std::size_t>(kMaxFieldWidth)) return Outcome::FieldTooWide;
      if (at < line.size() && line[at] == sep) ++at;
      // A column without a variable is still parsed up to here, because the position of the next
      // field depends on it.
      if (column.variable == kNoValue) continue;
      bool blank = true;
      for (char ch : field) blank = blank && static_cast<unsigned char>(ch) <= ' ';
      // A blank field stores nothing and leaves the element as it is. Quotation marks override
      // this, so "" is stored as an empty text.
      if (blank && !quoted) continue;
      Outcome stored = Outcome::Ok;
      // Quoted text is handed over as text whatever the column's type; "12" in quotation marks is
      // not tried as a number here.
      if (quoted) {
        stored = context.StoreValue(static_cast<int>(c), index, CellValue::Text(field));
      } else {
        switch (column.type) {
          case ColumnType::Real:
          case ColumnType::Integer:
            stored = context.StoreValue(static_cast<int>(c), index, CellValue::Real(ReadNumber(field).value_or(0.0)));
            break;
          case ColumnType::DateTime: {
            DateTime date;
            ParseDateTime(field, context.century_split(), &date);
            stored = context.StoreValue(static_cast<int>(c), index, CellValue::Date(date));
            break;
          }
          case ColumnType::Alpha:
            stored = context.StoreValue(static_cast<int>(c), index, CellValue::Text(field));
            break;
          default: {
            DateTime date;
            // The order decides: a field that reads both as a number and as a date is stored as a
            // number, and text is what remains when both fail.
            if (std::optional<double> number = NumberField(field)) {
              stored = context.StoreValue(static_cast<int>(c), index, CellValue::Real(*number));
            } else if (ParseDateTime(field, context.century_split(), &date)) {
              stored = context.StoreValue(static_cast<int>(c), index, CellValue::Date(date));
            } else {
              stored = context.StoreValue(static_cast<int>(c), index, CellValue::Text(field));
            }
            break;
          }
        }
      }
      if (stored != Outcome::Ok) return stored;
    }
  }
  context.SetLocation(0, 0);
  return Outcome::Ok;
}

Outcome TextFormat::WriteColumns(ExportContext& context) {
  const ColumnList& list = context.columns();
  ByteWriter& out = context.output();
  const char sep = context.separator();
  ValueStore& store = context.store();
  const std::size_t n = list.columns.size();
  if (list.header) {
    for (std::size_t c = 0; c < n; ++c) {
      out.Put(context.NameOf(static_cast<int>(c)));
      out.Put(c + 1 < n ? std::string_view(&sep, 1) : std::string_view("\r\n"));
    }
  }
  SinkSetup setup;
  setup.lists = &context.formats();
  for (int index = 1; index <= list.last_row(); ++index) {
    if (context.Stopped()) return Outcome::Aborted;
    for (std::size_t c = 0; c < n; ++c) {
      const Column& column = list.columns[c];
      context.SetLocation(static_cast<int>(c) + 1, index);
      std::string field;
      // ValueAt serves only to tell whether there is a value; the text comes from FormatValue, so
      // the variable's own format is applied. A missing value leaves the field empty.
      if (context.ValueAt(static_cast<int>(c), index)) {
        const ValueId id = column.variable;
        // A scalar is formatted as its element 1.
        const bool array = store.desc(id).is_array();
        OutputSink sink(kSinkBlockLimit, /*growing=*/true, setup);
        FormatValue(FormatItemOf(store, id, array ? index : 1), sink);
        field.assign(sink.text());
        if (field.size() > static_cast<std::size_t>(kMaxFieldWidth)) return Outcome::FieldTooWide;
      }
      if (column.width > 0) {
        // Fixed-width fields have no separator between them, so one that is too long would shift
        // all that follow; it ends the export. A shorter one is padded: "12.5" in a width of 8
        // gets 4 blanks.
        if (field.size() > static_cast<std::size_t>(column.width)) return Outcome::FieldTooWide;
        out.Put(field);
        out.PutRepeat(' ', static_cast<std::size_t>(column.width) - field.size());
        if (c + 1 == n) out.Put("\r\n");
        continue;
      }
      // A field that holds the separator, or that would read back as a quoted one, goes in quotation marks.
      std::size_t first = 0;
      while (first < field.size() && IsBlank(field[first], sep)) ++first;
      // ReadRows skips blanks before it looks for a quotation mark, hence the test on the first
      // character that is not blank. With a comma as separator, a,"b" is written as "a,""b""" and
      // read back unchanged. A mark further inside needs no quoting when the field holds no
      // separator.
      if (field.find(sep) != std::string::npos || (first < field.size() && field[first] == '"')) {
        std::string quoted = "\"";
        for (char ch : field) {
          quoted.push_back(ch);
          if (ch == '"') quoted.push_back('"');
        }
        quoted.push_back('"');
        field = std::move(quoted);
      }
      out.Put(field);
      out.Put(c + 1 < n ? std::string_view(&sep, 1) : std::string_view("\r\n"));
    }
  }
  return Outcome::Ok;
}

}  // namespace

std::unique_ptr<FileFormat> MakeTextFormat() { return std::make_unique<TextFormat>(); }

}  // namespace tessarin
