// File name resolution on a case-sensitive file system.
#include "file_names.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tessarin {

namespace fs = std::filesystem;

namespace {

bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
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

std::optional<std::string> FindExistingFile(std::string_view name) {
  std::string native = NativeSeparators(name);
  if (native.empty()) return std::nullopt;
  std::error_code error;
  if (fs::is_regular_file(native, error)) return native;
  // Match each component without regard to case, starting at the root or the current folder.
  fs::path path(native);
  fs::path current = path.is_absolute() ? path.root_path() : fs::path(".");
  for (const fs::path& part : path.relative_path()) {
    std::string wanted = part.string();
    if (wanted == "." || wanted.empty()) continue;
    fs::path exact = current / part;
    if (fs::exists(exact, error)) {
      current = exact;
      continue;
    }
    bool found = false;
    for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
      if (SameWithoutCase(it->path().filename().string(), wanted)) {
        current = it->path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  if (!fs::is_regular_file(current, error)) return std::nullopt;
  std::string result = current.lexically_normal().string();
  return result;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

}  // namespace tessarin
