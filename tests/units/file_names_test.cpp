// Finding the file or folder a program's name stands for: as written, with either separator, case-blind, and by
// the code page 1252 text of a name stored on disk in UTF-8.
#include "file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace tessarin {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, FindsEntriesAsProgramsNameThem) {
  const fs::path root = fs::temp_directory_path() / ("tessarin-file-names-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Caf\xC3\xA9" / "Data");  // "Café" in UTF-8
  std::ofstream(root / "Caf\xC3\xA9" / "Data" / "\xC3\xA9t\xC3\xA9.TXT") << "x";  // "été.TXT"
  std::ofstream(root / "Plain.tsn") << "x";
  std::ofstream(root / "\xD0\x96.txt") << "x";  // Cyrillic, which code page 1252 cannot hold
  const std::string base = root.string() + "/";
  const std::string utf8_file = base + "Caf\xC3\xA9/Data/\xC3\xA9t\xC3\xA9.TXT";

  struct Case {
    std::string name;
    std::optional<std::string> file;   // FindExistingFile
    std::optional<std::string> entry;  // FindExistingEntry
  };
  const Case cases[] = {
      {base + "Plain.tsn", base + "Plain.tsn", base + "Plain.tsn"},
      {base + "plain.TSN", base + "Plain.tsn", base + "Plain.tsn"},
      {base + "sub\\..\\Plain.tsn", std::nullopt, std::nullopt},  // no folder "sub" to pass through
      {utf8_file, utf8_file, utf8_file},
      // The name as a program holds it, in code page 1252 ("Café\Data\été.txt"), with backslashes and other case.
      {base + "caf\xC9\\data\\\xE9t\xE9.txt", utf8_file, utf8_file},
      {base + "CAF\xE9/DATA", std::nullopt, base + "Caf\xC3\xA9/Data"},  // a folder is an entry, not a file
      {base + "Caf\xE9/Data/ete.txt", std::nullopt, std::nullopt},       // accents matter
      {base + "missing/Plain.tsn", std::nullopt, std::nullopt},
      {base + "?.txt", std::nullopt, std::nullopt},  // what the Cyrillic name reads as is no name of it
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindExistingFile(c.name), c.file);
    EXPECT_EQ(FindExistingEntry(c.name), c.entry);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessarin
