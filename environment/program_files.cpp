// Program files on disk: names along search paths, reading, the file scramble and atomic writing.
#include "program_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_names.h"
#include "text_encoding.h"

namespace tessarin {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A candidate that begins with "." or holds "/." (a folder of dots) becomes a full path.
std::string Expanded(std::string candidate) {
  if (!candidate.starts_with('.') && candidate.find("/.") == std::string::npos) return candidate;
  std::error_code error;
  fs::path full = fs::absolute(fs::path(candidate), error);
  if (error) return candidate;
  return full.lexically_normal().string();
}

// LF alone becomes CR LF; a CR LF stays as it is.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool HasHighBytes(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

bool HasDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

std::string_view FileNamePart(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string ResolveFileName(std::string_view path_list, std::string_view name, std::string_view default_extension,
                            bool search) {
  if (HasDriveLetter(name)) return std::string(name);
  std::string file = NativeSeparators(name);
  if (!HasExtension(file) && !file.empty() && !file.ends_with('.')) {
    std::string extension(default_extension);
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    file += extension;
  }
  if (file.starts_with('/')) {
    if (search) {
      if (std::optional<std::string> existing = FindExistingFile(file)) return *existing;
    }
    return file;
  }
  std::string first;
  std::string_view list = path_list;
  bool more = true;
  while (more) {
    std::size_t end = list.find(';');
    std::string entry = NativeSeparators(list.substr(0, end));
    more = end != std::string_view::npos;
    list = more ? list.substr(end + 1) : std::string_view();
    if (entry.empty()) entry.push_back('.');  // an empty entry is the current folder
    std::string candidate = Expanded(entry + (IsSeparator(entry.back()) ? "" : "/") + file);
    if (!search) return candidate;
    if (first.empty()) first = candidate;
    if (std::optional<std::string> existing = FindExistingFile(candidate)) return *existing;
  }
  return first;
}

std::optional<std::uint8_t> ParseScrambleKey(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'     ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

bool IsEncryptedProgram(std::string_view bytes) {
  return !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x80) != 0 && !IsValidUtf8(bytes);
}

std::string ScrambleProgramFile(std::string_view bytes, std::uint8_t key) {
  // The key's high bit is always used, so every byte's high bit flips; the low bits follow a stream that
  // depends on the position, so equal characters do not give equal bytes.
  std::string out(bytes);
  std::uint8_t stream = static_cast<std::uint8_t>(key & 0x7F);
  for (char& c : out) {
    c = static_cast<char>(static_cast<std::uint8_t>(c) ^ (0x80 | stream));
    stream = static_cast<std::uint8_t>((stream * 5 + 0x3B) & 0x7F);
  }
  return out;
}

FileResult ReadProgramFileForWindow(const std::string& path, ProgramFileText* out) {
  std::string bytes;
  int error = 0;
  switch (ReadProgramFileBytes(path, &bytes, &error)) {
    case ProgramFileResult::Read:
      break;
    case ProgramFileResult::UnableToAccess:
      return {msg::UnableOpenFileS, error != 0 ? std::strerror(error) : ""};
    case ProgramFileResult::TooLarge:
      return {msg::FileSTooLarge, {}};
    case ProgramFileResult::UnableToRead:
      return {msg::UnableReadFileS, std::strerror(error)};
  }
  if (IsEncryptedProgram(bytes)) return {msg::UnableReadRuntimeFileSInto, {}};
  const std::string_view view = bytes;
  const bool utf8 = view.starts_with("\xEF\xBB\xBF") || !HasHighBytes(view) || IsValidUtf8(view);
  std::string text = WithCrLf(DecodeProgramFile(view));
  if (text.size() >= kProgramFileLimit) return {msg::FileSTooLarge, {}};
  out->text = std::move(text);
  out->encoding = utf8 ? TextEncoding::kUtf8 : TextEncoding::kCp1252;
  return {};
}

bool DecodeProgramForRunning(std::string_view bytes, std::uint8_t key, std::string* text, bool* encrypted) {
  *encrypted = IsEncryptedProgram(bytes);
  if (*encrypted) {
    std::string plain = ScrambleProgramFile(bytes, key);
    for (char& c : plain) c = ScrambleChar(c);  // the in-memory form the scanner unscrambles as it reads
    *text = std::move(plain);
  } else {
    *text = DecodeProgramFile(bytes);
    // A text that only fits with its own line ends is one no window can show: it keeps them.
    if (text->size() < kProgramFileLimit) {
      std::string lines = WithCrLf(*text);
      if (lines.size() < kProgramFileLimit) *text = std::move(lines);
    }
  }
  return text->size() < kProgramFileLimit;
}

std::string EncodeProgramText(std::string_view text, TextEncoding encoding) {
  std::string lines = WithCrLf(text);
  return encoding == TextEncoding::kUtf8 ? Cp1252ToUtf8(lines) : lines;
}

FileResult WriteProgramFile(const std::string& path, std::string_view text, TextEncoding encoding, bool encrypt,
                            std::uint8_t key) {
  std::string bytes = EncodeProgramText(text, encrypt ? TextEncoding::kCp1252 : encoding);
  if (encrypt) bytes = ScrambleProgramFile(bytes, key);
  std::error_code error;
  // A link keeps pointing at the file it names: the file it leads to is the one replaced.
  std::string target = path;
  if (fs::is_symlink(path, error)) {
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) target = resolved.string();
  }
  fs::path folder = fs::path(target).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) return {msg::UnableCreateFileS, "no such folder"};
  if (fs::is_directory(target, error)) return {msg::UnableCreateFileS, "a folder of that name exists"};
  std::string reason;
  if (!ReplaceFileAtomically(target, bytes, &reason)) {
    // Not even the temporary file could be made: the file cannot be created; otherwise the write failed.
    const bool create = reason.starts_with("unable to create");
    return {create ? msg::UnableCreateFileS : msg::UnableWriteFileS, reason};
  }
  return {};
}

std::string RunCommandFor(std::string_view name) {
  std::string command = "RUN\"";
  for (char c : name) {
    command += c;
    if (c == '"') command += '"';
  }
  command += '"';
  return command;
}

std::string FullPath(std::string_view name) {
  std::error_code error;
  fs::path full = fs::absolute(fs::path(name), error);
  if (error) return std::string(name);
  return full.lexically_normal().string();
}

}  // namespace tessarin
