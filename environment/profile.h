// Profile files (TESSARIN.INI and the user profile): sections of key=value lines read and written with the
// rules programs written for these files expect. Section and key names are matched without regard to case and
// without the blanks around them; the first matching section and the first matching key in it win; a value loses
// the blanks around it and one pair of matching quotes; lines that are not keys (comments, blank lines, anything
// else) are kept as they are. Writing updates a key in place, adds a missing key after the last key of its
// section and a missing section at the end. Saving replaces the file only once the new one is complete.
//
// Nothing here knows the environment's settings; the frame reads its keys through this.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

class ProfileFile {
 public:
  ProfileFile() = default;
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty profile. False (and the profile empty) when it exists but cannot
  // be read.
  bool Load();
  // Takes the profile from text (lines may end in LF or CR LF).
  void Parse(std::string_view text);
  // Writes the profile back atomically, creating the folder it lives in when needed. On failure *error says why.
  bool Save(std::string* error = nullptr) const;
  std::string Text() const;

  const std::string& path() const { return path_; }
  bool modified() const { return modified_; }

  // The value, or nullopt when the section or the key is absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The value cut to max_length characters, or the default when absent.
  std::string GetString(std::string_view section, std::string_view key, std::string_view default_value,
                        std::size_t max_length = 255) const;
  // Blanks, then an optional sign and the digits that follow; 0 when the value does not start with a number, the
  // default when the key is absent.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;

  // Sets the value in place (first match), or adds the key, or the section and the key.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key (its first occurrence), or the whole first matching section with its lines.
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);

 private:
  struct Line {
    std::string text;  // as it was read (without its line end), or as written
  };
  // The index of the first matching section header, or npos.
  std::size_t FindSection(std::string_view section) const;
  // The end of the section that starts at header: the next header, or the end of the lines.
  std::size_t SectionEnd(std::size_t header) const;
  // The index of the first line of the section that holds the key, or npos.
  std::size_t FindKey(std::size_t header, std::string_view key) const;

  std::string path_;
  std::vector<Line> lines_;
  std::string line_end_ = "\n";
  bool modified_ = false;
};

}  // namespace tessarin
