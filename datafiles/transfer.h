// FileImport and FileExport: the argument checks, the template, the column list, the matching of columns to
// variables and the row window, the typing and storing of values and the finishing of the arrays (import), the
// checks and row range (export), and the reports. The file types (file_format.h) only read and build bytes.
//
// An export checks everything it can, builds the whole file aside and only then puts it in place: a failed or
// stopped export leaves the old file as it was.
#pragma once

#include "builtin_dispatch.h"
#include "data_files.h"
#include "file_format.h"
#include "formats.h"
#include "math_faults.h"
#include "system_values.h"

namespace tessarin {

class DataTransfer final : public BuiltinFamily {
 public:
  DataTransfer(DataFiles& files, ArgumentChecks& checks, SystemValues& system, FormatLists& formats, MathFaults& faults,
               StopPoll& poll);

  // Procedures 102 (FileExport) and 103 (FileImport).
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

  // "FileImport _Text" and the like: the operation and type that a report names.
  static std::string OperationText(bool import, int type);

 private:
  // The first three arguments of both: the file (a File's number or a file name), rsType and rsFormat, and the
  // file type's reader and writer.
  struct TransferStart {
    ValueId file = kNoValue;
    int type = 0;
    bool named = false;
    Outcome outcome = Outcome::Ok;  // NeedsFileName or UnknownType to report
    std::unique_ptr<FileFormat> format;
  };
  // False when an argument is not of its kind (the caller raises its syntax message).
  bool ReadTransferStart(const ValueStore& store, const ArgumentList& arguments, TransferStart* start);
  bool Import(Machine& machine, const ArgumentList& arguments);
  bool Export(Machine& machine, const ArgumentList& arguments);

  DataFiles& files_;
  ArgumentChecks& checks_;
  SystemValues& system_;
  FormatLists& formats_;
  MathFaults& faults_;
  StopPoll& poll_;
};

// ParseColumnName: the variable a text names (a name or family.member, characters that cannot start a name
// skipped), looked up and created when absent; kNoValue after 1691 "Invalid variable name" or another failure.
ValueId ParseColumnName(ValueStore& store, Diagnostics& diagnostics, std::string_view text);

}  // namespace tessarin
