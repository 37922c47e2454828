// The format language: format strings made of literal text and alpha, numeric, precision, fraction and date-time
// elements; the output sink that one formatting operation writes into; the check that a format suits a data type;
// and the three predefined format lists from which every variable takes its default format.
// Nothing here touches the value store or a Log: callers hand in plain values, and a direct sink's writer is
// supplied by whoever prints. Number text is made with std::to_chars only, so no locale can change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "value_store.h"

namespace tessarin {

// The status of a sink; every status but Ok and Reported names the message it raises.
enum class SinkStatus : std::int16_t {
  Ok = 0,
  NoElement,     // 1339
  TypeMismatch,  // 1340
  NoDefault,     // 1341
  Parens,        // 1342
  Denominator,   // 1343
  DataLost,      // 1345
  Precision,     // 1346
  LogFull,       // 1347
  Stopped,       // the run is stopped (ReportStop(aborted))
  Index,         // 1348 with the status number: an array element outside the valid range was asked for
  Reported,      // already raised once; raised again only as 1348
};

// The classes of elements the scan finds; the first three equal the data type an element formats.
enum class ElementClass : std::uint8_t { Alpha = 0, Numeric = 1, Date = 2, End = 15 };

inline constexpr int kSinkGrowStep = 1024;
inline constexpr int kSinkBlockLimit = 32768;  // a growing sink never holds more than 32767 characters
inline constexpr int kFormatTextLimit = 256;   // a variable's own format: at most 255 characters
inline constexpr int kDateTextLimit = 255;     // characters of one laid-out date element
inline constexpr const char* kFormatFailureText = "?Format?";

// One value to be formatted. Integer-held reals are converted to a double before they are laid out.
struct FormatItem {
  ValueType type = ValueType::Real;
  std::string_view text;  // Alpha: the bytes (may hold NUL bytes)
  double real = 0.0;
  std::int32_t integer = 0;
  DateTime date;
  int format_index = 0;  // index into its type's predefined list; 0 = the type's default

  static FormatItem Alpha(std::string_view text, int format_index = 0);
  static FormatItem Real(double value, int format_index = 0);
  static FormatItem Integer(std::int32_t value, int format_index = 0);
  static FormatItem Date(DateTime value, int format_index = 0);
};

// Element `index` of an array (its valid range must hold it), or the scalar, as the formatter takes it, with the
// format index of the value's own record. An alpha text is a view into the store.
FormatItem FormatItemOf(const ValueStore& store, ValueId id, int index);

// The three predefined format lists (alpha; real, also for integer-held reals; date-time). Element 0 of each is the
// type's default; the others were attached to variables by SetFormat and stay until the lists are rebuilt.
class FormatLists {
 public:
  FormatLists();

  // The lists as at start-up (drops every added format).
  void Rebuild();
  // Element 0 of each list back to its start-up default ("&", "D(M1/D1/Y1)", "######.####").
  void ResetDefaults();

  // The list of a type, or null for a type that has none.
  const std::vector<std::string>* ListOf(ValueType type) const;
  // Element 0 of the type's list; empty for a type that has none.
  std::string_view DefaultOf(ValueType type) const;
  // DefaultFormatOf: the format a value of the type with this format index uses: that element, or element 0 when it
  // does not exist or does not fit in `size` bytes with its NUL; empty when there is none.
  std::string_view FormatOf(ValueType type, int format_index, std::size_t size = kFormatTextLimit) const;
  // AddFormat: the index of an equal element from 1 on, else the text appended; -1 when the list cannot grow or the
  // type has no list.
  int AddFormat(ValueType type, std::string_view format);
  // SetSys with _AlphaFormat, _RealFormat or _DateFormat: validates the format for the type (raising when it does not
  // suit) and makes it element 0; 1550 when it cannot be stored.
  bool SetDefault(ValueType type, std::string_view format, Diagnostics& diagnostics);

 private:
  std::vector<std::string>* MutableListOf(ValueType type);

  std::vector<std::string> alpha_;
  std::vector<std::string> real_;
  std::vector<std::string> date_;
};

// The writer of a direct sink (a Log or the printer). It answers Ok, LogFull or Stopped.
class SinkWriter {
 public:
  virtual ~SinkWriter() = default;
  virtual SinkStatus Write(std::string_view text) = 0;
};

// How a sink is set up, beside where its text goes.
struct SinkSetup {
  std::optional<std::string_view> format;  // none: every value uses its own format (from `lists`)
  bool report_errors = false;              // raise errors (through `diagnostics`) instead of writing "?Format?"
  Diagnostics* diagnostics = nullptr;      // needed when report_errors is set
  const FormatLists* lists = nullptr;      // needed when there is no format string
};

// One formatting operation in progress: a direct sink passes text to its writer at once, a buffered sink keeps it,
// either in a fixed buffer of `capacity` bytes or in a block that grows by 1024 bytes up to 32768. One byte of a
// buffered sink is kept for the closing NUL, so a buffer of n bytes holds at most n - 1 characters.
class OutputSink {
 public:
  // InitSink with neither block nor buffer.
  OutputSink(SinkWriter& writer, const SinkSetup& setup);
  // InitSink with a fixed buffer (growing = false, capacity up to 65535) or a block (growing = true).
  OutputSink(std::size_t capacity, bool growing, const SinkSetup& setup);

  // SinkPutChar, SinkPutText, SinkPutRepeat: false when the text could not all be written.
  bool PutChar(char ch);
  bool PutText(std::string_view text);
  bool PutRepeat(char ch, int count);
  // FinishSink: a buffered sink's text ends in a NUL; when no byte is left for it the last character goes.
  void Finish();
  // ReportSinkStatus: true only when the status is Ok.
  bool ReportStatus();

  SinkStatus status() const { return status_; }
  void set_status(SinkStatus status) { status_ = status; }
  bool blank() const { return blank_; }
  // Every character written becomes a blank (used to keep columns of a value that is not shown).
  void set_blank(bool blank) { blank_ = blank; }
  bool printer() const { return printer_; }
  void set_printer(bool printer) { printer_ = printer; }
  bool direct() const { return writer_ != nullptr; }
  bool report_errors() const { return setup_.report_errors; }
  bool has_format() const { return setup_.format.has_value(); }
  std::string_view format() const { return format_; }
  std::size_t format_position() const { return position_; }
  void set_format_position(std::size_t position) { position_ = position; }
  const SinkSetup& setup() const { return setup_; }

  // The text of a buffered sink so far.
  std::string_view text() const { return text_; }
  std::size_t used() const { return text_.size(); }
  std::size_t capacity() const { return capacity_; }
  int remaining() const { return static_cast<int>(capacity_) - static_cast<int>(text_.size()); }

 private:
  bool MakeRoom();

  SinkWriter* writer_ = nullptr;
  bool growing_ = false;
  std::size_t capacity_ = 0;
  std::string text_;
  SinkSetup setup_;
  std::string_view format_;  // the format string up to its first NUL
  std::size_t position_ = 0;
  bool blank_ = false;
  bool printer_ = false;
  SinkStatus status_ = SinkStatus::Ok;
};

// FormatValue: writes the literal text before the next element of the sink's format (used cyclically) and the value
// laid out by that element, or by the value's own format when the sink has none. True when no error occurred and
// the run is not stopped.
bool FormatValue(const FormatItem& item, OutputSink& sink);
// WriteTrailingText: the literal text from the format position up to the next element or the end.
void WriteTrailingText(OutputSink& sink);

// ValidateFormat: whether the first element of the format suits the type (an integer-held real is checked as a
// real) and is well formed; raises the error when not.
bool ValidateFormat(std::string_view format, ValueType type, Diagnostics& diagnostics);
// The same check without raising: the status it finds.
SinkStatus CheckFormat(std::string_view format, ValueType type);

// FormatToBuffer: one value laid out with the format into a buffer of `size` bytes, report off, trailing text
// included; the text written (without the NUL).
std::string FormatToBuffer(std::size_t size, const FormatItem& item, std::string_view format);
std::string FormatRealToBuffer(std::size_t size, double value, std::string_view format);
std::string FormatDateToBuffer(std::size_t size, DateTime value, std::string_view format);

// The message a status raises (0 for Ok, Stopped and Reported, which raise none of their own).
MessageCode MessageOfStatus(SinkStatus status);

}  // namespace tessarin
