// File names as programs give them: `/` and `\` are both separators, there are no drive letters, and a name
// that does not exist as written is matched without regard to case within its folder, so that programs written
// for a case-blind file system keep working.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

// The name with every `\` turned into `/`.
std::string NativeSeparators(std::string_view name);
// True when the last component of the name has an extension.
bool HasExtension(std::string_view name);
// The existing entry (file or folder) the name refers to, as written or matched component by component without
// regard to case; a component on disk in UTF-8 is also matched by its text in code page 1252 (see PathText), the
// way a program names it. The path keeps the form it was given in (relative stays relative).
std::optional<std::string> FindExistingEntry(std::string_view name);
// The same for an existing regular file: the name as written when it is one, else the matched path normalized.
// The same for an existing regular file, its path normalized.
std::optional<std::string> FindExistingFile(std::string_view name);
// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Replaces (or creates) the file with the bytes: they go to a temporary file in the same folder, which is renamed
// over the target only once it is complete, so the old file survives any failure. On failure *error (when given)
// says why.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace tessarin
