// The System family: SetSys and QSys over the environment's system values (the Logs that receive output and errors,
// the line width, the search paths, the default formats, the century rule, case sensitivity, the field separator,
// the math-error switch, the frame's size and icon, and the read-only facts), and the standard dialogs StdOpen,
// StdSaveAs and StdPrintConfig. Index, VectSet and Rnd, the family's vector makers, are handed on.
//
// A failed SetSys leaves the value as it was.
#pragma once

#include <functional>
#include <string>

#include "builtin_dispatch.h"
#include "formats.h"
#include "frame_placement.h"
#include "host.h"
#include "logs.h"
#include "math_faults.h"
#include "system_values.h"
#include "tool_registry.h"

namespace tessarin {

// SetSys and QSys codes.
namespace system_value {
inline constexpr int kSeparator = -3;
inline constexpr int kErrorLog = -2;
inline constexpr int kPrintLog = -1;
inline constexpr int kLoadDir = 1;
inline constexpr int kMacroDir = 2;
inline constexpr int kProgDir = 3;
inline constexpr int kSize = 4;
inline constexpr int kOutputWidth = 5;
inline constexpr int kVersion = 6;
inline constexpr int kColor = 7;
inline constexpr int kCenturySplit = 8;
inline constexpr int kHwnd = 9;
inline constexpr int kFPError = 10;
inline constexpr int kDateFormat = 11;
inline constexpr int kAlphaFormat = 12;
inline constexpr int kRealFormat = 13;
inline constexpr int kIcon = 14;
inline constexpr int kCaseSensitive = 15;
inline constexpr int kPrintBest = 16;
}  // namespace system_value

// A path list as SetSys keeps it: empty entries and entries equal (ignoring letter case) to an earlier one dropped,
// the rest joined by ";"; "." when nothing is left.
std::string NormalizedPathList(std::string_view text);

class SystemFamily final : public BuiltinFamily {
 public:
  SystemFamily(BuiltinFamily& vectors, ArgumentChecks& checks, SystemValues& system, FormatLists& formats, Logs& logs,
               ToolRegistry& registry, MathFaults& faults, FramePlacement& frame, FileDialogs& dialogs);

  // The name of the source the current run executes (for _ProgDir); empty when none.
  void set_source_name(std::function<std::string()> name) { source_name_ = std::move(name); }
  // Whether a scheduled command is running (the standard dialogs are refused then).
  void set_scheduled_run(std::function<bool()> scheduled) { scheduled_run_ = std::move(scheduled); }
  // Whether dialogs can be shown at all (windows exist); without it, none can, as in batch mode.
  void set_dialogs_shown(std::function<bool()> shown) { dialogs_shown_ = std::move(shown); }
  // The printer setup dialog (StdPrintConfig); none: nothing is shown.
  void set_printer_setup(std::function<void()> setup) { printer_setup_ = std::move(setup); }
  void set_dialogs(FileDialogs& dialogs) { dialogs_ = &dialogs; }
  void set_frame(FramePlacement& frame) { frame_ = &frame; }

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool SetSys(Machine& machine, const ArgumentList& arguments);
  bool SetLogRole(Machine& machine, int which, const ArgumentList& arguments);
  bool SetSize(Machine& machine, const ArgumentList& arguments);
  bool QSys(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool FileDialog(Machine& machine, bool open, const ArgumentList& arguments, ValueId result);
  bool PrintConfig(Machine& machine, const ArgumentList& arguments);
  // 1539 in a scheduled run, 1540 without dialogs; true when a dialog may be shown.
  bool MayShowDialog(Machine& machine);

  BuiltinFamily& vectors_;
  ArgumentChecks& checks_;
  SystemValues& system_;
  FormatLists& formats_;
  Logs& logs_;
  ToolRegistry& registry_;
  MathFaults& faults_;
  FramePlacement* frame_;
  FileDialogs* dialogs_;
  std::function<std::string()> source_name_;
  std::function<bool()> scheduled_run_;
  std::function<bool()> dialogs_shown_;
  std::function<void()> printer_setup_;
};

}  // namespace tessarin
