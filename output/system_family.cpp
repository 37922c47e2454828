// SetSys, QSys and the standard dialogs. Every SetSys check runs before the value is changed.
#include "system_family.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "builtin_names.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;
namespace pr = builtin_procedure;

// Reads and changes the environment's system values for programs, and runs the standard file and
// printer dialogs. Function and Procedure pick a handler by number and pass the numbers they don't
// know to the vector family. SetSys and QSys both switch on a code in the first argument; SetSys
// hands the Log roles and the frame size to SetLogRole and SetSize. Values live partly in the
// shared SystemValues and partly in the Logs, the format lists and the frame, so a setting may
// have to be written in two places. The dialog handlers ask MayShowDialog before they show
// anything.
constexpr const char* kVersionText = "1.0";
// These codes work in both directions: SetSize accepts them as a one-element size, and QSys
// reports the first two for a maximized or minimized frame.
constexpr int kMaximize = 3;
constexpr int kMinimize = 16;
constexpr int kRestore = 12;

// Compares byte by byte with bit 0x20 cleared, so 'a' (0x61) and 'A' (0x41) both become 0x41. The
// rule is not limited to letters: '[' (0x5B) and '{' (0x7B) also count as equal.
bool SameIgnoringBit5(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((static_cast<unsigned char>(a[i]) & ~0x20u) != (static_cast<unsigned char>(b[i]) & ~0x20u)) return false;
  }
  return true;
}

// Lists the codes for which SetSys itself refuses a third argument. The Log roles, the size and
// the icon are left out because their own branches check the argument count; a new code with a
// single value belongs in this list.
bool TakesOneValue(int which) {
  switch (which) {
    case system_value::kSeparator:
    case system_value::kLoadDir:
    case system_value::kMacroDir:
    case system_value::kOutputWidth:
    case system_value::kCenturySplit:
    case system_value::kFPError:
    case system_value::kDateFormat:
    case system_value::kAlphaFormat:
    case system_value::kRealFormat:
    case system_value::kCaseSensitive:
    case system_value::kPrintBest:
      return true;
    default:
      return false;
  }
}

// The test for kNoValue comes first so that the store is not asked to describe a value that was
// left out. Arrays of texts don't count as a string.
bool IsString(const ValueStore& store, ValueId id) {
  return id != kNoValue && store.desc(id).defined() && !store.desc(id).is_array() && store.type(id) == ValueType::Alpha;
}

}  // namespace

// Keeps the first spelling of each entry in its original order: "a;;A;b" becomes "a;b", and ";;"
// becomes ".". Spaces are not trimmed, so "a" and " a" are two entries.
std::string NormalizedPathList(std::string_view text) {
  // The entries are views into the caller's text, which therefore has to stay alive until the
  // joined list is built at the end.
  std::vector<std::string_view> kept;
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.empty()) continue;
    if (std::any_of(kept.begin(), kept.end(), [&](std::string_view k) { return SameIgnoringBit5(k, entry); })) continue;
    kept.push_back(entry);
  }
  if (kept.empty()) return ".";
  std::string list;
  for (std::string_view entry : kept) {
    if (!list.empty()) list.push_back(';');
    list.append(entry);
  }
  return list;
}

// The frame and the dialogs are held as pointers so that set_frame and set_dialogs can replace
// them later; the other collaborators are references fixed for the object's life. None of them is
// owned, so they must outlive this object.
SystemFamily::SystemFamily(BuiltinFamily& vectors, ArgumentChecks& checks, SystemValues& system, FormatLists& formats,
                           Logs& logs, ToolRegistry& registry, MathFaults& faults, FramePlacement& frame,
                           FileDialogs& dialogs)
    : vectors_(vectors),
      checks_(checks),
      system_(system),
      formats_(formats),
      logs_(logs),
      registry_(registry),
      faults_(faults),
      frame_(&frame),
      dialogs_(&dialogs) {}

bool SystemFamily::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  switch (number) {
    case fn::QSys:
      return QSys(machine, arguments, result);
    case fn::StdOpen:
      return FileDialog(machine, true, arguments, result);
    case fn::StdSaveAs:
      return FileDialog(machine, false, arguments, result);
    default:
      return vectors_.Function(machine, number, arguments, result);
  }
}

bool SystemFamily::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  switch (number) {
    case pr::SetSys:
      return SetSys(machine, arguments);
    case pr::StdPrintConfig:
      return PrintConfig(machine, arguments);
    default:
      return vectors_.Procedure(machine, number, arguments);
  }
}

// The first argument is the code and the second the new value, which is why at least two are
// needed. Each branch validates its own value, and a failing check returns before that branch
// stores anything.
bool SystemFamily::SetSys(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);
  if (arguments.parameters < 2) return diagnostics.Raise(msg::SyntaxSetSys1561);
  std::int16_t which = 0;
  if (!checks_.Int16(arguments.parameter(0), &which)) return false;
  if (TakesOneValue(which) && arguments.parameters > 2) {
    // Two messages are raised here, first the specific reason and then the general syntax of
    // SetSys; other failures in this family follow the same order.
    diagnostics.Raise(msg::ExpectingOnlyGgValue1ValueRsWhich);
    return diagnostics.Raise(msg::SyntaxSetSys1561);
  }
  const ValueId value = arguments.parameter(1);
  long number = 0;
  switch (which) {
    case system_value::kOutputWidth:
      if (!checks_.IntegerInRange(value, "SetSys value", 10, 512, &number)) return false;
      logs_.SetOutputWidth(static_cast<int>(number));
      return true;
    case system_value::kCenturySplit:
      if (!checks_.IntegerInRange(value, "SetSys value", 0, 100, &number)) return false;
      system_.century_split = static_cast<int>(number);
      return true;
    case system_value::kFPError:
      if (!checks_.IntegerInRange(value, "SetSys value", 0, 1, &number)) return false;
      system_.fp_error = static_cast<int>(number);
      // The stored number is what QSys reports, while set_armed passes the setting on to the fault
      // handler. Both have to change together, or the reported value would differ from the one in
      // force.
      faults_.set_armed(number == 1);
      return true;
    case system_value::kCaseSensitive:
      if (!checks_.IntegerInRange(value, "SetSys value", 0, 1, &number)) return false;
      system_.case_sensitive = static_cast<int>(number);
      return true;
    case system_value::kPrintBest:
      if (!checks_.IntegerInRange(value, "SetSys value", 0, 1, &number)) return false;
      system_.print_best = static_cast<int>(number);
      return true;
    case system_value::kSeparator: {
      if (!checks_.String(value)) return false;
      std::string_view text = store.Text(value);
      // An empty text fails here too, so reading text[0] below is valid.
      if (text.size() != 1) return diagnostics.Raise(msg::_SeparatorSingleCharacter);
      const char c = text[0];
      if (c == '\0' || c == '\r' || c == '\n' || c == '"')
        return diagnostics.Raise(msg::ValueGgValueNotValid_Separator);
      system_.separator = c;
      return true;
    }
    case system_value::kLoadDir:
    case system_value::kMacroDir: {
      if (!checks_.String(value)) return false;
      // The normalized list is a new string, so the setting owns its text and does not depend on
      // the argument's storage.
      std::string list = NormalizedPathList(store.Text(value));
      (which == system_value::kLoadDir ? system_.load_dir : system_.macro_dir) = std::move(list);
      return true;
    }
    case system_value::kDateFormat:
    case system_value::kAlphaFormat:
    case system_value::kRealFormat: {
      if (!checks_.String(value)) return false;
      const ValueType type = which == system_value::kDateFormat    ? ValueType::DateTime
                             : which == system_value::kAlphaFormat ? ValueType::Alpha
                                                                   : ValueType::Real;
      const std::string format(store.Text(value));
      // The format list has to accept the format before the copy in system_ is replaced, so a
      // refused format leaves that copy alone. QSys answers from the format list, not from this
      // copy.
      if (!formats_.SetDefault(type, format, diagnostics)) return false;
      (which == system_value::kDateFormat    ? system_.date_format
       : which == system_value::kAlphaFormat ? system_.alpha_format
                                             : system_.real_format) = format;
      return true;
    }
    case system_value::kPrintLog:
    case system_value::kErrorLog:
      return SetLogRole(machine, which, arguments);
    case system_value::kSize:
      return SetSize(machine, arguments);
    case system_value::kIcon: {
      std::uint16_t icon = 0;
      // A wrong argument count skips Word16 altogether and raises just the syntax message.
      if (arguments.parameters != 2 || !checks_.Word16(value, &icon)) return diagnostics.Raise(msg::SyntaxSetSys1556);
      frame_->SetIcon(icon);
      return true;
    }
    // Codes that QSys can answer but that cannot be set, such as the version or the window handle,
    // end up here together with unknown numbers.
    default:
      diagnostics.Raise(msg::UnrecognizedValueRsWhich);
      return diagnostics.Raise(msg::SyntaxSetSys1561);
  }
}

// Takes the Log as a number with an optional form in the third argument, or as a vector holding
// both. The number 3 with third argument 2 and the vector 3, 2 both mean Log 3, form 2. The form
// is 0 when it isn't given.
bool SystemFamily::SetLogRole(Machine& machine, int which, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  auto syntax = [&] { return diagnostics.Raise(msg::SyntaxSetSys); };
  if (arguments.parameters > 3) return syntax();
  const ValueId value = arguments.parameter(1);
  if (value == kNoValue || !store.desc(value).defined() || !IsRealType(store.type(value))) {
    // The result is ignored because the value has already been found unsuitable; whatever the
    // check reports, the syntax message follows and decides the return value.
    checks_.RealScalarOrArray(value);
    return syntax();
  }
  std::int16_t log = 0;
  std::int16_t form = 0;
  if (store.desc(value).is_array()) {
    std::span<const double> elements = std::as_const(store).RealElements(value);
    if (!checks_.Int16Of(elements[0], &log)) return syntax();
    // Elements after the second are not read.
    if (elements.size() > 1 && !checks_.Int16Of(elements[1], &form)) return syntax();
  } else {
    if (!checks_.Int16(value, &log)) return syntax();
    if (arguments.parameters == 3 && !checks_.Int16(arguments.parameter(2), &form)) return syntax();
  }
  // The Log must already be registered under this number and form; otherwise neither role changes.
  ToolRecord* tool = registry_.Find(ToolKind::Log, log, form);
  if (tool == nullptr) return diagnostics.Raise(msg::UnableFindLog1551);
  if (which == system_value::kPrintLog) {
    logs_.SetDefaultPrintLog(*tool, {log, form});
  } else {
    logs_.SetErrorDestination(*tool, {log, form});
  }
  return true;
}

// One element is a state code, two are left and top, and four are left, top, width and height.
// Other lengths are refused before the frame is touched.
bool SystemFamily::SetSize(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  auto syntax = [&] { return diagnostics.Raise(msg::SyntaxSetSys1555); };
  const ValueId value = arguments.parameter(1);
  if (arguments.parameters != 2) return syntax();
  // A real scalar counts as a 1-element vector: SetSys(_Size, _Minimize).
  double single = 0;
  // The span may point at the local variable single, which is declared outside the branch so that
  // it lives as long as the span is used.
  std::span<const double> elements;
  if (value != kNoValue && store.desc(value).defined() && !store.desc(value).is_array() &&
      IsRealType(store.type(value))) {
    single = store.NumberOf(value);
    elements = std::span<const double>(&single, 1);
  } else {
    if (!checks_.RealArray(value)) return syntax();
    elements = std::as_const(store).RealElements(value);
  }
  const std::size_t count = elements.size();
  if (count != 1 && count != 2 && count != 4) {
    diagnostics.Raise(msg::RvSizeHave124Elements);
    return syntax();
  }
  if (count == 1) {
    // Rounding lets a computed value match a code: 2.6 becomes 3 and maximizes the frame.
    const double x = std::round(elements[0]);
    if (x == kMaximize) {
      frame_->Maximize();
    } else if (x == kMinimize) {
      frame_->Minimize();
    } else if (x == kRestore) {
      frame_->Restore();
    } else {
      diagnostics.Raise(msg::Expecting_Maximize_Minimize_Restore1Element);
      return syntax();
    }
    return true;
  }
  // Positions missing from a two-element vector keep the default code for width and height.
  std::int16_t codes[4] = {placement::kDefault, placement::kDefault, placement::kDefault, placement::kDefault};
  for (std::size_t i = 0; i < count; ++i) {
    // Even positions (left, width) are measured along the horizontal axis, odd ones (top, height)
    // along the vertical.
    codes[i] = checks_.CoordinateOf(elements[i], i % 2 == 0 ? Axis::Horizontal : Axis::Vertical);
  }
  // The frame is restored before its geometry is read, so that the rectangle the codes are applied
  // to is that of the restored frame.
  if (frame_->IsMinimized() || frame_->IsMaximized()) frame_->Restore();
  WindowRect now = frame_->Geometry();
  const WindowExtent screen = frame_->ScreenExtent();
  WindowRect rect = now;
  DecodeCoordinate(screen.width, codes[0], codes[2], &rect.left, &rect.width);
  DecodeCoordinate(screen.height, codes[1], codes[3], &rect.top, &rect.height);
  // Clamped to the screen.
  rect.width = std::clamp(rect.width, 0, screen.width);
  rect.height = std::clamp(rect.height, 0, screen.height);
  // The size has to be clamped before the position, because the upper limit here depends on it. On
  // a screen 1000 wide, a width of 1200 is first cut to 1000, which leaves 0 as the only valid
  // left edge; with the uncut width the limit would be -200, below the lower bound, which
  // std::clamp does not allow.
  rect.left = std::clamp(rect.left, 0, screen.width - rect.width);
  rect.top = std::clamp(rect.top, 0, screen.height - rect.height);
  frame_->Move(rect);
  return true;
}

bool SystemFamily::QSys(Machine& machine, const ArgumentList& arguments, ValueId result) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  std::int16_t which = 0;
  if (!checks_.Int16(arguments.parameter(0), &which)) return false;
  // The colour query is handled before the general refusal of modifiers because its colour is
  // given through them.
  if (which == system_value::kColor) {
    std::vector<ValueId> colour;
    for (int i = 0; i < arguments.modifiers; ++i) colour.push_back(arguments.modifier(i));
    std::uint32_t rgb = 0;
    if (!checks_.ColourArgument(colour, &rgb)) return diagnostics.Raise(msg::SyntaxRvRGB);
    if (!store.NewRealArray(result, 3)) return false;
    std::span<double> out = store.RealElements(result);
    // The lowest byte goes into the first element, and each is scaled to 0 through 1: 0x0080FF
    // gives 1, about 0.502 and 0.
    for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = ((rgb >> (8 * i)) & 0xFF) / 255.0;
    return true;
  }
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);
  // Returns number and form in the order SetLogRole reads them from a vector, so a program can
  // save a Log role and set it again later.
  auto pair = [&](LogAddress address) {
    if (!store.NewRealArray(result, 2)) return false;
    std::span<double> out = store.RealElements(result);
    out[0] = address.number;
    out[1] = address.form;
    return true;
  };
  switch (which) {
    case system_value::kSeparator:
      return store.SetText(result, std::string_view(&system_.separator, 1));
    case system_value::kErrorLog:
      return pair(logs_.error_destination());
    case system_value::kPrintLog:
      return pair(logs_.default_print_log());
    case system_value::kLoadDir:
      return store.SetText(result, system_.load_dir);
    case system_value::kMacroDir:
      return store.SetText(result, system_.macro_dir);
    case system_value::kProgDir: {
      std::string name = source_name_ ? source_name_() : std::string();
      // Either kind of slash ends the directory, and the slash stays in the result: "dir/prog"
      // gives "dir/". A name without one, or no source at all, gives an empty text.
      const std::size_t last = name.find_last_of("\\/");
      return store.SetText(result, last == std::string::npos ? std::string() : name.substr(0, last + 1));
    }
    case system_value::kSize: {
      // A maximized or minimized frame is reported by its code alone, so programs must check the
      // length of the result before reading four elements. Passing that single element back to
      // SetSys brings the same state back.
      if (frame_->IsMaximized() || frame_->IsMinimized()) {
        if (!store.NewRealArray(result, 1)) return false;
        store.RealElements(result)[0] = frame_->IsMaximized() ? kMaximize : kMinimize;
        return true;
      }
      const WindowRect rect = frame_->Geometry();
      if (!store.NewRealArray(result, 4)) return false;
      std::span<double> out = store.RealElements(result);
      out[0] = ReportedPixels(rect.left);
      out[1] = ReportedPixels(rect.top);
      out[2] = ReportedPixels(rect.width);
      out[3] = ReportedPixels(rect.height);
      return true;
    }
    case system_value::kOutputWidth:
      store.SetInteger(result, system_.output_width);
      return true;
    case system_value::kCenturySplit:
      store.SetInteger(result, system_.century_split);
      return true;
    case system_value::kFPError:
      store.SetInteger(result, system_.fp_error);
      return true;
    case system_value::kCaseSensitive:
      store.SetInteger(result, system_.case_sensitive);
      return true;
    case system_value::kPrintBest:
      store.SetInteger(result, system_.print_best);
      return true;
    case system_value::kVersion:
      return store.SetText(result, kVersionText);
    case system_value::kHwnd:
      store.SetInteger(result, static_cast<std::int32_t>(frame_->Handle()));
      return true;
    case system_value::kDateFormat:
      return store.SetText(result, formats_.DefaultOf(ValueType::DateTime));
    case system_value::kAlphaFormat:
      return store.SetText(result, formats_.DefaultOf(ValueType::Alpha));
    case system_value::kRealFormat:
      return store.SetText(result, formats_.DefaultOf(ValueType::Real));
    // The icon code also arrives here, since it can be set but not queried.
    default:
      return diagnostics.Raise(msg::UnknownSystemVariable);
  }
}

// Refusals are ordered: a scheduled run is reported as such even when dialogs could not be shown
// anyway. A missing scheduled_run_ callback counts as not scheduled, whereas a missing
// dialogs_shown_ callback refuses the dialog.
bool SystemFamily::MayShowDialog(Machine& machine) {
  if (scheduled_run_ && scheduled_run_()) return machine.diagnostics().Raise(msg::UnableSolicitInputScheduledProgram);
  if (dialogs_ == nullptr || !dialogs_shown_ || !dialogs_shown_()) {
    return machine.diagnostics().Raise(msg::UnableSolicitInputBatchMode);
  }
  return true;
}

bool SystemFamily::FileDialog(Machine& machine, bool open, const ArgumentList& arguments, ValueId result) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  const MessageCode syntax = open ? msg::SyntaxStdOpen : msg::SyntaxStdSaveAs;
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);
  if (arguments.parameters < 1 || arguments.parameters > 4) return diagnostics.Raise(syntax);
  std::string texts[4];
  for (int i = 0; i < arguments.parameters; ++i) {
    const ValueId id = arguments.parameter(i);
    // Later arguments may be left out and then stay empty texts; the first is required, so a
    // missing one goes on to the error below.
    if (id == kNoValue && i > 0) continue;
    if (!IsString(store, id)) {
      checks_.String(id);
      return diagnostics.Raise(syntax);
    }
    texts[i] = std::string(store.Text(id));
  }
  // Arguments are checked before this, so a wrong call gets its syntax message even in a run that
  // cannot show dialogs.
  if (!MayShowDialog(machine)) return false;
  // The dialogs show their own OK and Cancel captions (texts[2] and texts[3]).
  std::optional<std::string> chosen =
      open ? dialogs_->AskOpenFile(texts[1], texts[0]) : dialogs_->AskSaveFile(texts[1], "", texts[0]);
  // When the dialog returns no file, the function still succeeds and gives an empty text, which
  // the program has to test for.
  return store.SetText(result, chosen.value_or(std::string()));
}

bool SystemFamily::PrintConfig(Machine& machine, const ArgumentList& arguments) {
  if (arguments.modifiers > 0) return machine.diagnostics().Raise(msg::UnknownModifiers);
  if (!MayShowDialog(machine)) return false;
  // The callback returns nothing, so the procedure succeeds whatever the user did in the setup
  // dialog.
  if (printer_setup_) printer_setup_();
  return true;
}

}  // namespace tessarin
