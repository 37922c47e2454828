// Profile files: reading, looking up, updating in place and atomic saving.
#include "profile.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>

#include "file_names.h"

namespace tessarin {

namespace {

// The largest std::size_t, which no line index reaches; the Find functions for sections and keys
// return it for "not found".
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, so it lasts no longer than that text. A carriage return
// is dropped at the end only.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Trims both sides itself, so callers may pass names with blanks around them.
bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7F can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A section header's name, or nullopt when the line is not one.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t close = line.find(']');
  // Without a closing bracket the rest of the line is the name, so "[Fonts" still opens section
  // Fonts. With one, "[ab]" has close at 3 and takes 2 characters; whatever follows the bracket is
  // ignored.
  std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  return Trim(name);
}

// A key line's name and value; nullopt for comments and anything without '='.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
  std::string_view trimmed = Trim(line);
  // A line starting with '[' is turned away here so that a header such as "[a=b]" is never taken
  // for a key.
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
  std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::make_pair(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)));
}

std::string Unquoted(std::string_view value) {
  // The length test keeps a value that is a single quote character from matching itself as both
  // ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

bool ProfileFile::Load() {
  lines_.clear();
  modified_ = false;
  std::error_code ec;
  // A missing file leaves ec clear and counts as success; a failed existence check sets ec and
  // returns false.
  if (!std::filesystem::exists(path_, ec)) return !ec;
  std::optional<std::string> bytes = ReadWholeFile(path_);
  if (!bytes) return false;
  Parse(*bytes);
  return true;
}

void ProfileFile::Parse(std::string_view text) {
  lines_.clear();
  std::size_t first_end = text.find('\n');
  // The first line decides the line end for the whole profile. Text() puts it after every line, so
  // a file with mixed ends is written back uniform.
  line_end_ = first_end != std::string_view::npos && first_end > 0 && text[first_end - 1] == '\r' ? "\r\n" : "\n";
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.push_back({std::string(line)});
    // Ends the loop after a last line without a line end. Text that does end in one runs empty
    // instead, so "a\nb\n" gives two lines and no extra blank one.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string ProfileFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += line_end_;
  }
  return text;
}

bool ProfileFile::Save(std::string* error) const {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  // The result in ec is not looked at: if the folder could not be made, the replacement below
  // fails and reports the reason.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return ReplaceFileAtomically(path_, Text(), error);
}

std::size_t ProfileFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string_view> name = HeaderName(lines_[i].text);
    if (name && SameName(*name, section)) return i;
  }
  return kNone;
}

std::size_t ProfileFile::SectionEnd(std::size_t header) const {
  // Starting past the header keeps the section from ending at itself; an empty section gives
  // header + 1.
  std::size_t i = header + 1;
  while (i < lines_.size() && !HeaderName(lines_[i].text)) ++i;
  return i;
}

std::size_t ProfileFile::FindKey(std::size_t header, std::string_view key) const {
  std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    auto entry = KeyValue(lines_[i].text);
    if (entry && SameName(entry->first, key)) return i;
  }
  return kNone;
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
  std::size_t header = FindSection(section);
  if (header == kNone) return std::nullopt;
  std::size_t line = FindKey(header, key);
  if (line == kNone) return std::nullopt;
  // FindKey only returns lines that KeyValue accepted, so the optional holds a value here.
  return Unquoted(KeyValue(lines_[line].text)->second);
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view default_value,
                                   std::size_t max_length) const {
  std::optional<std::string> value = Find(section, key);
  // The default is used as given, without trimming or unquoting, but the length cut applies to it
  // as well.
  std::string result = value ? std::move(*value) : std::string(default_value);
  if (result.size() > max_length) result.resize(max_length);
  return result;
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int default_value) const {
  std::optional<std::string> value = Find(section, key);
  if (!value) return default_value;
  // Find trims only outside the quotes, so a value written as " 12" in quotes still has its inner
  // blank to lose here.
  std::string_view text = Trim(*value);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Wider than int, so one more digit can be added to a number up to INT_MAX before the check
  // below without overflow. The sign is applied last: "-12abc" gives -12, and a negative number
  // that is too long ends at -INT_MAX.
  long long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > INT_MAX) {  // a number too long for an int is held at the limit
      number = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -number : number);
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  modified_ = true;
  // The value goes in unchanged. Blanks around it, or a pair of matching quotes, will be stripped
  // when Find reads it back.
  std::string entry = std::string(Trim(key)) + "=" + std::string(value);
  std::size_t header = FindSection(section);
  if (header == kNone) {
    // Sets the new section off with one blank line, unless the profile is empty or already ends in
    // a blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back({""});
    lines_.push_back({"[" + std::string(Trim(section)) + "]"});
    lines_.push_back({entry});
    return;
  }
  std::size_t line = FindKey(header, key);
  if (line != kNone) {
    // The whole line is replaced, so the key takes the caller's spelling and any spacing around
    // '=' goes.
    lines_[line].text = entry;
    return;
  }
  // After the section's last line that is not blank, so the blank line before the next section stays.
  std::size_t at = SectionEnd(header);
  while (at > header + 1 && Trim(lines_[at - 1].text).empty()) --at;
  // With the lines "[A]", "x=1", "", "[B]" the section ends at 3 and the step back gives 2, so the
  // key lands right after "x=1". In a section without keys it lands directly under the header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{entry});
}

void ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  std::size_t header = FindSection(section);
  if (header == kNone) return;
  std::size_t line = FindKey(header, key);
  if (line == kNone) return;
  // If the section holds the same key again further down, that later line is the one Find returns
  // from now on.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
  modified_ = true;
}

void ProfileFile::DeleteSection(std::string_view section) {
  std::size_t header = FindSection(section);
  if (header == kNone) return;
  // The range takes the header and everything up to the next header, comments and blank lines
  // included. A later section of the same name then becomes the first match.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
  modified_ = true;
}

}  // namespace tessarin
