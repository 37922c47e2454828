// Reading a program file: the one reader behind --run, RUN, the Execute command and opening a file into a
// window. It refuses anything that is not a regular file before reading, never reads more than the limit allows,
// and gives the text as the system's single-byte text (UTF-8 converted, code page 1252 taken as it is).
#pragma once

#include <cstddef>
#include <string>

namespace tessarin {

// Program files of this many bytes or more are refused, on disk and as text.
inline constexpr std::size_t kProgramFileLimit = 32768;

enum class ProgramFileResult {
  Read,            // *text holds the program
  UnableToAccess,  // missing, not allowed, or not a regular file (a folder, a device, a pipe)
  TooLarge,        // kProgramFileLimit bytes or more
  UnableToRead,    // opened, but reading failed
};

// Reads the program file at `path`. On failure *error (when given) holds the system's reason (an errno value,
// 0 when there is none, as for a folder or a file too large).
ProgramFileResult ReadProgramFile(const std::string& path, std::string* text, int* error = nullptr);
// The same checks and limit, but the bytes as they are on disk (for whoever must know how the file was stored: its
// encoding, whether it is encrypted).
ProgramFileResult ReadProgramFileBytes(const std::string& path, std::string* bytes, int* error = nullptr);

}  // namespace tessarin
