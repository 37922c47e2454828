// Numbered data files: FileOpen gives a file a number and an access mode, and the File tool (kind 108) carries
// its record (access, saved position, full path) in the tool registry. Every operation reopens the file by its
// path, restores the saved position, does its work, saves the new position and closes the file again, so nothing
// is held open between statements. Also the file statements and queries that work on names (FileDelete,
// FileMakeName, FileQ), the resolution of data file names along _LoadDir, and the opening of a file for
// FileImport and FileExport.
//
// Names that programs give may use `/` or `\`; a name with a drive letter is not a valid name here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "builtin_dispatch.h"
#include "message_boxes.h"
#include "system_values.h"
#include "tool_registry.h"

namespace tessarin {

// Open modes and access.
namespace open_mode {
inline constexpr int kRead = 1;
inline constexpr int kWrite = 2;
inline constexpr int kReadWrite = 3;
inline constexpr int kAppend = 4;
}  // namespace open_mode
enum class FileAccess : std::uint8_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

// The record a File tool carries.
class FileRecord final : public ToolState {
 public:
  FileAccess access = FileAccess::ReadOnly;
  std::int64_t position = 0;
  std::string path;          // the full path the file is reopened by
  std::string display_name;  // the resolved name as messages show it
};

// A data file name resolved along a path list: the name as messages show it and the path to open. nullopt: not a
// valid file name. `search`: when the name does not exist in the first folder, the others are tried in order.
struct ResolvedName {
  std::string display;
  std::string path;
};
std::optional<ResolvedName> ResolveDataFileName(std::string_view name, std::string_view path_list, bool search);

// The file FileImport reads or FileExport writes: a numbered File or a name.
struct DataFileTarget {
  ToolId tool = 0;  // 0: a name
  std::string path;
  std::string display_name;
  std::int64_t position = 0;  // where reading or writing starts
};

class DataFiles final : public BuiltinFamily {
 public:
  DataFiles(ToolRegistry& registry, ArgumentChecks& checks, SystemValues& system, MessageBoxes& boxes);

  // The Retry/Cancel question on a failed reopen is asked only in interactive runs (never in batch or scheduled
  // runs, nor without windows).
  void set_interactive(bool interactive) { interactive_ = interactive; }

  // The FileImport and FileExport procedures (102 and 103) go to this handler.
  void set_transfer(BuiltinFamily* transfer) { transfer_ = transfer; }

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

  // OpenDataFile for FileImport and FileExport. A number must name an open File whose access allows the direction
  // (else *wrong_access is set and false returned without a message); a name is resolved (searched for reading).
  // Reading gives the whole file's bytes; the call starts at target->position. False with a message raised, or
  // with *wrong_access set.
  bool OpenForImport(Machine& machine, ValueId file, DataFileTarget* target, std::string* bytes, bool* wrong_access);
  bool OpenForExport(Machine& machine, ValueId file, DataFileTarget* target, bool* wrong_access);
  // CloseDataFile after an import: a numbered File keeps the position reached.
  void FinishImport(const DataFileTarget& target, std::int64_t position);
  // Puts an export's bytes in place: a name is replaced only once the new file is complete, a numbered File gets
  // them at its saved position (and keeps the position after them). False when the bytes could not all be
  // written (the old file is then as it was).
  bool WriteExport(const DataFileTarget& target, std::string_view bytes);

 private:
  FileRecord* FindFile(Machine& machine, ValueId number_argument, ToolRecord** tool = nullptr);
  bool FileOpen(Machine& machine, const ArgumentList& arguments);
  bool FileClose(Machine& machine, const ArgumentList& arguments);
  bool FileRead(Machine& machine, const ArgumentList& arguments);
  bool FileWrite(Machine& machine, const ArgumentList& arguments);
  bool FileSeek(Machine& machine, const ArgumentList& arguments);
  bool FileDelete(Machine& machine, const ArgumentList& arguments);
  bool FileEOF(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool FilePos(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool FileMakeName(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool FileQ(Machine& machine, const ArgumentList& arguments, ValueId result);
  // Reopens the file of a record with its access (asking Retry/Cancel in interactive runs); -1 after the message.
  int Reopen(Machine& machine, const FileRecord& record);
  bool Reclose(Machine& machine, const FileRecord& record, int fd);

  ToolRegistry& registry_;
  ArgumentChecks& checks_;
  SystemValues& system_;
  MessageBoxes& boxes_;
  BuiltinFamily* transfer_ = nullptr;
  bool interactive_ = false;
  int make_name_counter_ = 1;
};

}  // namespace tessarin
