// The File tools and the file statements. Files are opened with POSIX calls around each operation and read and
// written byte for byte at the record's saved position.
#include "data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "builtin_names.h"
#include "calendar.h"
#include "file_names.h"
#include "language_limits.h"
#include "message_table.h"

namespace tessarin {

namespace fs = std::filesystem;

namespace {

namespace fn = builtin_function;
namespace pr = builtin_procedure;

// Carries out the file functions and statements of the language and supplies whole files to import
// and export. FileOpen checks the name and the access once and leaves a FileRecord in the tool
// registry, holding path, access and position but no descriptor. The later operations find that
// record by its number with FindFile, open the path again with Reopen, work at the saved position,
// store the new position and close with Reclose. Import and export come in pairs, OpenForImport
// with FinishImport and OpenForExport with WriteExport, joined by a DataFileTarget whose tool is 0
// when the file was given by name.
constexpr int kMaxFileNumber = 32767;
constexpr int kAlpha = 2;
constexpr int kReal = 4;
constexpr int kDateTime = 8;
constexpr std::size_t kReadChunk = 4096;

// The lexical step removes "." and ".." without consulting the disk. If the current folder cannot
// be found, the name is returned as it came.
std::string AbsolutePath(const std::string& display) {
  std::error_code error;
  fs::path absolute = fs::absolute(display, error);
  if (error) return display;
  return absolute.lexically_normal().string();
}

// Empty entries are dropped, so "a;;b" gives a and b. The result has at least one folder, "." for
// an empty list, and callers rely on that when they take element 0.
std::vector<std::string> SplitPathList(std::string_view list) {
  std::vector<std::string> folders;
  while (!list.empty()) {
    std::size_t end = list.find(';');
    std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (!entry.empty()) folders.push_back(NativeSeparators(entry));
  }
  if (folders.empty()) folders.push_back(".");
  return folders;
}

// The folder "." adds nothing, so a name in the current folder stays short, and an absolute name
// can pass through with it unchanged.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder == "." || folder.empty()) return name;
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

// Reads up to `count` bytes at `offset`; the bytes read.
std::size_t ReadAt(int fd, std::int64_t offset, char* out, std::size_t count) {
  // pread may deliver less than asked, so the loop goes on until the count is met, the file ends
  // or an error occurs. The last two look alike to the caller: both give a short count.
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    // A signal that interrupts the call is no failure; the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Counterpart of ReadAt: repeats pwrite until everything is written or an error stops it. A result
// below the size of the bytes is the sign of failure.
std::size_t WriteAt(int fd, std::int64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t FileLength(int fd) {
  struct stat info {};
  // A failed fstat counts as length 0, so callers cannot tell it from an empty file.
  if (::fstat(fd, &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

// A line as FileRead reads it: the bytes up to the next CR (a LF right before the CR dropped); the CR and a LF
// right after it are skipped. *position moves past the line; false when the line is longer than 32767 bytes.
bool ReadLine(int fd, std::int64_t* position, std::string* line, bool* at_end) {
  line->clear();
  *at_end = false;
  char buffer[kReadChunk];
  std::int64_t at = *position;
  for (;;) {
    std::size_t n = ReadAt(fd, at, buffer, sizeof buffer);
    if (n == 0) {
      // The end is reported only if nothing was gathered. A last line without a CR is therefore
      // returned as a normal line, and the next call finds the end.
      if (line->empty() && at == *position) *at_end = true;
      *position = at;
      break;
    }
    std::string_view chunk(buffer, n);
    // Only a CR ends a line; a lone LF is kept as part of the text.
    std::size_t cr = chunk.find('\r');
    if (cr == std::string_view::npos) {
      line->append(chunk);
      at += static_cast<std::int64_t>(n);
      // Tested after each chunk, so a file without any CR is given up soon after the limit and is
      // not gathered whole.
      if (line->size() > static_cast<std::size_t>(kMaxStringLength)) return false;
      continue;
    }
    line->append(chunk.substr(0, cr));
    at += static_cast<std::int64_t>(cr) + 1;
    char next = 0;
    // The byte after the CR is read separately because the CR may be the last byte of the chunk.
    if (ReadAt(fd, at, &next, 1) == 1 && next == '\n') ++at;
    // Drops the LF of an LF CR pair. For the bytes "ab", LF, CR, LF the line is "ab" and the
    // position moves by 5.
    if (!line->empty() && line->back() == '\n') line->pop_back();
    *position = at;
    break;
  }
  return line->size() <= static_cast<std::size_t>(kMaxStringLength);
}

// A whole number in 0..32767 from a real scalar, or nullopt when it is none (negative, too large, not a number).
std::optional<int> CountOf(const ValueStore& store, ValueId id) {
  double x = store.NumberOf(id);
  if (!std::isfinite(x)) return std::nullopt;
  double rounded = std::round(x);
  // The range is tested after rounding: -0.4 counts as 0, while 32767.5 rounds to 32768 and is
  // refused.
  if (rounded < 0 || rounded > kMaxStringLength) return std::nullopt;
  return static_cast<int>(rounded);
}

// An omitted argument gives false here, so callers test for kNoValue first where an argument may
// be left out.
bool IsRealScalar(const ValueStore& store, ValueId id) {
  if (id == kNoValue) return false;
  const ValueDesc& d = store.desc(id);
  return d.defined() && !d.is_array() && IsRealType(d.type);
}
// Accepts the type Real alone, because the callers go on to take the array's RealElements.
bool IsRealArray(const ValueStore& store, ValueId id) {
  if (id == kNoValue) return false;
  const ValueDesc& d = store.desc(id);
  return d.defined() && d.is_array() && d.type == ValueType::Real;
}
bool IsString(const ValueStore& store, ValueId id) {
  if (id == kNoValue) return false;
  const ValueDesc& d = store.desc(id);
  return d.defined() && !d.is_array() && d.type == ValueType::Alpha;
}

// Lowest byte first on any machine, so files can be exchanged between machines of different byte
// order. Little64 is the inverse.
std::string Bytes8(std::uint64_t bits) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}
std::string DoubleBytes(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return Bytes8(bits);
}
std::string DateBytes(DateTime d) {
  // Day in the first four bytes, seconds in the last four. The day goes through uint32 so that a
  // negative one does not spread its sign bits over the seconds. Day 1 with 2 seconds is 01 00 00
  // 00 02 00 00 00.
  return Bytes8(static_cast<std::uint32_t>(d.day) |
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.seconds)) << 32));
}
std::uint64_t Little64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}
double DoubleOf(const char* p) {
  std::uint64_t bits = Little64(p);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
// Inverse of DateBytes. The two numbers are taken as they stand, without a check against the
// calendar range.
DateTime DateOf(const char* p) {
  std::uint64_t v = Little64(p);
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32))};
}

}  // namespace

// Finds the file a name stands for: an absolute name as it is, another name in the first folder,
// and with `search` in the later folders too. nullopt means an unusable name, not a missing file;
// a file found nowhere resolves to the first folder, which is where a new one would be created.
std::optional<ResolvedName> ResolveDataFileName(std::string_view name, std::string_view path_list, bool search) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  // A drive letter names nothing on this system.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  const std::string native = NativeSeparators(name);
  // The entry found on disk supplies the spelling if there is one; otherwise the name is kept as
  // given. The path is absolute, so a later change of the current folder does not redirect an open
  // file.
  auto resolved = [](const std::string& display) {
    std::optional<std::string> existing = FindExistingEntry(display);
    ResolvedName result;
    result.display = existing ? *existing : display;
    result.path = AbsolutePath(result.display);
    return result;
  };
  if (native[0] == '/') return resolved(native);
  const std::vector<std::string> folders = SplitPathList(path_list);
  const std::string first = InFolder(folders[0], native);
  // The first folder wins if it has the file. Without `search` the answer is fixed here, so a file
  // to be written or deleted is not picked up from a later folder.
  if (FindExistingEntry(first) || !search) return resolved(first);
  for (std::size_t i = 1; i < folders.size(); ++i) {
    std::string candidate = InFolder(folders[i], native);
    if (FindExistingEntry(candidate)) return resolved(candidate);
  }
  return resolved(first);
}

DataFiles::DataFiles(ToolRegistry& registry, ArgumentChecks& checks, SystemValues& system, MessageBoxes& boxes)
    : registry_(registry), checks_(checks), system_(system), boxes_(boxes) {}

bool DataFiles::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);
  switch (number) {
    case fn::FileEOF:
      return FileEOF(machine, arguments, result);
    case fn::FilePos:
      return FilePos(machine, arguments, result);
    case fn::FileMakeName:
      return FileMakeName(machine, arguments, result);
    case fn::FileQ:
      return FileQ(machine, arguments, result);
    case fn::FileQUnique:
      machine.store().SetInteger(result, registry_.NextUnique(ToolKind::File));
      return true;
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

bool DataFiles::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  // Import and export go on before the modifier test below, so the transfer object receives their
  // modifiers and has to judge them itself.
  if (number == pr::FileImport || number == pr::FileExport) {
    if (transfer_ == nullptr) return BuiltinFamily::Procedure(machine, number, arguments);
    return transfer_->Procedure(machine, number, arguments);
  }
  if (arguments.modifiers > 0) return diagnostics.Raise(msg::UnknownModifiers);
  switch (number) {
    case pr::FileOpen:
      return FileOpen(machine, arguments);
    case pr::FileClose:
      return FileClose(machine, arguments);
    case pr::FileRead:
      return FileRead(machine, arguments);
    case pr::FileWrite:
      return FileWrite(machine, arguments);
    case pr::FileSeek:
      return FileSeek(machine, arguments);
    case pr::FileDelete:
      return FileDelete(machine, arguments);
    default:
      return BuiltinFamily::Procedure(machine, number, arguments);
  }
}

// Turns a file number into its record, or raises a message and gives nullptr. The record belongs
// to the tool, so the pointer is valid only while the tool exists. tool_out is set on success
// alone.
FileRecord* DataFiles::FindFile(Machine& machine, ValueId number_argument, ToolRecord** tool_out) {
  long number = 0;
  if (!checks_.IntegerInRange(number_argument, "rsFileNum", 1, kMaxFileNumber, &number)) return nullptr;
  ToolRecord* tool = registry_.Find(ToolKind::File, static_cast<std::int16_t>(number), 0);
  // A tool whose state is not a FileRecord is treated like a number that is not open.
  auto* record = tool != nullptr ? dynamic_cast<FileRecord*>(tool->state.get()) : nullptr;
  if (record == nullptr) {
    machine.diagnostics().Raise(msg::UnableAccessFileD, static_cast<int>(number));
    return nullptr;
  }
  if (tool_out != nullptr) *tool_out = tool;
  return record;
}

// Opens the file of a record again with the access fixed at FileOpen. The caller owns the
// descriptor and must close it on each path; -1 means the message has been raised. Without
// O_CREAT, a file removed since FileOpen is an error and is not created anew.
int DataFiles::Reopen(Machine& machine, const FileRecord& record) {
  const int flags = record.access == FileAccess::ReadOnly    ? O_RDONLY
                    : record.access == FileAccess::WriteOnly ? O_WRONLY
                                                             : O_RDWR;
  for (;;) {
    int fd = ::open(record.path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Only a user at the screen can make the file reachable again.
    if (!interactive_) break;
    std::string question(MessageSlotText(msg::UnableReopenFileS - kFirstMessageCode));
    // The file name is put in by hand because the box takes a finished text, while Raise below
    // fills in the same message itself.
    if (std::size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, record.display_name);
    if (!boxes_.AskRetryCancel(question)) break;
  }
  machine.diagnostics().Raise(msg::UnableReopenFileS, record.display_name);
  return -1;
}

bool DataFiles::Reclose(Machine& machine, const FileRecord& record, int fd) {
  // The result of close matters after a write, since some file systems report a failed write only
  // then.
  if (::close(fd) != 0) return machine.diagnostics().Raise(msg::UnableRecloseFileS, record.display_name);
  return true;
}

// Checks the arguments, opens the file once to prove the access and to create or empty it, closes
// it again and registers the record.
bool DataFiles::FileOpen(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.parameters < 2 || arguments.parameters > 3) return diagnostics.Raise(msg::SyntaxFileOpen);
  long number = 0;
  long mode = open_mode::kRead;
  if (!checks_.IntegerInRange(arguments.parameter(0), "File number", 1, kMaxFileNumber, &number)) return false;
  if (!checks_.String(arguments.parameter(1))) return false;
  // The mode may be omitted or passed as an empty argument; both leave it at reading.
  if (arguments.parameters == 3 && arguments.parameter(2) != kNoValue &&
      !checks_.IntegerInRange(arguments.parameter(2), "rsOpenMode", 1, 4, &mode)) {
    return false;
  }
  const FileAccess access = mode == open_mode::kRead        ? FileAccess::ReadOnly
                            : mode == open_mode::kReadWrite ? FileAccess::ReadWrite
                                                            : FileAccess::WriteOnly;
  // Must come before the open below, because write mode empties the file. A number already in use
  // is thus refused with the file untouched.
  if (registry_.Find(ToolKind::File, static_cast<std::int16_t>(number), 0) != nullptr) {
    return diagnostics.Raise(msg::FileDAlreadyUse, static_cast<int>(number));
  }
  const std::string name(store.Text(arguments.parameter(1)));
  // Only modes that need an existing file look through the later folders; a file to be written
  // goes to the first folder.
  const bool search = mode == open_mode::kRead || mode == open_mode::kReadWrite;
  std::optional<ResolvedName> resolved = ResolveDataFileName(name, system_.load_dir, search);
  if (!resolved) return diagnostics.Raise(msg::InvalidFileNameS1093, name);
  std::error_code error;
  const bool exists = fs::is_regular_file(resolved->path, error);
  // A missing file has its own message in read mode. In read-write mode it fails at the open,
  // which has no O_CREAT.
  if (mode == open_mode::kRead && !exists) return diagnostics.Raise(msg::UnableFindS, resolved->display);
  int flags = O_CLOEXEC;
  switch (mode) {
    case open_mode::kRead:
      flags |= O_RDONLY;
      break;
    case open_mode::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case open_mode::kReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_WRONLY | O_CREAT;
      break;
  }
  if (fs::is_directory(resolved->path, error)) return diagnostics.Raise(msg::UnableOpenS, resolved->display);
  int fd = ::open(resolved->path.c_str(), flags, 0666);
  if (fd < 0) return diagnostics.Raise(msg::UnableOpenS, resolved->display);
  // Append is no more than a starting position: the length of the file at this moment. Later
  // writes go to the saved position, like those of the other modes.
  const std::int64_t position = mode == open_mode::kAppend ? FileLength(fd) : 0;
  ::close(fd);

  ToolRecord* tool = registry_.Create(ToolKind::File, static_cast<std::int16_t>(number), 0, resolved->display, 0);
  if (tool == nullptr) return diagnostics.Raise(msg::UnableOpenFile);
  auto record = std::make_unique<FileRecord>();
  record->access = access;
  record->position = position;
  record->path = resolved->path;
  record->display_name = resolved->display;
  // The tool takes ownership of the record; from here on FindFile can reach it.
  tool->state = std::move(record);
  return true;
}

bool DataFiles::FileClose(Machine& machine, const ArgumentList& arguments) {
  if (arguments.parameters != 1) return machine.diagnostics().Raise(msg::IncorrectNumberOfParameters, "FileClose");
  ToolRecord* tool = nullptr;
  if (FindFile(machine, arguments.parameter(0), &tool) == nullptr) return false;
  // No descriptor is held between statements, so closing a file means removing its tool.
  registry_.Destroy(tool->id);
  return true;
}

// Reads a string, a number, a date or an array of them into the target. The arguments decide the
// shape: without a type, one text, a line or a given number of bytes; with a type, one value or an
// array of `count` elements. The position is saved and the file closed before errors of the
// reading itself are raised.
bool DataFiles::FileRead(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  const int n = arguments.parameters;
  auto syntax = [&] { return diagnostics.Raise(msg::SyntaxFileRead); };
  if (n < 2 || n > 5) return syntax();
  const ValueId target = arguments.parameter(1);
  if (target == kNoValue) return syntax();
  const ValueId count_argument = n >= 3 ? arguments.parameter(2) : kNoValue;
  const ValueId type_argument = n >= 4 ? arguments.parameter(3) : kNoValue;
  const ValueId size_argument = n >= 5 ? arguments.parameter(4) : kNoValue;
  if (count_argument != kNoValue && !IsRealScalar(store, count_argument)) return syntax();
  if (type_argument != kNoValue && !IsRealScalar(store, type_argument)) return syntax();
  if (size_argument != kNoValue && !IsRealScalar(store, size_argument) && !IsRealArray(store, size_argument)) {
    return syntax();
  }
  // A bad count is only noted here. It is reported after the file number and the access have been
  // checked, which fixes which message a call with several errors gets.
  std::optional<int> count;
  bool count_invalid = false;
  if (count_argument != kNoValue) {
    count = CountOf(store, count_argument);
    count_invalid = !count;
  }
  // Type 0 stands for "no type given" and leads to a text.
  int type = 0;
  if (type_argument != kNoValue) {
    double x = store.NumberOf(type_argument);
    if (x == kAlpha || x == kReal || x == kDateTime) {
      type = static_cast<int>(x);
    } else {
      return diagnostics.Raise(msg::RsTypeValueNotValid);
    }
  }
  if (size_argument != kNoValue && type != kAlpha)
    return diagnostics.Raise(msg::RgAlphaSizeOnlyAllowedWhenRsType_Alpha);
  // The sizes of fixed-size strings: one for every element, or none (lines).
  std::vector<int> sizes;
  std::optional<int> fixed;
  if (size_argument != kNoValue) {
    if (IsRealArray(store, size_argument)) {
      std::span<const double> elements = store.RealElements(size_argument);
      // An array of sizes must match an explicit count element for element; the count is not
      // inferred from the array.
      if (count_invalid || !count || static_cast<int>(elements.size()) != *count) {
        return diagnostics.Raise(msg::ArrayRgAlphaSizeContainRsCountElements);
      }
      for (double x : elements) {
        // Size 0 is allowed in an array of sizes, whereas a single size must be at least 1.
        if (!std::isfinite(x) || std::round(x) < 0 || std::round(x) > kMaxStringLength) {
          return diagnostics.Raise(msg::StringSizeOutRangeRead);
        }
        sizes.push_back(static_cast<int>(std::round(x)));
      }
    } else {
      long size = 0;
      if (!checks_.IntegerInRange(size_argument, "rsAlphaSize", 1, kMaxStringLength, &size)) return false;
      fixed = static_cast<int>(size);
    }
  }
  ToolRecord* tool = nullptr;
  FileRecord* record = FindFile(machine, arguments.parameter(0), &tool);
  if (record == nullptr) return false;
  if (record->access == FileAccess::WriteOnly) return diagnostics.Raise(msg::FileWasOpened_WriteAccess);
  if (count_invalid) return diagnostics.Raise(msg::StringSizeOutRangeRead);
  const int elements = count.value_or(1);
  // One element gives a plain value, not an array of length 1.
  const bool scalar = type == 0 || elements == 1;
  if (!scalar && elements > kMaxElements) return diagnostics.RaiseOutOfRange("Number of elements", 1, kMaxElements);
  if (type == 0 && n == 3) fixed = elements;  // FileRead(n, s, size): a string of that many bytes
  if (type != 0 && elements == 0) return diagnostics.Raise(msg::StringSizeOutRangeRead);
  // Done before the file is opened, so a target that cannot be assigned leaves the position
  // unchanged.
  if (!store.PrepareTarget(target)) return false;

  const int fd = Reopen(machine, *record);
  if (fd < 0) return false;
  std::int64_t position = record->position;
  bool short_read = false;
  bool line_too_long = false;
  bool ok = true;
  // Reads one text at `position` and moves it on. With a size, the text is cut to the bytes found
  // and the result tells whether it is complete; a line counts as complete, and its end of file
  // shows in at_end alone.
  auto read_text = [&](std::optional<int> size, std::string* text, bool* at_end) {
    if (size) {
      text->assign(static_cast<std::size_t>(*size), '\0');
      std::size_t got = ReadAt(fd, position, text->data(), text->size());
      text->resize(got);
      position += static_cast<std::int64_t>(got);
      *at_end = got == 0 && *size > 0;
      return got == static_cast<std::size_t>(*size);
    }
    if (!ReadLine(fd, &position, text, at_end)) line_too_long = true;
    return true;
  };
  if (scalar && (type == 0 || type == kAlpha)) {
    std::optional<int> size = fixed;
    if (!sizes.empty()) size = sizes[0];
    std::string text;
    bool at_end = false;
    // Both results are ignored: a single line read at the end of the file gives an empty string
    // and no error, unlike the first element of an array.
    read_text(size, &text, &at_end);  // a fixed-size string is shortened to what was there
    if (!line_too_long) ok = store.SetText(target, text);
  } else if (scalar) {
    char bytes[8];
    // A value is taken whole or not at all. With fewer than 8 bytes left, the position stays and
    // the error follows after the close.
    if (ReadAt(fd, position, bytes, 8) == 8) {
      position += 8;
      if (type == kReal) {
        store.SetReal(target, DoubleOf(bytes));
      } else {
        store.SetDateTime(target, DateOf(bytes));
      }
    } else {
      short_read = true;
    }
  } else if (type == kReal || type == kDateTime) {
    // One read for the whole block. If 3 reals are asked for and 20 bytes are left, `got` is 20,
    // two elements are filled, the position moves on by 20, and the error is raised at the end.
    std::string bytes(static_cast<std::size_t>(elements) * 8, '\0');
    std::size_t got = ReadAt(fd, position, bytes.data(), bytes.size());
    position += static_cast<std::int64_t>(got);
    short_read = got < bytes.size();
    if (type == kReal) {
      ok = store.NewRealArray(target, elements);
    } else {
      // The date array is built as a value of its own and then handed over to the target, so it
      // has to be released here if it is still an intermediate.
      ValueId dates = store.NewArray(ValueType::DateTime, 1, elements);
      ok = dates != kNoValue && store.MoveOrCopyValue(dates, target) != kNoValue;
      if (dates != kNoValue) store.FreeIfIntermediate(dates);
    }
    if (ok) {
      const std::size_t whole = got / 8;
      if (type == kReal) {
        // The span is taken after the array has been created in the target; one from before would
        // not refer to this storage.
        std::span<double> out = store.RealElements(target);
        for (std::size_t i = 0; i < whole; ++i) out[i] = DoubleOf(bytes.data() + 8 * i);
      } else {
        std::span<DateTime> out = store.DateElements(target);
        for (std::size_t i = 0; i < whole; ++i) out[i] = DateOf(bytes.data() + 8 * i);
      }
    }
  } else {
    std::vector<std::string> texts;
    bool ended_early = false;
    for (int i = 1; i <= elements && !line_too_long; ++i) {
      std::optional<int> size = fixed;
      // Sizes given one by one take the place of the common size; with neither, the element is a
      // line.
      if (!sizes.empty()) size = sizes[static_cast<std::size_t>(i - 1)];
      std::string text;
      bool at_end = false;
      bool complete = read_text(size, &text, &at_end);
      // Only lines end early. With two lines left and five asked for, the result has three
      // elements, the last one empty. Fixed sizes go on to the full count and report a short read.
      if (!size && at_end) {
        // The end of the file ends the reading; element i stays empty and is the last.
        if (i == 1) {
          ::close(fd);
          // This way out closes the file directly and leaves the saved position as it was.
          return diagnostics.Raise(msg::UnableReadBeyondEndFile);
        }
        texts.emplace_back();
        ended_early = true;
        break;
      }
      if (!complete) short_read = true;
      texts.push_back(std::move(text));
    }
    if (!line_too_long) {
      // The array is first made as a block of empty strings, so the loop below needs to set only
      // the elements that have text.
      std::vector<AlphaPiece> pieces(1);
      pieces[0].kind = AlphaPiece::Kind::Empty;
      pieces[0].count = ended_early ? static_cast<int>(texts.size()) : elements;
      ok = store.ComposeAlphaBlock(target, 1, pieces);
      for (std::size_t i = 0; ok && i < texts.size(); ++i) {
        if (!texts[i].empty()) ok = store.SetAlphaElement(target, static_cast<int>(i) + 1, texts[i]);
      }
    }
  }
  // Saved before the errors below are raised, so a short read still moves the position past the
  // bytes that were read.
  record->position = position;
  if (!Reclose(machine, *record, fd)) return false;
  if (line_too_long) return diagnostics.Raise(msg::StringFileTooLong);
  if (!ok) return false;
  if (short_read) return diagnostics.Raise(msg::UnableReadBeyondEndFile1102);
  return true;
}

// Writes a value or the first `count` elements of an array at the saved position. Every argument
// is checked and the bytes are built in memory before the file is opened, so a bad argument leaves
// the file untouched.
bool DataFiles::FileWrite(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  const int n = arguments.parameters;
  auto syntax = [&] { return diagnostics.Raise(msg::SyntaxFileWrite); };
  if (n < 2 || n > 4) return syntax();
  const ValueId data = arguments.parameter(1);
  if (!checks_.DataValue(data)) return false;
  const ValueId count_argument = n >= 3 ? arguments.parameter(2) : kNoValue;
  const ValueId size_argument = n >= 4 ? arguments.parameter(3) : kNoValue;
  if (count_argument != kNoValue && !IsRealScalar(store, count_argument)) return syntax();
  if (size_argument != kNoValue && !IsRealScalar(store, size_argument) && !IsRealArray(store, size_argument)) {
    return syntax();
  }
  const ValueDesc& d = store.desc(data);
  const double count_value = count_argument != kNoValue ? store.NumberOf(count_argument) : 1.0;
  // For a single string the count is a width and may be larger than 1; for a single number or date
  // it can only say "one".
  if (!d.is_array() && d.type != ValueType::Alpha && count_argument != kNoValue && count_value > 1) {
    return diagnostics.Raise(msg::RsCountValueLargerThan1Only);
  }
  const bool alpha_array = d.is_array() && d.type == ValueType::Alpha;
  if (size_argument != kNoValue && !alpha_array)
    return diagnostics.Raise(msg::ParameterRgAlphaSizeOnlyAllowedWhenGgData);
  int elements = d.is_array() ? d.element_count() : 1;
  if (d.is_array() && count_argument != kNoValue) {
    long count = 0;
    // A count may select the first part of an array but not go beyond its elements.
    if (!checks_.IntegerInRange(count_argument, "rsCount", 1, elements, &count)) return false;
    elements = static_cast<int>(count);
  }
  std::vector<long> sizes;
  std::optional<long> fixed;
  if (size_argument != kNoValue) {
    if (IsRealArray(store, size_argument)) {
      std::span<const double> s = store.RealElements(size_argument);
      if (count_argument == kNoValue || static_cast<int>(s.size()) != elements) {
        return diagnostics.Raise(msg::ArrayRgAlphaSizeContainRsCountElements1113);
      }
      // -1 marks a size to be refused once the file has been found; NaN, infinities and values
      // that round below 0 end up there. Sizes above 32767 become 32767.
      for (double x : s) sizes.push_back(std::isfinite(x) ? std::lround(std::clamp(x, -1.0, 32767.0)) : -1);
    } else {
      long size = 0;
      if (!checks_.IntegerInRange(size_argument, "rsAlphaSize", 1, kMaxStringLength, &size)) return false;
      fixed = size;
    }
  }
  if (!d.is_array() && d.type == ValueType::Alpha && count_argument != kNoValue) {
    // For a single string the count serves as its fixed width: with count 4, "ab" is written as
    // "ab" and two blanks, and "abcdef" as "abcd".
    fixed = std::isfinite(count_value) ? std::lround(std::clamp(count_value, -1.0, 32767.0)) : -1;
  }
  ToolRecord* tool = nullptr;
  FileRecord* record = FindFile(machine, arguments.parameter(0), &tool);
  if (record == nullptr) return false;
  if (record->access == FileAccess::ReadOnly) return diagnostics.Raise(msg::FileWasOpened_ReadAccess);
  // Tested after the file number and the access, so errors of the file are reported before errors
  // of size, as in FileRead.
  if ((fixed && *fixed < 0) || std::any_of(sizes.begin(), sizes.end(), [](long s) { return s < 0; })) {
    return diagnostics.Raise(msg::StringSizeOutRangeWrite);
  }

  // The bytes, built first: a string as a line or with its fixed size (cut, or padded with blanks).
  std::string bytes;
  auto put_text = [&](std::string_view text, std::optional<long> size) {
    if (!size) {
      bytes.append(text);
      // CR LF is an end of line that ReadLine recognizes, so lines written here can be read back
      // one by one, provided the text has no CR of its own.
      bytes.append("\r\n");
      return;
    }
    const std::size_t width = static_cast<std::size_t>(*size);
    bytes.append(text.substr(0, width));
    if (text.size() < width) bytes.append(width - text.size(), ' ');
  };
  if (!d.is_array()) {
    switch (d.type) {
      case ValueType::Alpha:
        put_text(store.Text(data), fixed);
        break;
      case ValueType::DateTime:
        bytes = DateBytes(d.payload.date);
        break;
      default:
        // Other scalar types are written as an 8-byte real too, so FileRead needs just one numeric
        // form.
        bytes = DoubleBytes(store.NumberOf(data));
        break;
    }
  } else if (d.type == ValueType::Alpha) {
    for (int i = 0; i < elements; ++i) {
      std::optional<long> size = fixed;
      if (!sizes.empty()) size = sizes[static_cast<std::size_t>(i)];
      // Text elements are addressed by their own index, which begins at start_valid; the spans
      // below are counted from 0.
      put_text(store.GetAlphaElement(data, d.start_valid + i), size);
    }
  } else if (d.type == ValueType::DateTime) {
    std::span<const DateTime> dates = store.DateElements(data);
    for (int i = 0; i < elements; ++i) bytes += DateBytes(dates[static_cast<std::size_t>(i)]);
  } else {
    std::span<const double> reals = store.RealElements(data);
    for (int i = 0; i < elements; ++i) bytes += DoubleBytes(reals[static_cast<std::size_t>(i)]);
  }

  const int fd = Reopen(machine, *record);
  if (fd < 0) return false;
  std::size_t written = WriteAt(fd, record->position, bytes);
  // Moves by what was really written, also after a failure, so the position agrees with the file.
  record->position += static_cast<std::int64_t>(written);
  if (!Reclose(machine, *record, fd)) return false;
  if (written < bytes.size()) return diagnostics.Raise(msg::UnableWriteFile);
  return true;
}

// Sets the saved position counted from the beginning (0), the current position (1) or the end (2).
// The file is opened only for the end, to get its length: with 100 bytes, -10 from the end gives
// 90.
bool DataFiles::FileSeek(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.parameters < 2 || arguments.parameters > 3) return diagnostics.Raise(msg::SyntaxFileSeek);
  std::int32_t bytes = 0;
  long from = 0;
  if (!checks_.Long32(arguments.parameter(1), &bytes)) return false;
  if (arguments.parameters == 3 && !checks_.IntegerInRange(arguments.parameter(2), "rsFrom", 0, 2, &from)) {
    return false;
  }
  FileRecord* record = FindFile(machine, arguments.parameter(0));
  if (record == nullptr) return false;
  std::int64_t base = record->position;
  if (from == 0) {
    base = 0;
  } else if (from == 2) {
    const int fd = Reopen(machine, *record);
    if (fd < 0) return false;
    base = FileLength(fd);
    if (!Reclose(machine, *record, fd)) return false;
  }
  // The sum is made in 64 bits, so an offset of 32 bits cannot overflow it in a file of ordinary
  // size.
  const std::int64_t position = base + bytes;
  // A position before the beginning is refused and the old one kept. One beyond the end is
  // accepted: FileEOF then gives 1, and a write there leaves a gap that POSIX files read as zeros.
  if (position < 0) return diagnostics.Raise(msg::UnableFileSeekBeforeBeginningFile);
  record->position = position;
  return true;
}

bool DataFiles::FileDelete(Machine& machine, const ArgumentList& arguments) {
  Diagnostics& diagnostics = machine.diagnostics();
  if (arguments.parameters != 1) return diagnostics.Raise(msg::IncorrectNumberOfParameters, "FileDelete");
  if (!checks_.String(arguments.parameter(0))) return false;
  const std::string name(machine.store().Text(arguments.parameter(0)));
  // Without a search, so a name missing from the first folder does not delete a file of the same
  // name in a later one.
  std::optional<ResolvedName> resolved = ResolveDataFileName(name, system_.load_dir, false);
  if (!resolved) return diagnostics.Raise(msg::UnableDeleteS, name);
  std::error_code error;
  // Directories are refused before the unlink. Records of open files are not consulted; one that
  // refers to the deleted file fails at its next Reopen.
  if (fs::is_directory(resolved->path, error) || ::unlink(resolved->path.c_str()) != 0) {
    return diagnostics.Raise(msg::UnableDeleteS, resolved->display);
  }
  return true;
}

bool DataFiles::FileEOF(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (arguments.parameters != 1) return machine.diagnostics().Raise(msg::IncorrectNumberOfParameters, "FileEOF");
  FileRecord* record = FindFile(machine, arguments.parameter(0));
  if (record == nullptr) return false;
  const int fd = Reopen(machine, *record);
  if (fd < 0) return false;
  const std::int64_t length = FileLength(fd);
  if (!Reclose(machine, *record, fd)) return false;
  // Compares with the length at this moment, so an empty file is at its end at once, and a file
  // that has grown since the last read is no longer at its end.
  machine.store().SetInteger(result, record->position >= length ? 1 : 0);
  return true;
}

// Answered from the record without opening the file, so it works even while the file cannot be
// reached.
bool DataFiles::FilePos(Machine& machine, const ArgumentList& arguments, ValueId result) {
  if (arguments.parameters != 1) return machine.diagnostics().Raise(msg::IncorrectNumberOfParameters, "FilePos");
  FileRecord* record = FindFile(machine, arguments.parameter(0));
  if (record == nullptr) return false;
  // A position that fits 32 bits is given as an integer, a larger one as a real, which is exact up
  // to 2 to the power 53.
  if (record->position <= INT32_MAX) {
    machine.store().SetInteger(result, static_cast<std::int32_t>(record->position));
  } else {
    machine.store().SetReal(result, static_cast<double>(record->position));
  }
  return true;
}

// Proposes a name that no entry has at present, in the first folder of the list. The file is not
// created, so the name is not reserved for the caller.
bool DataFiles::FileMakeName(Machine& machine, const ArgumentList& arguments, ValueId result) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.parameters > 1) return diagnostics.Raise(msg::SyntaxFileMakeName);
  std::string list = system_.load_dir;
  if (arguments.parameters == 1) {
    if (!IsString(store, arguments.parameter(0))) return diagnostics.Raise(msg::SyntaxFileMakeName);
    list = std::string(store.Text(arguments.parameter(0)));
  }
  // Safe to index, since SplitPathList gives at least one folder.
  const std::string folder = SplitPathList(list)[0];
  for (int tried = 0; tried < 9998; ++tried) {
    char name[16];
    std::snprintf(name, sizeof name, "TMP%04d.TMP", make_name_counter_);
    // The counter lives on between calls and goes from 9999 back to 1, so successive calls propose
    // different names even if no file was created.
    make_name_counter_ = make_name_counter_ >= 9999 ? 1 : make_name_counter_ + 1;
    // The folder is already part of the name; the empty path list stands for "." and adds nothing
    // to it.
    std::optional<ResolvedName> resolved = ResolveDataFileName(InFolder(folder, name), "", false);
    if (!resolved) break;
    if (!FindExistingEntry(resolved->display)) return store.SetText(result, resolved->path);
  }
  return diagnostics.Raise(msg::UnableMakeUniqueFileName);
}

// Answers one question about a file by name. The actions are single values and not flags to be
// combined: 5 is refused although 1 and 4 are valid.
bool DataFiles::FileQ(Machine& machine, const ArgumentList& arguments, ValueId result) {
  Diagnostics& diagnostics = machine.diagnostics();
  ValueStore& store = machine.store();
  if (arguments.parameters != 2) return diagnostics.Raise(msg::IncorrectNumberOfParameters, "FileQ");
  if (!checks_.String(arguments.parameter(0))) return false;
  std::int32_t action = 0;
  if (!checks_.Long32(arguments.parameter(1), &action)) return false;
  constexpr int kExists = 1, kDirectory = 2, kSize = 4, kTime = 8, kName = 16384;
  if (action != kExists && action != kDirectory && action != kSize && action != kTime && action != kName) {
    return diagnostics.Raise(msg::UnableProcessFileQRsActionValueD, static_cast<int>(action));
  }
  std::string name(store.Text(arguments.parameter(0)));
  if (action == kDirectory) {
    // Slashes at the end are removed so that "dir/" is found as "dir"; the root "/" keeps its only
    // one.
    std::string native = NativeSeparators(name);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    name = native;
  }
  // Only the request for the full name looks through the later folders; the other actions ask
  // about the first folder.
  std::optional<ResolvedName> resolved = ResolveDataFileName(name, system_.load_dir, action == kName);
  std::error_code error;
  switch (action) {
    case kExists:
      // An unusable name gives 0 and no error for the two tests of existence, whereas the actions
      // below raise a message.
      store.SetInteger(result,
                       resolved && fs::exists(resolved->path, error) && !fs::is_directory(resolved->path, error));
      return true;
    case kDirectory:
      store.SetInteger(result, resolved && fs::is_directory(resolved->path, error) ? 1 : 0);
      return true;
    case kName:
      if (!resolved) return diagnostics.Raise(msg::InvalidFileNameS1093, name);
      return store.SetText(result, resolved->path);
    default:
      break;
  }
  const std::string shown = resolved ? resolved->display : name;
  // Size and time are taken through a descriptor, so the file must be readable and not merely
  // present.
  int fd = resolved ? ::open(resolved->path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat info {};
  // The order matters: fstat runs only on a valid descriptor, and S_ISDIR looks at `info` only
  // after fstat has filled it.
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return diagnostics.Raise(msg::UnableGetInformationAboutS, shown);
  }
  ::close(fd);
  if (action == kSize) {
    const auto size = static_cast<std::int64_t>(info.st_size);
    if (size <= INT32_MAX) {
      store.SetInteger(result, static_cast<std::int32_t>(size));
    } else {
      store.SetReal(result, static_cast<double>(size));
    }
    return true;
  }
  std::tm local{};
  const std::time_t seconds = info.st_mtime;
  if (::localtime_r(&seconds, &local) == nullptr) return diagnostics.Raise(msg::UnableGetFileTimeS, shown);
  // The time is local time. The C structure counts years from 1900 and months from 0, hence the
  // two corrections.
  store.SetDateTime(result, MakeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                         local.tm_min, local.tm_sec));
  return true;
}

// Loads the whole file into `bytes` and describes it in `target`. `file` is a name if it is a
// string, otherwise a file number. If false comes with *wrong_access set, no message has been
// raised here and the caller has to do so.
bool DataFiles::OpenForImport(Machine& machine, ValueId file, DataFileTarget* target, std::string* bytes,
                              bool* wrong_access) {
  *wrong_access = false;
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  const ValueDesc& d = store.desc(file);
  int fd = -1;
  if (d.type != ValueType::Alpha) {
    ToolRecord* tool = nullptr;
    FileRecord* record = FindFile(machine, file, &tool);
    if (record == nullptr) return false;
    if (record->access == FileAccess::WriteOnly) {
      *wrong_access = true;
      return false;
    }
    fd = Reopen(machine, *record);
    if (fd < 0) return false;
    target->tool = tool->id;
    target->path = record->path;
    target->display_name = record->display_name;
    // The bytes begin at the start of the file even for an open file number; this position tells
    // the caller where its data begin.
    target->position = record->position;
  } else {
    const std::string name(store.Text(file));
    std::optional<ResolvedName> resolved = ResolveDataFileName(name, system_.load_dir, true);
    if (!resolved) return diagnostics.Raise(msg::InvalidFileNameS1093, name);
    std::error_code error;
    if (!fs::is_regular_file(resolved->path, error)) return diagnostics.Raise(msg::UnableFindS, resolved->display);
    fd = ::open(resolved->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return diagnostics.Raise(msg::UnableOpenS, resolved->display);
    // Tool 0 marks a file given by name; FinishImport and WriteExport branch on it.
    target->tool = 0;
    target->path = resolved->path;
    target->display_name = resolved->display;
    target->position = 0;
  }
  const std::int64_t length = FileLength(fd);
  bytes->assign(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), '\0');
  // The file may have become shorter since its length was taken, so the buffer is cut to what was
  // read.
  bytes->resize(ReadAt(fd, 0, bytes->data(), bytes->size()));
  ::close(fd);
  return true;
}

// Settles where an export will go without opening or creating anything; WriteExport does that once
// the bytes are complete. An export that fails in between thus leaves an existing file as it was.
// *wrong_access works as in OpenForImport.
bool DataFiles::OpenForExport(Machine& machine, ValueId file, DataFileTarget* target, bool* wrong_access) {
  *wrong_access = false;
  ValueStore& store = machine.store();
  Diagnostics& diagnostics = machine.diagnostics();
  if (store.desc(file).type != ValueType::Alpha) {
    ToolRecord* tool = nullptr;
    FileRecord* record = FindFile(machine, file, &tool);
    if (record == nullptr) return false;
    if (record->access == FileAccess::ReadOnly) {
      *wrong_access = true;
      return false;
    }
    target->tool = tool->id;
    target->path = record->path;
    target->display_name = record->display_name;
    target->position = record->position;
    return true;
  }
  const std::string name(store.Text(file));
  std::optional<ResolvedName> resolved = ResolveDataFileName(name, system_.load_dir, false);
  if (!resolved) return diagnostics.Raise(msg::InvalidFileNameS1093, name);
  std::error_code error;
  // Found out here, before the caller spends time on building the export.
  if (fs::is_directory(resolved->path, error)) return diagnostics.Raise(msg::UnableOpenS, resolved->display);
  target->tool = 0;
  target->path = resolved->path;
  target->display_name = resolved->display;
  target->position = 0;
  return true;
}

// Moves an open file on to where the import stopped. A file given by name has no position to keep.
void DataFiles::FinishImport(const DataFileTarget& target, std::int64_t position) {
  if (target.tool == 0) return;
  // The tool is looked up again by its id, because it may have been closed since OpenForImport; in
  // that case nothing is done.
  ToolRecord* tool = registry_.Get(target.tool);
  if (auto* record = tool != nullptr ? dynamic_cast<FileRecord*>(tool->state.get()) : nullptr) {
    record->position = position;
  }
}

bool DataFiles::WriteExport(const DataFileTarget& target, std::string_view bytes) {
  // A file given by name is replaced as a whole, while an open file number below is written in
  // place, and its older bytes beyond the new ones stay.
  if (target.tool == 0) return ReplaceFileAtomically(target.path, bytes);
  ToolRecord* tool = registry_.Get(target.tool);
  auto* record = tool != nullptr ? dynamic_cast<FileRecord*>(tool->state.get()) : nullptr;
  if (record == nullptr) return false;
  // Opened directly and not through Reopen: no retry is offered and no message raised, so the
  // caller learns of a failure from the result alone.
  int fd = ::open(record->path.c_str(), (record->access == FileAccess::WriteOnly ? O_WRONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return false;
  // Writes at the position noted by OpenForExport, even if the record has been moved since.
  const std::size_t written = WriteAt(fd, target.position, bytes);
  record->position = target.position + static_cast<std::int64_t>(written);
  // Closed before the result is judged, so the descriptor is released after a short write too.
  const bool closed = ::close(fd) == 0;
  return closed && written == bytes.size();
}

}  // namespace tessarin
