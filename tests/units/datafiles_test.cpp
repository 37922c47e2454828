// Data files: the resolution of data file names, column names and formats, the bytes the worksheet writers lay
// down, and a stop during an export or an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data_files.h"
#include "file_format.h"
#include "file_names.h"
#include "headless_message_boxes.h"
#include "recording_diagnostics.h"
#include "recording_log.h"
#include "session.h"
#include "system_family.h"
#include "transfer.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards; the test runs with it as the current folder.
class ScratchFolder {
 public:
  // The current folder belongs to the whole process, so tests using this class cannot run side by
  // side in threads. The old folder is noted before the change. mkdtemp replaces the X's in the
  // string's own buffer, so name holds the real folder once it succeeds.
  ScratchFolder() : previous_(fs::current_path()) {
    std::string name = (fs::temp_directory_path() / "tessarin-datafiles-XXXXXX").string();
    folder_ = ::mkdtemp(name.data()) != nullptr ? name : fs::temp_directory_path().string();
    fs::current_path(folder_);
  }
  ~ScratchFolder() {
    // Goes back first, so that the process does not stand in a folder that is being removed. The
    // error code keeps remove_all from reporting a failure by an exception, which must not leave a
    // destructor.
    fs::current_path(previous_);
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  // Binary mode keeps line ends and zero bytes as given. The name is relative to the current
  // folder, and missing folders are not created.
  static void Write(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // An unreadable file yields a marker text, so a comparison fails with something visible in its
  // message.
  static std::string Read(const std::string& name) { return ReadWholeFile(name).value_or("<missing>"); }

 private:
  fs::path previous_;
  std::string folder_;
};

// The members are initialised in declaration order, and the session needs the logs and boxes to
// exist first. Each object is a fresh session with empty logs and no questions asked.
struct SessionRun {
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session{print_log, error_log, boxes};

  bool Run(const std::string& text) { return session.RunProgramText("test.tsn", text); }
  std::string Errors() const {
    std::string all;
    for (const std::string& line : error_log.lines) all += line + "\n";
    return all;
  }
};

TEST(ResolveDataFileName, FollowsThePathListAndMatchesNamesWithoutCase) {
  ScratchFolder scratch;
  fs::create_directories("one");
  fs::create_directories("Two/Deep");
  ScratchFolder::Write("Two/Deep/Data.TXT", "x");
  struct Case {
    const char* name;
    const char* list;
    bool search;
    const char* display;  // nullptr: not a valid name
  };
  // With the search on, the name is looked up along the list and shown in the spelling found on
  // disk. With it off, the first folder is used even though one/data.txt does not exist. Case is
  // ignored for folders within the name too. An empty list, or one of separators alone, means the
  // current folder.
  const Case cases[] = {
      {"data.txt", "one;Two\\Deep", true, "Two/Deep/Data.TXT"},
      {"data.txt", "one;Two\\Deep", false, "one/data.txt"},
      {"two\\deep\\DATA.txt", ".", false, "Two/Deep/Data.TXT"},
      {"new.dat", "", false, "new.dat"},
      {"new.dat", ";;", true, "new.dat"},
      {"c:\\data.txt", ".", true, nullptr},
      {"", ".", true, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<ResolvedName> resolved = ResolveDataFileName(c.name, c.list, c.search);
    if (c.display == nullptr) {
      EXPECT_FALSE(resolved) << c.name;
      continue;
    }
    ASSERT_TRUE(resolved) << c.name;
    EXPECT_EQ(resolved->display, c.display) << c.name;
    EXPECT_TRUE(fs::path(resolved->path).is_absolute()) << c.name;
  }
}

TEST(ParseColumnName, ReadsANameOrAMemberAndRefusesTheRest) {
  RecordingDiagnostics diagnostics;
  ValueStore store(diagnostics);
  // Leading blanks and an opening quote are skipped. The member name further down ends at the
  // blank, and the rest of the text is ignored.
  ValueId x = ParseColumnName(store, diagnostics, "  \"x");
  ASSERT_NE(x, kNoValue);
  EXPECT_EQ(store.DisplayName(x), "x");
  ValueId member = ParseColumnName(store, diagnostics, "fam.Member rest");
  ASSERT_NE(member, kNoValue);
  EXPECT_EQ(store.DisplayName(member), "fam.Member");
  // A known name gives back its existing id instead of a second entry.
  EXPECT_EQ(ParseColumnName(store, diagnostics, "x"), x);
  EXPECT_EQ(diagnostics.texts, "");
  for (const char* text : {"123", "IF", "  ", "fam."}) {
    diagnostics.texts.clear();
    EXPECT_EQ(ParseColumnName(store, diagnostics, text), kNoValue) << text;
    // The message quotes the text exactly as passed, blanks included. The texts are cleared in
    // each round because they would otherwise pile up.
    EXPECT_EQ(diagnostics.texts, std::string("Invalid variable name: \"") + text + "\".") << text;
  }
}

TEST(CheckColumnFormat, TakesTheLettersAndWidthsOfEachType) {
  struct Case {
    int type;
    char letter;
    int width;
    Outcome outcome;
    int kept_width;
  };
  const Case cases[] = {
      {file_type::kBinary, 'i', 2, Outcome::Ok, -2},
      {file_type::kBinary, 'B', 5, Outcome::Ok, -5},
      {file_type::kBinary, 'U', 4, Outcome::Ok, 4},
      {file_type::kBinary, 'U', 5, Outcome::WidthNotAllowed, 0},
      {file_type::kBinary, 'R', 4, Outcome::Ok, 4},
      {file_type::kBinary, 'D', 6, Outcome::WidthNotAllowed, 0},
      {file_type::kBinary, 'A', 0, Outcome::FreeFormat, 0},
      {file_type::kBinary, 'Z', 1, Outcome::ExpectingBinaryLetter, 0},
      {file_type::kTessarin, 'R', 3, Outcome::Ok, 8},
      {file_type::kTessarin, 'X', 0, Outcome::FreeFormat, 0},
      {file_type::kTessarin, 'Z', 4, Outcome::ExpectingADRX, 0},
      {file_type::kText, 'z', 0, Outcome::Ok, 0},
      {file_type::kExcel, 'B', 1, Outcome::ExpectingADRXZ, 0},
      {file_type::kLotus, 'A', 1025, Outcome::FieldTooWide, 0},
  };
  for (const Case& c : cases) {
    Column column;
    EXPECT_EQ(CheckColumnFormat(c.type, c.letter, c.width, &column), c.outcome) << c.type << c.letter << c.width;
    // A refused format makes no promise about the column, so the zeros in those rows are not
    // compared.
    if (c.outcome == Outcome::Ok) {
      EXPECT_EQ(column.width, c.kept_width) << c.type << c.letter << c.width;
    }
  }
}

TEST(ByteReader, NeverReadsPastTheBytes) {
  ByteReader reader(std::string_view("\x01\x02\x03", 3));
  // The low byte comes first: 01 02 reads as 0x0201. One byte is then left, and a failed U16 or
  // Take must not consume it, or TakeUpTo would have nothing to return.
  EXPECT_EQ(reader.U16(), 0x0201);
  EXPECT_EQ(reader.U16(), std::nullopt);
  EXPECT_EQ(reader.position(), 2u);
  EXPECT_EQ(reader.Take(2), std::nullopt);
  EXPECT_EQ(reader.TakeUpTo(9), "\x03");
  EXPECT_FALSE(reader.Skip(1));
  EXPECT_TRUE(reader.at_end());
}

TEST(NormalizedPathList, DropsEmptyAndRepeatedEntries) {
  // Repeats are found without regard to case and the first spelling stays. Blanks do count, as the
  // last case shows: " a" and "a" are two entries, and only the third, equal to the first, is
  // dropped.
  EXPECT_EQ(NormalizedPathList("c:\\a;;C:\\A;d:\\b"), "c:\\a;d:\\b");
  EXPECT_EQ(NormalizedPathList(";"), ".");
  EXPECT_EQ(NormalizedPathList(""), ".");
  EXPECT_EQ(NormalizedPathList(" a;a; a"), " a;a");
}

TEST(ExcelExport, WritesTheRecordsFieldByField) {
  ScratchFolder scratch;
  SessionRun run;
  ASSERT_TRUE(run.Run("v = {2, 3}\r\nd = StrToDate(\"1/2/1900\")\r\nFileExport(\"v.xls\", _Excel, _Named, v, d)\r\n"))
      << run.Errors();
  const std::string bytes = ScratchFolder::Read("v.xls");
  // The reader moves on with each call, so the checks must follow the file's order. Its optional
  // results compare unequal to any number at the end of the bytes, so a file that is too short
  // fails here.
  ByteReader in(bytes);
  // BOF: version 2, a worksheet.
  EXPECT_EQ(in.U16(), 0x0009);
  EXPECT_EQ(in.U16(), 4);
  EXPECT_EQ(in.U16(), 2);
  EXPECT_EQ(in.U16(), 16);
  // The ready-made block of FORMATCOUNT and the 21 formats: 307 bytes.
  const std::size_t block_start = in.position();
  EXPECT_EQ(in.U16(), 0x001F);
  EXPECT_EQ(in.U16(), 2);
  EXPECT_EQ(in.U16(), 21);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(in.U16(), 0x001E);
    // The formats differ in length, so each record's own length field leads to the next one. Of
    // the 307 bytes, 6 are FORMATCOUNT and 84 the headers of the 21 formats, which leaves 217 for
    // their contents.
    const std::uint16_t length = *in.U16();
    in.Skip(length);
  }
  EXPECT_EQ(in.position() - block_start, 307u);
  // DIMENSIONS: rows 0 to 3 (one past the last, one more for the header), columns 0 to 2.
  EXPECT_EQ(in.U16(), 0x0000);
  EXPECT_EQ(in.U16(), 8);
  EXPECT_EQ(in.U16(), 0);
  EXPECT_EQ(in.U16(), 4);
  EXPECT_EQ(in.U16(), 0);
  EXPECT_EQ(in.U16(), 2);
  // The header labels, then v's numbers in rows 1 and 2, then the date with format 12 and its day serial.
  EXPECT_EQ(in.U16(), 0x0004);
  // Row and column take 4 bytes, the cell attributes 3, the text's length 1 and its single letter
  // 1. The label for d has the same size.
  EXPECT_EQ(in.U16(), 9);
  in.Skip(9);
  EXPECT_EQ(in.U16(), 0x0004);
  in.Skip(2 + 9);
  // Row 0 holds the labels, so the value 2 is in row 1 and 3 in row 2. The 15 bytes are 4 for the
  // position, 3 for the attributes and 8 for the number.
  for (int row : {1, 2}) {
    EXPECT_EQ(in.U16(), 0x0003);
    EXPECT_EQ(in.U16(), 15);
    EXPECT_EQ(in.U16(), row);
    EXPECT_EQ(in.U16(), 0);
    EXPECT_EQ(*in.Take(3), std::string_view("\0\0\0", 3));
    EXPECT_EQ(in.F64(), row + 1.0);
  }
  EXPECT_EQ(in.U16(), 0x0003);
  in.Skip(2 + 4);
  EXPECT_EQ(*in.Take(3), std::string_view("\0\x0C\0", 3));
  EXPECT_EQ(in.F64(), 3.0);
  EXPECT_EQ(in.U16(), 0x000A);
  EXPECT_EQ(in.U16(), 0);
  // Nothing may follow the EOF record.
  EXPECT_TRUE(in.at_end());
}

TEST(LotusExport, WritesTheRecordsFieldByField) {
  ScratchFolder scratch;
  SessionRun run;
  ASSERT_TRUE(
      run.Run("t.VARIABLE = {\"s\"}\r\nt.FORMAT = \"A\"\r\ns = \"ab\"\r\nFileExport(\"s.wks\", _Lotus, _Plain, t)\r\n"))
      << run.Errors();
  // Each piece gives its length explicitly, since the zero bytes would otherwise end the string. A
  // record is a two-byte type, a two-byte length and the data. LABEL's 9 bytes are the format, two
  // for the column, two for the row, the apostrophe, ab and the closing zero.
  const std::string expected = std::string("\x00\x00\x02\x00\x04\x04", 6) +               // BOF
                               std::string("\x06\x00\x08\x00\0\0\0\0\0\0\x01\x00", 12) +  // RANGE 0,0 .. 0,1
                               std::string("\x08\x00\x03\x00\0\0\x09", 7) +               // COLW1
                               std::string("\x0F\x00\x09\x00\x7F\0\0\0\0'ab\0", 13) +     // LABEL
                               std::string("\x01\x00\x00\x00", 4);                        // EOF
  EXPECT_EQ(ScratchFolder::Read("s.wks"), expected);
}

TEST(DataTransfer, AStoppedExportLeavesTheOldFileAndAStoppedImportEnds) {
  ScratchFolder scratch;
  ScratchFolder::Write("old.txt", "old contents\r\n");
  // The first line is the column name that an import with _Named expects; 3000 rows are far more
  // than the poll budget of 100 lets through.
  std::string rows = "v\r\n";
  for (int i = 0; i < 3000; ++i) rows += std::to_string(i) + "\r\n";
  ScratchFolder::Write("rows.txt", rows);
  {
    SessionRun run;
    // The budget lets the statements run and stops the export's rows part way.
    run.session.set_poll_budget(100);
    EXPECT_FALSE(
        run.Run("v = Index(3000)\r\nPRINT \"before\"\r\nFileExport(\"old.txt\", _Text, _Named, v)\r\n"
                "PRINT \"after\"\r\n"));
    EXPECT_TRUE(run.session.report().run_report().outcome_aborted || run.session.report().run_report().outcome_stopped);
    // "before" shows that the program got as far as the transfer, and the absence of "after" that
    // the stop ended the whole run, not just the one statement.
    EXPECT_EQ(run.print_log.lines, std::vector<std::string>{"before"});
  }
  // This holds only if the export leaves old.txt alone until its rows are complete.
  EXPECT_EQ(ScratchFolder::Read("old.txt"), "old contents\r\n");
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(".", error)) {
    // No temporary file is left behind.
    EXPECT_TRUE(entry.path().filename() == "old.txt" || entry.path().filename() == "rows.txt") << entry.path();
  }
  {
    SessionRun run;
    run.session.set_poll_budget(100);
    EXPECT_FALSE(run.Run("PRINT \"before\"\r\nFileImport(\"rows.txt\", _Text, _Named)\r\nPRINT \"after\"\r\n"));
    EXPECT_EQ(run.print_log.lines, std::vector<std::string>{"before"});
    // A stop is not a failure of the import, so the Error Log must not blame the statement.
    EXPECT_EQ(run.Errors().find("FileImport"), std::string::npos) << run.Errors();
  }
}

TEST(DataFiles, AsksRetryOrCancelOnAFailedReopenOnlyInInteractiveRuns) {
  ScratchFolder scratch;
  // The file disappears between the open and the write, so FileWrite has to reopen something that
  // no longer exists.
  const std::string program =
      "FileOpen(1, \"gone.dat\", _Write)\r\nFileDelete(\"gone.dat\")\r\nFileWrite(1, \"x\")\r\n";
  {
    SessionRun run;
    EXPECT_FALSE(run.Run(program));
    EXPECT_EQ(run.boxes.question_count(), 0);
    EXPECT_NE(run.Errors().find("Unable to reopen file \"gone.dat\"."), std::string::npos) << run.Errors();
  }
  {
    SessionRun run;
    run.session.files().set_interactive(true);
    run.boxes.QueueAnswer(YesNoCancel::Yes);  // Retry: still gone
    run.boxes.QueueAnswer(YesNoCancel::No);   // Cancel
    EXPECT_FALSE(run.Run(program));
    // Retry fails in the same way and asks again, so the two queued answers are both used. After
    // Cancel the error is logged as in the run without questions.
    EXPECT_EQ(run.boxes.question_count(), 2);
    EXPECT_EQ(run.boxes.last_question(), "Unable to reopen file \"gone.dat\".");
    EXPECT_NE(run.Errors().find("Unable to reopen file \"gone.dat\"."), std::string::npos) << run.Errors();
  }
}

}  // namespace
}  // namespace tessarin
