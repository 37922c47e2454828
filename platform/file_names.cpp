// File name resolution on a case-sensitive file system.
#include "file_names.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text_encoding.h"

namespace tessarin {

namespace fs = std::filesystem;

namespace {

// A letter of code page 1252 in lower case (ASCII and the accented letters; À..Þ but ×, Š, Œ, Ž, Ÿ).
unsigned char LowerCp1252(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Names alike but for case: ASCII letters only for bytes as they are on disk, every letter of code page 1252
// for the system's text.
bool SameWithoutCase(std::string_view a, std::string_view b, bool cp1252) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (cp1252) {
      x = LowerCp1252(x);
      y = LowerCp1252(y);
    } else {
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    }
    if (x != y) return false;
  }
  return true;
}

// The name's text in code page 1252 when it is UTF-8 that code page holds whole; else nothing matches it.
std::string SystemTextOfName(const std::string& entry) {
  std::string text = PathText(entry);
  return text != entry && Cp1252ToUtf8(text) == entry ? text : std::string();
}

}  // namespace

std::string NativeSeparators(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool HasExtension(std::string_view name) {
  std::string native = NativeSeparators(name);
  std::size_t slash = native.rfind('/');
  std::size_t dot = native.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < native.size();
}

std::optional<std::string> FindExistingEntry(std::string_view name) {
  const std::string native = NativeSeparators(name);
  if (native.empty()) return std::nullopt;
  std::error_code error;
  if (fs::exists(native, error)) return native;
  // Match each component without regard to case, starting at the root or the current folder. A name on disk in
  // UTF-8 also matches the system's text of it, so that a name a program gives in code page 1252 finds it.
  const fs::path path(native);
  fs::path current = path.is_absolute() ? path.root_path() : fs::path();
  for (const fs::path& part : path.relative_path()) {
    const std::string wanted = part.string();
    if (wanted.empty() || wanted == ".") continue;
    const fs::path exact = current / part;
    if (fs::exists(exact, error)) {
      current = exact;
      continue;
    }
    const fs::path folder = current.empty() ? fs::path(".") : current;
    bool found = false;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string entry = it->path().filename().string();
      if (SameWithoutCase(entry, wanted, false) || SameWithoutCase(SystemTextOfName(entry), wanted, true)) {
        current /= it->path().filename();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  if (current.empty()) return std::nullopt;
  return current.string();
}

std::optional<std::string> FindExistingFile(std::string_view name) {
  std::string native = NativeSeparators(name);
  std::error_code error;
  if (!native.empty() && fs::is_regular_file(native, error)) return native;
  std::optional<std::string> entry = FindExistingEntry(native);
  if (!entry || !fs::is_regular_file(*entry, error)) return std::nullopt;
  return fs::path(*entry).lexically_normal().string();
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const char* step, int code) {
    if (error != nullptr) *error = std::string(step) + ": " + std::strerror(code);
    return false;
  };
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail("unable to create a temporary file", errno);
  // A replaced file keeps its permissions; a new one gets the usual ones.
  struct stat old {};
  mode_t mode = 0666;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int code = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail("unable to write", code);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  int code = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) {
    ::unlink(temporary.c_str());
    return fail("unable to write", code);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return fail("unable to replace the file", code);
  }
  return true;
}

}  // namespace tessarin
