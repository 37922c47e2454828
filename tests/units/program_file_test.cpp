// The program file reader: what it refuses before reading (folders, devices, pipes, files of the limit or
// more, also when the file is sparse or its text would be shorter than its bytes), and the text it gives.
#include "program_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {
namespace {

namespace fs = std::filesystem;

class ProgramFileTest : public ::testing::Test {
 protected:
  ProgramFileTest() {
    folder = fs::temp_directory_path() / ("tessarin-program-file-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  ~ProgramFileTest() override { fs::remove_all(folder); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path folder;
};

TEST_F(ProgramFileTest, RefusesWhatIsNotAnAllowedFileBeforeReadingIt) {
  const std::string sparse = (folder / "big.tsn").string();
  std::ofstream(sparse).close();
  fs::resize_file(sparse, std::uintmax_t{1} << 30);  // 1 GB of nothing on disk: refused without reading it
  const std::string pipe = (folder / "pipe.tsn").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer: opening it must not wait for one

  struct Case {
    std::string path;
    ProgramFileResult result;
    int error;
  };
  const Case cases[] = {
      {folder.string(), ProgramFileResult::UnableToAccess, EISDIR},
      {(folder / "missing.tsn").string(), ProgramFileResult::UnableToAccess, ENOENT},
      {"/dev/zero", ProgramFileResult::UnableToAccess, 0},
      {pipe, ProgramFileResult::UnableToAccess, 0},
      {sparse, ProgramFileResult::TooLarge, 0},
      {Write("limit.tsn", std::string(32768, 'x')), ProgramFileResult::TooLarge, 0},
      // 16384 two-byte characters: 32768 bytes on disk, although the text would be 16384 characters.
      {Write("utf8.tsn", [] {
         std::string s;
         for (int i = 0; i < 16384; ++i) s += "\xc3\xa9";
         return s;
       }()),
       ProgramFileResult::TooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text = "unchanged";
    int error = -1;
    EXPECT_EQ(ReadProgramFile(c.path, &text, &error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "unchanged");
  }
}

TEST_F(ProgramFileTest, ReadsFilesBelowTheLimitAsTheSystemsText) {
  std::string text;
  ASSERT_EQ(ReadProgramFile(Write("most.tsn", std::string(32767, 'x')), &text), ProgramFileResult::Read);
  EXPECT_EQ(text.size(), 32767u);
  ASSERT_EQ(ReadProgramFile(Write("empty.tsn", ""), &text), ProgramFileResult::Read);
  EXPECT_EQ(text, "");
  // UTF-8 (with or without its byte order mark) is converted; other bytes are code page 1252 already.
  ASSERT_EQ(ReadProgramFile(Write("utf8.tsn", "\xef\xbb\xbfPRINT \"caf\xc3\xa9\"\r\n"), &text), ProgramFileResult::Read);
  EXPECT_EQ(text, "PRINT \"caf\xe9\"\r\n");
  ASSERT_EQ(ReadProgramFile(Write("cp1252.tsn", "PRINT \"caf\xe9\"\n"), &text), ProgramFileResult::Read);
  EXPECT_EQ(text, "PRINT \"caf\xe9\"\n");
}

}  // namespace
}  // namespace tessarin
