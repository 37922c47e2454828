// FileImport and FileExport over the file types. The call keeps one column list and one error location; every
// way out goes through Report, which raises the outcome's message and the location.
#include "transfer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "builtin_names.h"
#include "calendar.h"
#include "language_limits.h"
#include "scanner.h"
#include "source.h"

namespace tessarin {

namespace {

namespace pr = builtin_procedure;

// Bounds the found flags Import keeps. With 130 variables given, all 130 still select columns in
// Claim, but only the first 100 can be reported as missing from the file.
constexpr int kTrackedVariables = 100;

// Tells ParseColumnName where a name may begin. Digits, blanks and other punctuation are not
// starts, so the text "12 Abc" is read from the A on.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!' || c == '$' || c == '%' || c == '?' ||
         c == '@';
}

// Accepts symbols that have a name of their own, alone or in a family. The kNoValue test has to
// come first because the store is asked for the kind of the id right after it.
bool IsVariable(const ValueStore& store, ValueId id) {
  if (id == kNoValue) return false;
  const SymbolKind kind = store.kind(id);
  return kind == SymbolKind::Named || kind == SymbolKind::Member;
}

// The order of the tests matters: IsVariable turns away kNoValue before desc and type look the id
// up.
bool IsDefinedData(const ValueStore& store, ValueId id) {
  return IsVariable(store, id) && store.desc(id).defined() && IsDataType(store.type(id));
}

// Returns a null pointer for a type without a format; ReadTransferStart turns that into
// UnknownType, so its callers hold a usable format whenever the outcome is Ok.
std::unique_ptr<FileFormat> FormatOfType(int type) {
  switch (type) {
    case file_type::kTessarin:
      return MakeOwnFormat();
    case file_type::kLotus:
      return MakeLotusFormat();
    case file_type::kText:
      return MakeTextFormat();
    case file_type::kExcel:
      return MakeExcelFormat();
    case file_type::kBinary:
      return MakeBinaryFormat();
    default:
      return nullptr;
  }
}

// The error location and internal number of one call.
struct Location {
  // Column and element are counted from 1, and 0 means not known. Report adds the place to the
  // message only when column is above 0, so code that has left a column behind must set it back to
  // 0.
  int column = 0;
  int element = 0;
  int internal = 0;
};

// Lets an omitted argument pass through unresolved; ReadTemplate then answers it with
// InvalidTemplate.
ValueId TemplateArgument(ValueStore& store, ValueId id) { return id == kNoValue ? kNoValue : store.Resolve(id); }

// Reads a template into the column list: VARIABLE names the columns, FORMAT gives each its letter and
// width. Import leaves skipped (X) columns without a variable.
Outcome ReadTemplate(ValueStore& store, Diagnostics& diagnostics, ValueId family, int type, bool import,
                     ColumnList* list, Location* location) {
  if (family == kNoValue || !store.HasMembers(family)) return Outcome::InvalidTemplate;
  ValueId names = store.FindMember(family, "VARIABLE", false);
  ValueId formats = store.FindMember(family, "FORMAT", false);
  if (names == kNoValue || formats == kNoValue) return Outcome::InvalidTemplate;
  names = store.Resolve(names);
  formats = store.Resolve(formats);
  const ValueDesc& n = store.desc(names);
  const ValueDesc& f = store.desc(formats);
  if (!n.defined() || !n.is_array() || n.type != ValueType::Alpha) return Outcome::InvalidTemplate;
  if (!f.defined() || f.type != ValueType::Alpha) return Outcome::InvalidTemplate;
  // A single FORMAT string serves every column, while a FORMAT array must cover all valid indices
  // of VARIABLE. For VARIABLE 1 to 3, a FORMAT of 1 to 5 is accepted and one of 2 to 3 is refused.
  if (f.is_array() && (f.start_valid > n.start_valid || f.end_valid < n.end_valid)) return Outcome::InvalidTemplate;
  list->columns.assign(static_cast<std::size_t>(n.element_count()), Column{});
  for (int i = n.start_valid; i <= n.end_valid; ++i) {
    // Columns are numbered from 1 wherever the array starts: VARIABLE 2 to 4 gives columns 1 to 3.
    // The number goes into the location before the checks, so a failure below names its column.
    const int column = i - n.start_valid + 1;
    location->column = column;
    Column& entry = list->columns[static_cast<std::size_t>(column - 1)];
    std::string_view format = f.is_array() ? store.GetAlphaElement(formats, i) : store.Text(formats);
    const char letter = format.empty() ? '\0' : format[0];
    long width = 0;
    // Reads the digits after the letter: "A12" gives 1, then 12, and the first other character
    // ends the number. Testing the limit at each digit keeps a long run of digits from overflowing
    // width.
    for (std::size_t k = 1; k < format.size() && format[k] >= '0' && format[k] <= '9'; ++k) {
      width = width * 10 + (format[k] - '0');
      if (width > kMaxFieldWidth) return Outcome::FieldTooWide;
    }
    // Has to run before the name is looked at, since the skip test below reads the letter that
    // this call puts into the entry.
    Outcome checked = CheckColumnFormat(type, letter, static_cast<int>(width), &entry);
    if (checked != Outcome::Ok) return checked;
    std::string_view name = store.GetAlphaElement(names, i);
    std::size_t first = 0;
    while (first < name.size() && static_cast<unsigned char>(name[first]) <= ' ') ++first;
    name.remove_prefix(first);
    // A column without a name stays in the list with no variable, so the columns after it keep
    // their positions. On export an X column does get its variable, and ValueAt withholds the
    // values.
    if (name.empty() || (import && entry.letter == 'X')) continue;
    entry.variable = ParseColumnName(store, diagnostics, name);
    if (entry.variable == kNoValue) return Outcome::Reported;
  }
  // The template is through; without this reset a later error of the call would be blamed on its
  // last column.
  location->column = 0;
  return Outcome::Ok;
}

// The side of an import that a file format talks to. The format reads from input(), names the
// columns and hands over cells through StoreValue, while Import sets the public fields beforehand
// and reads the list, the flags and the location afterwards. It keeps references to the services
// passed in, so it must not outlive the call.
class ImportCall final : public ImportContext {
 public:
  ImportCall(ValueStore& store, Diagnostics& diagnostics, FormatLists& formats, const SystemValues& system,
             StopPoll& poll, std::string_view bytes, std::size_t start, bool named)
      : store_(store),
        diagnostics_(diagnostics),
        formats_(formats),
        system_(system),
        poll_(poll),
        reader_(bytes, start),
        named_(named) {}

  ColumnList list;
  Location location;
  std::vector<ValueId> given;  // the variables the call names (resolved)
  // Runs parallel to given but may be shorter, so an index into given has to be checked against
  // its size before use.
  std::vector<bool> found;
  std::optional<int> start;
  std::optional<int> count;

  ColumnList& columns() override { return list; }
  ByteReader& input() override { return reader_; }
  bool named() const override { return named_; }
  ValueStore& store() override { return store_; }
  FormatLists& formats() override { return formats_; }
  int century_split() const override { return system_.century_split; }
  char separator() const override { return system_.separator; }

  // A column number outside the list is an internal error here, whereas MakeDateColumn and
  // StoreValue pass over one silently.
  Outcome NameColumn(int column, std::string_view text) override {
    if (column < 0 || column >= static_cast<int>(list.columns.size())) return Outcome::Internal;
    ValueId id = ParseColumnName(store_, diagnostics_, text);
    if (id == kNoValue) return Outcome::Reported;
    list.columns[static_cast<std::size_t>(column)].variable = id;
    return Outcome::Ok;
  }

  void MakeDateColumn(int column) override {
    if (column < 0 || column >= static_cast<int>(list.columns.size())) return;
    Column& c = list.columns[static_cast<std::size_t>(column)];
    // Only a column still open to any type changes; one typed by its template or by an earlier
    // value keeps its type. Once it is DateTime, StoreValue converts plain numbers for it into
    // dates.
    if (c.type == ColumnType::Any) c.type = ColumnType::DateTime;
  }

  Outcome StoreValue(int column, int index, const CellValue& value) override;

  void SetLocation(int column, int element) override {
    location.column = column;
    location.element = element;
  }
  bool Stopped() override { return poll_.StopRequested(); }
  void SetInternal(int number) override { location.internal = number; }
  std::optional<int> window_start() const override { return start; }
  std::optional<int> window_count() const override { return count; }

  // Claims and empties in one step. A variable nobody asked for is no error: the result is Ok with
  // wanted false, and the variable keeps its old value.
  Outcome ClaimVariable(ValueId variable, bool* wanted) override {
    *wanted = Claim(variable);
    if (!*wanted) return Outcome::Ok;
    return Empty(variable);
  }

  // Empties a variable that is to receive a column; a family name never holds data.
  Outcome Empty(ValueId variable) {
    if (store_.HasMembers(variable)) {
      diagnostics_.Raise(msg::UnableChangeNonData, store_.DescribeValue(variable));
      return Outcome::Reported;
    }
    // A failed preparation gives Reported, so Report adds no message of its own.
    return store_.PrepareTarget(variable) ? Outcome::Ok : Outcome::Reported;
  }

  // Sets the found flag of a given variable; false when variables were given and this is none of them.
  bool Claim(ValueId variable) {
    // With no variables named in the call, every column of the file is wanted.
    if (given.empty()) return true;
    bool any = false;
    // Runs through the whole list instead of stopping at the first match. If a variable is given
    // twice, both flags must be set, or Import would report the second one as missing.
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (given[i] == variable) {
        if (i < found.size()) found[i] = true;
        any = true;
      }
    }
    return any;
  }

 private:
  ValueStore& store_;
  Diagnostics& diagnostics_;
  FormatLists& formats_;
  const SystemValues& system_;
  StopPoll& poll_;
  ByteReader reader_;
  bool named_;
};

// Takes one cell: settles the column's type, converts a number to a date if needed, creates the
// array at the first stored cell and then sets the element. A cell that does not suit its column
// is passed over with Ok, so one stray text in a numeric column does not end the import.
Outcome ImportCall::StoreValue(int column, int index, const CellValue& value) {
  if (column < 0 || column >= static_cast<int>(list.columns.size())) return Outcome::Ok;
  Column& c = list.columns[static_cast<std::size_t>(column)];
  if (c.variable == kNoValue || c.letter == 'X') return Outcome::Ok;
  ColumnType kind = value.kind == CellValue::Kind::Text       ? ColumnType::Alpha
                    : value.kind == CellValue::Kind::DateTime ? ColumnType::DateTime
                                                              : ColumnType::Real;
  // Values arrive only as text, date or real. Left as Integer, the column would match none of them
  // and the type test below would drop every cell.
  if (c.type == ColumnType::Integer) c.type = ColumnType::Real;
  // An open column takes the type of the first value that reaches it; later values of another type
  // are dropped, except numbers in a date column.
  if (c.type == ColumnType::Any) c.type = kind;
  DateTime date = value.date;
  if (c.type == ColumnType::DateTime && kind == ColumnType::Real) {
    // A spreadsheet day serial: the whole days and the fraction of the day.
    double x = value.real;
    // Infinity and NaN have no whole day, and converting them to an integer is undefined, so the
    // cell is skipped.
    if (!std::isfinite(x)) return Outcome::Ok;
    // Keeps the day within the range of a 32-bit integer before the cast; ClampDateTime then sees
    // a value that converted properly.
    x = std::clamp(x, -1e9, 1e9);
    const double day = std::trunc(x);
    date.day = static_cast<std::int32_t>(day);
    // The 0.5 rounds to the nearest second, where the cast alone would cut off. For x = 2.75 the
    // day is 2 and the remaining 0.75 gives 64800 seconds.
    date.seconds = static_cast<std::int32_t>((x - day) * 86400 + 0.5);
    ClampDateTime(&date);
    kind = ColumnType::DateTime;
  }
  if (kind != c.type) return Outcome::Ok;
  const ValueId id = c.variable;
  if (!c.stored) {
    // The first value decides where the array starts, so the index is checked against both ends of
    // the permitted range here. Later values need only the upper checks.
    if (index < kLowestCreatableIndex || index > kHighestIndex) return Outcome::NoMemory;
    ValueId made = kNoValue;
    if (kind == ColumnType::Alpha) {
      // Text takes its own path: a block of one empty string is composed directly in the variable,
      // and the switch below puts the text in.
      AlphaPiece piece;
      piece.kind = AlphaPiece::Kind::Empty;
      piece.count = 1;
      if (!store_.ComposeAlphaBlock(id, index, std::span<const AlphaPiece>(&piece, 1))) return Outcome::NoMemory;
    } else {
      made = store_.NewArray(kind == ColumnType::DateTime ? ValueType::DateTime : ValueType::Real, index, 1);
      if (made == kNoValue) return Outcome::NoMemory;
      const bool moved = store_.MoveOrCopyValue(made, id) != kNoValue;
      // Runs before the result of the move is examined, so a failed move does not leave the
      // temporary array behind.
      store_.FreeIfIntermediate(made);
      if (!moved) return Outcome::NoMemory;
    }
    c.stored = true;
  } else {
    const ValueDesc& d = store_.desc(id);
    // The array only grows upwards from its first stored index. A format therefore has to deliver
    // no row of a column below the first one it stored; doing so ends the import as internal error
    // 3.
    if (index < d.start_valid) {
      SetInternal(3);
      return Outcome::Internal;
    }
    // Counts the elements the array would span, gaps included: a start of 10 and an index of 12
    // make 3.
    if (index - d.start_valid + 1 > kMaxElements || index > kHighestIndex) return Outcome::NoMemory;
  }
  bool ok = true;
  switch (kind) {
    case ColumnType::Alpha:
      ok = store_.SetAlphaElement(id, index, value.text);
      break;
    case ColumnType::DateTime:
      ok = store_.SetDateElement(id, index, date);
      break;
    default:
      ok = store_.SetNumericElement(id, index, value.real);
      break;
  }
  if (!ok) return Outcome::NoMemory;
  // The array can hold more elements than were stored, so Import cuts it to this index at the end.
  // The maximum keeps it right when rows come out of order.
  c.last_stored = std::max(c.last_stored, index);
  return Outcome::Ok;
}

// The side of an export that a file format talks to. The format asks for cells by column and index
// and writes to output(); the bytes gather in writer_, and Export passes them to the file only
// after the format has succeeded.
class ExportCall final : public ExportContext {
 public:
  ExportCall(ValueStore& store, FormatLists& formats, const SystemValues& system, StopPoll& poll, bool named)
      : store_(store), formats_(formats), system_(system), poll_(poll), named_(named) {}

  ColumnList list;
  Location location;

  const ColumnList& columns() const override { return list; }
  ByteWriter& output() override { return writer_; }
  bool named() const override { return named_; }
  ValueStore& store() override { return store_; }
  FormatLists& formats() override { return formats_; }
  char separator() const override { return system_.separator; }

  // An empty result means that there is nothing to write at this place: an unknown or X column, no
  // variable, no data, or an index outside the array. Formats can thus walk the common row range
  // without knowing the bounds of each variable.
  std::optional<CellValue> ValueAt(int column, int index) override {
    if (column < 0 || column >= static_cast<int>(list.columns.size())) return std::nullopt;
    const Column& c = list.columns[static_cast<std::size_t>(column)];
    if (c.variable == kNoValue || c.letter == 'X') return std::nullopt;
    const ValueDesc& d = store_.desc(c.variable);
    if (!d.defined() || !IsDataType(d.type)) return std::nullopt;
    if (!d.is_array()) {
      // A scalar counts as an array with the single index 1.
      if (index != 1) return std::nullopt;
      switch (d.type) {
        case ValueType::Alpha:
          return CellValue::Text(store_.Text(c.variable));
        case ValueType::DateTime:
          return CellValue::Date(d.payload.date);
        default:
          return CellValue::Real(store_.NumberOf(c.variable));
      }
    }
    if (index < d.start_valid || index > d.end_valid) return std::nullopt;
    // The date and real elements are addressed from 0: in an array starting at 5, index 7 is at
    // offset 2. GetAlphaElement takes the array index itself.
    const auto at = static_cast<std::size_t>(index - d.start_valid);
    switch (d.type) {
      case ValueType::Alpha:
        return CellValue::Text(store_.GetAlphaElement(c.variable, index));
      case ValueType::DateTime:
        return CellValue::Date(store_.DateElements(c.variable)[at]);
      default:
        return CellValue::Real(store_.RealElements(c.variable)[at]);
    }
  }

  std::string NameOf(int column) override {
    if (column < 0 || column >= static_cast<int>(list.columns.size())) return {};
    const ValueId id = list.columns[static_cast<std::size_t>(column)].variable;
    return id == kNoValue ? std::string() : store_.DisplayName(id);
  }

  std::string FormatTextOf(int column) override {
    if (column < 0 || column >= static_cast<int>(list.columns.size())) return {};
    const ValueId id = list.columns[static_cast<std::size_t>(column)].variable;
    if (id == kNoValue) return {};
    return std::string(formats_.FormatOf(store_.type(id), store_.format_ref(id)));
  }

  void SetLocation(int column, int element) override {
    location.column = column;
    location.element = element;
  }
  bool Stopped() override { return poll_.StopRequested(); }

 private:
  ValueStore& store_;
  FormatLists& formats_;
  const SystemValues& system_;
  StopPoll& poll_;
  ByteWriter writer_;
  bool named_;
};

// Disarms the math-error reports for the length of a call.
class DisarmedFaults {
 public:
  // The old state is copied before the reports are switched off, and the destructor puts that
  // state back on every way out. A caller that had them disarmed already finds them still
  // disarmed.
  explicit DisarmedFaults(MathFaults& faults) : faults_(faults), armed_(faults.armed()) { faults_.set_armed(false); }
  ~DisarmedFaults() { faults_.set_armed(armed_); }

 private:
  MathFaults& faults_;
  bool armed_;
};

// Raises the outcome of a call; false unless it is Ok.
bool Report(Diagnostics& diagnostics, Outcome outcome, bool import, int type, const Location& location) {
  if (outcome == Outcome::Ok) return true;
  if (outcome == Outcome::Reported) return false;
  // A stop requested by the user has its own report and gets neither the operation text nor a
  // location.
  if (outcome == Outcome::Aborted) return diagnostics.ReportStop(true);
  const std::string what = DataTransfer::OperationText(import, type);
  if (outcome == Outcome::Internal) {
    diagnostics.Raise(msg::SINTERNALD, what, location.internal);
  } else {
    // The outcome is used directly as a message number. An outcome that gets this far must
    // therefore have the value of its message, and a new one without a message needs a branch
    // above.
    diagnostics.Raise(static_cast<MessageCode>(outcome), what);
  }
  if (location.element > 0 && location.column > 0) {
    diagnostics.Raise(msg::ErrorDetectedElementDColumnD, location.element, location.column);
  } else if (location.column > 0) {
    diagnostics.Raise(msg::ErrorDetectedColumnD, location.column);
  }
  return false;
}

}  // namespace

// Skips to the first character that can start a name, then lets the scanner read it as NAME or
// NAME.MEMBER from a small source of its own. Text following the name is not an error: "Abc (m)"
// yields Abc.
ValueId ParseColumnName(ValueStore& store, Diagnostics& diagnostics, std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && !IsNameStart(static_cast<unsigned char>(text[first]))) ++first;
  std::string_view rest = text.substr(first);
  // One line only: the name is read from the text up to its first line end.
  std::size_t end = rest.find_first_of("\r\n");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.size() > kMaxLineLength) rest = rest.substr(0, kMaxLineLength);
  auto invalid = [&] {
    // An error already pending is more exact, so it stands; otherwise the message shows the whole
    // text as it was passed in, not the shortened part.
    if (!diagnostics.ErrorPending()) diagnostics.Raise(msg::InvalidVariableNameS, std::string(text));
    return kNoValue;
  };
  if (rest.empty()) return invalid();
  Source source(SourceKind::CommandText, "name", std::string(rest));
  // The source and the cursor are locals that the scanner works on through pointers, so both must
  // stay alive until the last token is read.
  LineCursor cursor{&source, static_cast<std::uint32_t>(source.text().size()), 0, 0};
  Scanner scanner(store, diagnostics);
  scanner.set_cursor(&cursor);
  if (!scanner.FetchLine() || scanner.token() != tok::kName) return invalid();
  ValueId id = scanner.LookupToken(true);
  if (id == kNoValue) return invalid();
  if (scanner.token() != tok::kName) return invalid();
  if (scanner.NextToken() == tok::kPeriod) {
    if (scanner.NextToken() != tok::kName) return invalid();
    const std::string member = scanner.TokenName();
    id = store.FindMember(id, member, true);
    if (id == kNoValue) return kNoValue;
  }
  // Import resolves the variables given in the call in the same way, which is what allows Claim to
  // compare plain ids.
  return store.Resolve(id);
}

DataTransfer::DataTransfer(DataFiles& files, ArgumentChecks& checks, SystemValues& system, FormatLists& formats,
                           MathFaults& faults, StopPoll& poll)
    : files_(files), checks_(checks), system_(system), formats_(formats), faults_(faults), poll_(poll) {}

std::string DataTransfer::OperationText(bool import, int type) {
  std::string text = import ? "FileImport" : "FileExport";
  switch (type) {
    case file_type::kTessarin:
      return text + " _Tessarin";
    case file_type::kText:
      return text + " _Text";
    case file_type::kLotus:
      return text + " _Lotus";
    case file_type::kExcel:
      return text + " _Excel";
    case file_type::kBinary:
      return text + " _Binary";
    default:
      return text;
  }
}

bool DataTransfer::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  // Held for the whole procedure, so calculations made while transferring raise no math errors,
  // whichever return is taken.
  DisarmedFaults disarmed(faults_);
  if (number == pr::FileImport) return Import(machine, arguments);
  if (number == pr::FileExport) return Export(machine, arguments);
  return BuiltinFamily::Procedure(machine, number, arguments);
}

// Separates two kinds of failure. False means a malformed argument, which the caller answers with
// its syntax message; true with an outcome other than Ok means that the arguments were readable
// but the combination cannot be carried out. Callers have to test both before using the format.
bool DataTransfer::ReadTransferStart(const ValueStore& store, const ArgumentList& arguments, TransferStart* start) {
  start->file = arguments.parameter(0);
  long type = 0;
  long layout = 0;
  if (!checks_.Scalar(start->file)) return false;
  if (!checks_.IntegerInRange(arguments.parameter(1), "rsType", 1, 5, &type)) return false;
  if (!checks_.IntegerInRange(arguments.parameter(2), "rsFormat", 11, 12, &layout)) return false;
  start->type = static_cast<int>(type);
  start->named = layout == file_type::kNamed;
  // A File's number reaches only the types that work on its bytes where it stands.
  const bool numbered = store.type(start->file) != ValueType::Alpha;
  // The named layouts and the Lotus and Excel types need a file name; any other combination may
  // use the number of an open File.
  if (numbered && (start->named || type == file_type::kLotus || type == file_type::kExcel)) {
    start->outcome = Outcome::NeedsFileName;
    return true;
  }
  start->format = FormatOfType(start->type);
  if (start->format == nullptr) start->outcome = Outcome::UnknownType;
  return true;
}

// Works in stages: check the arguments, load the bytes, let the format name the columns, match
// them to the given variables, read the rows, and trim the arrays. No variable is emptied before
// the file has been opened, so a wrong argument or file leaves the old data in place.
bool DataTransfer::Import(Machine& machine, const ArgumentList& arguments) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  auto syntax = [&] { return diagnostics.Raise(msg::SyntaxFileImport); };
  if (arguments.parameters < 3 || arguments.modifiers > 2) return syntax();
  TransferStart head;
  if (!ReadTransferStart(store, arguments, &head)) return syntax();
  const ValueId file = head.file;
  const long type = head.type;
  const bool named = head.named;
  Location location;
  auto report = [&](Outcome outcome) { return Report(diagnostics, outcome, true, static_cast<int>(type), location); };
  if (head.outcome != Outcome::Ok) return report(head.outcome);
  std::unique_ptr<FileFormat> format = std::move(head.format);

  ColumnList template_list;
  // Parameters 0 to 2 are file, type and layout. Without named columns the template takes position
  // 3 and the variables move to 4.
  int first_variable = 3;
  if (!named) {
    if (arguments.parameters < 4) return report(Outcome::TemplateRequired);
    Outcome read = ReadTemplate(store, diagnostics, TemplateArgument(store, arguments.parameter(3)),
                                static_cast<int>(type), true, &template_list, &location);
    if (read != Outcome::Ok) return report(read);
    first_variable = 4;
  }
  std::vector<ValueId> given;
  for (int i = first_variable; i < arguments.parameters; ++i) {
    ValueId id = arguments.parameter(i);
    if (!IsVariable(store, id)) return report(Outcome::ImportNonVariable);
    given.push_back(store.Resolve(id));
  }
  std::optional<int> start;
  std::optional<int> count;
  if (arguments.modifiers >= 1) {
    long value = 0;
    if (!checks_.IntegerInRange(arguments.modifier(0), "rsStart", 1, 32767, &value)) return syntax();
    start = static_cast<int>(value);
  }
  if (arguments.modifiers >= 2) {
    long value = 0;
    if (!checks_.IntegerInRange(arguments.modifier(1), "rsCount", 1, 32767, &value)) return syntax();
    count = static_cast<int>(value);
  }

  DataFileTarget target;
  std::string bytes;
  bool wrong_access = false;
  if (!files_.OpenForImport(machine, file, &target, &bytes, &wrong_access)) {
    // Only wrong access gets its message here; any other failure to open returns false without
    // raising anything at this point.
    return wrong_access ? report(Outcome::OpenedForWrite) : false;
  }
  ImportCall context(store, diagnostics, formats_, system_, poll_, bytes, static_cast<std::size_t>(target.position),
                     named);
  context.list = std::move(template_list);
  context.list.header = named;
  context.given = given;
  context.found.assign(std::min<std::size_t>(given.size(), kTrackedVariables), false);
  context.start = start;
  context.count = count;

  Outcome outcome = Outcome::Ok;
  bool restored = false;
  // When restored comes back true, matching, reading and trimming are all skipped. The found flags
  // are checked even so, and on that path only ClaimVariable sets them.
  outcome = format->ReadColumnNames(context, &restored);
  ColumnList& list = context.list;
  if (outcome == Outcome::Ok && !restored) {
    // Matching: a column is kept when its variable is one of those given (or none were given); a variable is
    // filled by its first column only.
    bool any = false;
    std::vector<ValueId> taken;
    for (std::size_t i = 0; i < list.columns.size() && outcome == Outcome::Ok; ++i) {
      Column& c = list.columns[i];
      if (c.variable == kNoValue) continue;
      // Claim stands first so that its flag is set for a repeated column too. Dropping the repeat
      // keeps two columns from writing into the same array.
      if (!context.Claim(c.variable) || std::find(taken.begin(), taken.end(), c.variable) != taken.end()) {
        c.variable = kNoValue;
        continue;
      }
      taken.push_back(c.variable);
      outcome = context.Empty(c.variable);
      any = true;
    }
    if (outcome == Outcome::Ok && !any) outcome = Outcome::NoVariables;
    if (outcome == Outcome::Ok && start) {
      // The window is given in row numbers of the file. With rows 1 to 100, a start of 10 and a
      // count of 5, first is 10 and last is 14, which leaves 5 rows. The limit of 65535 keeps the
      // results within their 16-bit fields.
      const long first = std::max<long>(*start, list.first_row);
      long last = std::min<long>(65535, static_cast<long>(list.first_row) + list.row_count - 1);
      if (count) last = std::min<long>(last, std::min<long>(65535, *start + *count - 1L));
      if (last < first) {
        outcome = Outcome::NoDataValues;
      } else {
        list.first_row = static_cast<std::uint16_t>(first);
        list.row_count = static_cast<std::uint16_t>(last - first + 1);
      }
    }
    if (outcome == Outcome::Ok) outcome = format->ReadRows(context);
    // Finishing: each filled array ends at its last stored index and takes the file's row numbers.
    const int shift = list.first_row - 1;
    for (std::size_t i = 0; i < list.columns.size(); ++i) {
      Column& c = list.columns[i];
      if (c.variable == kNoValue) continue;
      const ValueId id = c.variable;
      // This pass also runs after a failed read, so rows stored before the error remain available
      // as a properly trimmed array.
      bool kept = c.stored && store.desc(id).defined() && store.desc(id).is_array();
      if (kept) {
        ValueDesc& d = store.desc(id);
        const int elements = c.last_stored - d.start_valid + 1;
        if (elements >= 1 && elements < d.element_count()) kept = store.ResizeArray(id, elements);
        // Tested before the bounds are moved: past this limit the new bounds would not be valid
        // indices, so the variable is released instead.
        if (kept && store.desc(id).end_valid + shift > kHighestIndex) {
          kept = false;
          if (outcome == Outcome::Ok) outcome = Outcome::NoMemory;
        }
        if (kept) {
          store.desc(id).start_valid = static_cast<std::int16_t>(store.desc(id).start_valid + shift);
          store.desc(id).end_valid = static_cast<std::int16_t>(store.desc(id).end_valid + shift);
        }
      }
      if (!kept) {
        store.FreeValue(id);
        // The first error wins. An empty column is reported only if nothing else went wrong, and
        // later empty columns do not replace its location.
        if (outcome == Outcome::Ok) {
          outcome = Outcome::ColumnsEmpty;
          context.location = {static_cast<int>(i) + 1, 0, 0};
        }
      }
    }
  }
  // Done whatever the outcome was, with the position the reader reached, so that the target is
  // always finished off.
  files_.FinishImport(target, static_cast<std::int64_t>(context.input().position()));
  // The report lambda looks at the local location, so the place noted by the context has to be
  // copied over first.
  location = context.location;
  if (!report(outcome)) return false;
  // Only the first variable without a column is named; the columns that were found keep their new
  // data.
  for (std::size_t i = 0; i < context.found.size(); ++i) {
    if (!context.found[i]) return diagnostics.Raise(msg::UnableFindDataS, store.DisplayName(given[i]));
  }
  return true;
}

// Builds the column list from a template or from the variables, checks all of it, fixes the row
// range and only then opens the target. The format writes into memory, and the file gets the bytes
// in one go.
bool DataTransfer::Export(Machine& machine, const ArgumentList& arguments) {
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  auto syntax = [&] { return diagnostics.Raise(msg::SyntaxFileExport); };
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);
  if (arguments.parameters < 4) return syntax();
  TransferStart head;
  if (!ReadTransferStart(store, arguments, &head)) return syntax();
  const ValueId file = head.file;
  const long type = head.type;
  const bool named = head.named;
  Location location;
  auto report = [&](Outcome outcome) { return Report(diagnostics, outcome, false, static_cast<int>(type), location); };
  if (head.outcome != Outcome::Ok) return report(head.outcome);
  std::unique_ptr<FileFormat> format = std::move(head.format);

  ExportCall context(store, formats_, system_, poll_, named);
  ColumnList& list = context.list;
  list.header = named;
  // The binary type needs the template even with named columns, because the letters and widths
  // come from there.
  if (!named || type == file_type::kBinary) {
    Outcome read = ReadTemplate(store, diagnostics, TemplateArgument(store, arguments.parameter(3)),
                                static_cast<int>(type), false, &list, &location);
    if (read != Outcome::Ok) return report(read);
    if (arguments.parameters > 4) return report(Outcome::TemplateNotLast);
  } else {
    for (int i = 3; i < arguments.parameters; ++i) {
      ValueId id = arguments.parameter(i);
      if (id != kNoValue) id = store.Resolve(id);
      // A family stands for its members: those without defined data are left out, and only a
      // family with none at all is an error. A variable named directly must have data.
      if (id != kNoValue && IsVariable(store, id) && store.HasMembers(id)) {
        bool any = false;
        for (ValueId member : store.Members(id)) {
          member = store.Resolve(member);
          if (!IsDefinedData(store, member)) continue;
          Column c;
          c.variable = member;
          list.columns.push_back(c);
          any = true;
        }
        if (!any) return report(Outcome::ExportNonVariable);
        continue;
      }
      if (!IsDefinedData(store, id)) return report(Outcome::ExportNonVariable);
      Column c;
      c.variable = id;
      list.columns.push_back(c);
    }
    if (list.columns.empty()) return report(Outcome::NoVariables);
    // Every column of an own file is a whole variable; the others take any type.
    for (Column& c : list.columns) c.letter = 'Z';
  }

  // The checks, before anything touches the target.
  bool any = false;
  int first = 0;
  int last = 0;
  bool arrays = false;
  for (std::size_t i = 0; i < list.columns.size(); ++i) {
    const Column& c = list.columns[i];
    if (c.variable == kNoValue) continue;
    location.column = static_cast<int>(i) + 1;
    if (!IsDefinedData(store, c.variable)) return report(Outcome::ExportNonVariable);
    const ValueDesc& d = store.desc(c.variable);
    bool suits = true;
    // The letter must suit the variable's type. X, Z and a missing letter accept any type: X
    // writes no value, and Z was set above for whole variables.
    switch (c.letter) {
      case 'X':
      case 'Z':
      case 0:
        break;
      case 'R':
      case 'I':
      case 'U':
        suits = IsRealType(d.type);
        break;
      case 'A':
      case 'B':
        suits = d.type == ValueType::Alpha;
        break;
      case 'D':
        suits = d.type == ValueType::DateTime;
        break;
      default:
        suits = false;
        break;
    }
    if (!suits) return report(Outcome::FormatMismatch);
    any = true;
    if (d.is_array()) {
      // The rows span all arrays together: 3 to 7 and 5 to 10 give 3 to 10, which is 8 rows.
      // Scalars do not widen the range.
      first = arrays ? std::min<int>(first, d.start_valid) : d.start_valid;
      last = arrays ? std::max<int>(last, d.end_valid) : d.end_valid;
      arrays = true;
    }
  }
  location.column = 0;
  if (!any) return report(Outcome::NoVariables);
  if (!arrays) {
    first = 1;
    last = 1;
  }
  // Rows are counted from 1: elements below index 1 have no row of their own.
  first = std::max(first, 1);
  // If all the arrays lie below index 1, last would be smaller than first and the row count would
  // go wrong; this leaves the single row 1.
  last = std::max(last, first);
  list.first_row = static_cast<std::uint16_t>(first);
  list.row_count = static_cast<std::uint16_t>(last - first + 1);

  DataFileTarget target;
  bool wrong_access = false;
  if (!files_.OpenForExport(machine, file, &target, &wrong_access)) {
    return wrong_access ? report(Outcome::OpenedForRead) : false;
  }
  Outcome outcome = format->WriteColumns(context);
  location = context.location;
  // The bytes go to the target only if the format finished, so a stopped or failed export does not
  // pass on half its output.
  if (outcome == Outcome::Ok && !files_.WriteExport(target, context.output().bytes())) {
    outcome = Outcome::WriteFailed;
  }
  return report(outcome);
}

}  // namespace tessarin
