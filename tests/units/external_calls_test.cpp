// EXTERNAL across runs of one session: the library table (one entry per library, at most 32, the program search
// path, FreeLibraries), the records that go with their names, and calls that fail before the library is reached.
#include "external_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

class ExternalRun : public ::testing::Test {
 protected:
  ExternalRun() : session(print_log, error_log, boxes) {}
  ~ExternalRun() override {
    if (!folder.empty()) fs::remove_all(folder);
  }

  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }
  ExternalCalls& externals() { return session.externals(); }
  // A folder of copies of the test library: copies are libraries of their own to the system's loader.
  std::vector<std::string> Copies(int count) {
    folder = fs::temp_directory_path() / ("tessarin-external-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      fs::path copy = folder / ("copy" + std::to_string(i) + ".so");
      fs::copy_file(TSNTEST_LIBRARY, copy, fs::copy_options::overwrite_existing);
      paths.push_back(copy.string());
    }
    return paths;
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
  fs::path folder;
};

TEST_F(ExternalRun, ALibraryDeclaredTwiceKeepsOneTableEntry) {
  const std::string library = TSNTEST_LIBRARY;
  ASSERT_TRUE(Run("EXTERNAL \"" + library + "\" FUNC TLong(LONG) AS LONG ALIAS \"tsn_long\"\r\n"
                  "EXTERNAL \"" + library + "\" FUNC TWord(WORD) AS WORD ALIAS \"tsn_word\"\r\n"
                  "EXTERNAL \"" + library + "\" CUSTOMCONTROLS\r\n"
                  "EXTERNAL \"libc.so.6\" FUNC CAbs(LONG) AS LONG ALIAS \"abs\"\r\n"
                  "EXTERNAL \"kernel\" FUNC labs(LONG) AS LONG\r\n"
                  "PRINT TLong(-5), TWord(70000), CAbs(-3), labs(-4)\r\n"))
      << LastError();
  EXPECT_EQ(print_log.lines.back(), "    -5.0000\t  4464.0000\t     3.0000\t     4.0000");
  // The running program itself ("kernel") is never entered in the table.
  EXPECT_EQ(externals().library_count(), 2);
  EXPECT_EQ(externals().declaration_count(), 4);
  // A declaration whose expression failed leaves nothing half read for the next one.
  EXPECT_FALSE(Run("EXTERNAL \"" + library + "\" FUNC E(STRUCTURE Missing(1)) AS LONG\r\n"));
  EXPECT_EQ(LastError(), "Unknown procedure or function.");
  ASSERT_TRUE(Run("EXTERNAL \"" + library + "\" FUNC E(LONG) AS LONG ALIAS \"tsn_long\"\r\nPRINT E(6)\r\n")) << LastError();
  EXPECT_EQ(print_log.lines.back(), "     6.0000");
}

TEST_F(ExternalRun, ThirtyTwoLibrariesLoadAndTheThirtyThirdIsRefused) {
  const std::vector<std::string> copies = Copies(kExternalLibraries + 1);
  std::string program;
  for (int i = 0; i < kExternalLibraries; ++i) program += "EXTERNAL \"" + copies[static_cast<std::size_t>(i)] + "\" CUSTOMCONTROLS\r\n";
  ASSERT_TRUE(Run(program)) << LastError();
  EXPECT_EQ(externals().library_count(), kExternalLibraries);
  EXPECT_FALSE(Run("EXTERNAL \"" + copies.back() + "\" CUSTOMCONTROLS\r\n"));
  EXPECT_EQ(LastError(), "Too many DLL's in use.");
  EXPECT_EQ(externals().library_count(), kExternalLibraries);
  // One already in the table still loads.
  EXPECT_TRUE(Run("EXTERNAL \"" + copies.front() + "\" CUSTOMCONTROLS\r\n")) << LastError();
}

TEST_F(ExternalRun, APlainNameIsLookedUpAlongTheProgramSearchPathWithItsDefaultExtension) {
  Copies(1);
  session.interpreter().system().macro_dir = ".;" + folder.string();
  ASSERT_TRUE(Run("EXTERNAL \"COPY0\" FUNC TLong(LONG) AS LONG ALIAS \"tsn_long\"\r\nPRINT TLong(9)\r\n")) << LastError();
  EXPECT_EQ(print_log.lines.back(), "     9.0000");
  session.interpreter().system().macro_dir = ".";
  EXPECT_FALSE(Run("EXTERNAL \"copy0\" CUSTOMCONTROLS\r\n"));
  EXPECT_EQ(LastError(), "Unable to load DLL \"copy0\".");
}

TEST_F(ExternalRun, AFailedCallChangesNoArgumentAndNeverReachesTheLibrary) {
  const std::string declare = "EXTERNAL \"" + std::string(TSNTEST_LIBRARY) +
                              "\" PROC Count(POINTER, INTEGER) ALIAS \"tsn_count\"\r\n"
                              "EXTERNAL \"" + std::string(TSNTEST_LIBRARY) + "\" FUNC Calls AS LONG ALIAS \"tsn_calls\"\r\n";
  ASSERT_TRUE(Run(declare + "s = \"abc\"\r\nn = Calls()\r\n")) << LastError();
  EXPECT_FALSE(Run("Count(s, 40000)\r\n"));
  EXPECT_EQ(LastError(), "Unable to pass parameter #2.  The parameter is out of range.");
  ASSERT_TRUE(Run("PRINT s, Calls() - n\r\nCount(s, 1)\r\nPRINT s, Calls() - n\r\n")) << LastError();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"abc\t     0.0000", "!bc\t     1.0000"}));
}

TEST_F(ExternalRun, ARecordGoesWithItsNameAndFreedLibrariesCannotBeCalled) {
  const std::string library = TSNTEST_LIBRARY;
  ASSERT_TRUE(Run("EXTERNAL \"" + library + "\" FUNC A(LONG) AS LONG ALIAS \"tsn_long\"\r\n"
                  "EXTERNAL \"" + library + "\" FUNC B(LONG) AS LONG ALIAS \"tsn_long\"\r\n"
                  "EXTERNAL \"" + library + "\" FUNC C(LONG) AS LONG ALIAS \"tsn_long\"\r\n"
                  "EXTERNAL \"" + library + "\" FUNC C(LONG) AS LONG ALIAS \"tsn_long\"\r\n"))
      << LastError();
  EXPECT_EQ(externals().declaration_count(), 3);
  ASSERT_TRUE(Run("CLEAR A\r\nFUNC B(x)\r\n  RETURN x\r\nEND FUNC\r\n")) << LastError();
  EXPECT_EQ(externals().declaration_count(), 1);
  // A failed declaration leaves a procedure name that is not Defined, and no record.
  EXPECT_FALSE(Run("EXTERNAL \"" + library + "\" FUNC D(LONG) AS LONG ALIAS \"tsn_nothing\"\r\n"));
  EXPECT_FALSE(Run("PRINT D(1)\r\n"));
  EXPECT_EQ(LastError(), "Unknown procedure or function.");
  EXPECT_EQ(externals().declaration_count(), 1);

  externals().FreeLibraries();
  EXPECT_EQ(externals().library_count(), 0);
  EXPECT_FALSE(Run("PRINT C(1)\r\n"));
  EXPECT_EQ(LastError(), "FATAL: Internal error F_Iv1.");
  // RESET of forms and procedures together frees the libraries as well as the declarations.
  ASSERT_TRUE(Run("EXTERNAL \"" + library + "\" CUSTOMCONTROLS\r\nRESET 1024 + 4\r\n")) << LastError();
  EXPECT_EQ(externals().library_count(), 0);
  EXPECT_EQ(externals().declaration_count(), 0);
}

}  // namespace
}  // namespace tessarin
