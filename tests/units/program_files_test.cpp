// Program files and windows: names along the search path, both encodings and line ends on the way in and back
// out, the encrypted form, saves that fail without touching the old file, and the File commands with their
// questions and the source table's ties.
#include "program_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "file_names.h"
#include "headless_message_boxes.h"
#include "program_windows.h"
#include "recording_log.h"
#include "session.h"
#include "text_encoding.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// A scratch folder that exists as long as the object does. Tests take it by value as a local or a
// fixture member, so it is also removed when an ASSERT leaves the test early.
class TempFolder {
 public:
  TempFolder() {
    // The process id keeps test programs running side by side apart, and the counter keeps apart
    // the folders made within one process.
    path_ =
        fs::temp_directory_path() / ("tessarin-files-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overloads keep the destructor from throwing. Owner rights are given back
    // first, because a folder without write or search permission could not be emptied.
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, error);
    fs::remove_all(path_, error);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Binary mode writes the line ends exactly as given, which the encoding cases depend on. The
// stream closes on return, so the bytes can be read back at once.
void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// An unreadable file gives a visible marker instead of an empty optional, so a comparison fails
// with a readable message.
std::string Bytes(const std::string& path) { return ReadWholeFile(path).value_or("<missing>"); }

// Runs in a folder of its own, so that relative names resolve there.
class InFolder {
 public:
  // The old folder is stored in the initializer, before the body changes it. Declare the object
  // after the TempFolder it enters: destruction runs in reverse, so the process leaves the folder
  // before it is deleted.
  explicit InFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(ProgramFiles, NamesResolveAlongThePathWithTheDefaultExtension) {
  TempFolder folder;
  fs::create_directories(folder.path() / "lib");
  WriteBytes(folder / "lib/Tools.TSN", "x = 1\r\n");
  WriteBytes(folder / "here.tsn", "");
  InFolder in(folder.path());
  const std::string lib = folder / "lib";
  // Read back after entering the folder, because the system reports the real path even when the
  // temporary folder is reached through a link. Names resolved against the current folder are
  // compared with this spelling, those found through a list entry with that entry's own.
  const std::string full = fs::current_path().string();
  struct Case {
    std::string list, name;
    bool search;
    std::string expected;
  } cases[] = {
      {".", "here", false, full + "/here.tsn"},
      {"", "here", true, full + "/here.tsn"},                    // an empty entry is the current folder
      {".;" + lib, "tools", true, lib + "/Tools.TSN"},           // found case-blind, spelled as on disk
      {".;" + lib, "missing", true, full + "/missing.tsn"},      // none exists: the first candidate
      {".;" + lib, "sub\\prog.x", false, full + "/sub/prog.x"},  // both separators, extension kept
      {"", "/abs/prog", false, "/abs/prog.tsn"},
      {lib + "\\", "tools", true, lib + "/Tools.TSN"},
      {"", "c:\\prog", true, "c:\\prog"},  // a drive names nothing here
      {"", "../" + folder.path().filename().string() + "/here", true, full + "/here.tsn"},
  };
  for (const Case& c : cases) {
    // The extension is passed in upper case on purpose: a name with no file behind it, such as
    // "missing", still has to come back with ".tsn", while "tools" takes the spelling "Tools.TSN"
    // found on disk.
    EXPECT_EQ(ResolveFileName(c.list, c.name, ".TSN", c.search), c.expected) << c.list << " " << c.name;
  }
  // No cut at 81 characters.
  const std::string long_name(120, 'a');
  // Nothing has to exist under /x: without a search the name is only put together, here to 3 + 120
  // + 4 = 127 characters.
  EXPECT_EQ(ResolveFileName("/x", long_name, ".tsn", false), "/x/" + long_name + ".tsn");
}

// The encoding survives a round trip but the line ends do not: LF on disk becomes CR LF in the
// window and stays so when saved. A missing last line end is not added, pure ASCII counts as
// UTF-8, and a byte order mark is dropped. The euro sign shows the change of length: three bytes
// on disk, the single byte 0x80 in the window.
TEST(ProgramFiles, BothEncodingsAndLineEndsRoundTripAsTheyWereRead) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string on_disk;
    std::string text;  // code page 1252, CR LF
    TextEncoding encoding;
    std::string written;
  } cases[] = {
      {"utf8-crlf", "a$ = \"caf\xC3\xA9\"\r\nPRINT a$\r\n", "a$ = \"caf\xE9\"\r\nPRINT a$\r\n", TextEncoding::kUtf8,
       "a$ = \"caf\xC3\xA9\"\r\nPRINT a$\r\n"},
      {"utf8-lf", "a$ = \"\xE2\x82\xAC\"\nPRINT a$\n", "a$ = \"\x80\"\r\nPRINT a$\r\n", TextEncoding::kUtf8,
       "a$ = \"\xE2\x82\xAC\"\r\nPRINT a$\r\n"},
      {"cp1252-lf", "a$ = \"caf\xE9\"\nPRINT a$", "a$ = \"caf\xE9\"\r\nPRINT a$", TextEncoding::kCp1252,
       "a$ = \"caf\xE9\"\r\nPRINT a$"},
      {"ascii", "PRINT 1\r\n", "PRINT 1\r\n", TextEncoding::kUtf8, "PRINT 1\r\n"},
      {"bom", "\xEF\xBB\xBFPRINT 1\n", "PRINT 1\r\n", TextEncoding::kUtf8, "PRINT 1\r\n"},
  };
  for (const Case& c : cases) {
    const std::string path = folder / c.name;
    WriteBytes(path, c.on_disk);
    ProgramFileText file;
    ASSERT_TRUE(ReadProgramFileForWindow(path, &file).ok()) << c.name;
    EXPECT_EQ(file.text, c.text) << c.name;
    EXPECT_EQ(file.encoding, c.encoding) << c.name;
    // Written over the file just read, with the encoding the reader reported, as a window's Save
    // would do it.
    ASSERT_TRUE(WriteProgramFile(path, file.text, file.encoding, false, kDefaultScrambleKey).ok()) << c.name;
    EXPECT_EQ(Bytes(path), c.written) << c.name;
  }
}

// A save that renames a finished temporary file over the given name would replace the link itself
// and leave the real file old. Both halves are therefore checked: the link is still a link, and
// its target has the new text.
TEST(ProgramFiles, SavingThroughALinkReplacesTheFileItLeadsTo) {
  TempFolder folder;
  WriteBytes(folder / "real.tsn", "old\r\n");
  fs::create_symlink(folder / "real.tsn", folder / "link.tsn");
  ASSERT_TRUE(WriteProgramFile(folder / "link.tsn", "new\r\n", TextEncoding::kUtf8, false, 1).ok());
  EXPECT_TRUE(fs::is_symlink(folder / "link.tsn"));
  EXPECT_EQ(Bytes(folder / "real.tsn"), "new\r\n");
}

// The limit counts bytes: 32767 still open, 32768 do not. An encrypted file has a message of its
// own, while a folder is reported like a missing file.
TEST(ProgramFiles, ReadingRefusesWhatAWindowCannotShow) {
  TempFolder folder;
  WriteBytes(folder / "limit", std::string(32767, 'x'));
  WriteBytes(folder / "large", std::string(32768, 'x'));
  WriteBytes(folder / "secret", ScrambleProgramFile("PRINT 1\r\n", kDefaultScrambleKey));
  fs::create_directories(folder.path() / "folder");
  ProgramFileText file;
  EXPECT_TRUE(ReadProgramFileForWindow(folder / "limit", &file).ok());
  EXPECT_EQ(ReadProgramFileForWindow(folder / "large", &file).code, msg::FileSTooLarge);
  EXPECT_EQ(ReadProgramFileForWindow(folder / "secret", &file).code, msg::UnableReadRuntimeFileSInto);
  EXPECT_EQ(ReadProgramFileForWindow(folder / "missing", &file).code, msg::UnableOpenFileS);
  EXPECT_EQ(ReadProgramFileForWindow(folder / "folder", &file).code, msg::UnableOpenFileS);
}

TEST(ProgramFiles, TheScrambleIsItsOwnInverseAndMarksTheFirstByte) {
  const std::string text = "x = 1\r\nPRINT \"\xE9t\xE9\"\r\n";
  // Key 0 is among them because the mark on the first byte must not depend on the key: even then
  // the result has to be recognized as encrypted.
  for (std::uint8_t key : {kDefaultScrambleKey, std::uint8_t{0}, std::uint8_t{0x41}}) {
    const std::string scrambled = ScrambleProgramFile(text, key);
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_TRUE(IsEncryptedProgram(scrambled));
    EXPECT_EQ(ScrambleProgramFile(scrambled, key), text);
    std::string held;
    bool encrypted = false;
    // For running, the text is not handed over in plain form: `held` stays scrambled in a way that
    // needs no key, and UnscrambleChar turns it back one character at a time.
    ASSERT_TRUE(DecodeProgramForRunning(scrambled, key, &held, &encrypted));
    EXPECT_TRUE(encrypted);
    for (char& c : held) c = UnscrambleChar(c);
    EXPECT_EQ(held, text);
  }
  EXPECT_NE(ScrambleProgramFile(text, 1), ScrambleProgramFile(text, 2));
  // The key as the setting writes it.
  const std::pair<const char*, std::optional<std::uint8_t>> keys[] = {
      {"155", 155},          {" 0x9b ", 0x9B},        {"0XFF", 255},      {"0", 0},
      {"256", std::nullopt}, {"0x100", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt},
      {"12a", std::nullopt}, {"0x", std::nullopt}};
  // Accepted are decimal and 0x numbers from 0 to 255 with blanks around them, so " 0x9b " gives
  // 155. 256 is refused rather than cut to 0, and so are a sign, trailing letters and a bare "0x".
  for (const auto& [setting, key] : keys) EXPECT_EQ(ParseScrambleKey(setting), key) << setting;
  EXPECT_FALSE(IsEncryptedProgram("PRINT 1"));
  // The first byte, 0xC3, has its high bit set, so a high first byte alone must not count as the
  // mark of an encrypted program.
  EXPECT_FALSE(IsEncryptedProgram("\xC3\xA9t\xC3\xA9 = 1"));  // UTF-8 that starts beyond ASCII is plain
}

TEST(ProgramFiles, AFailedSaveLeavesTheOldFileAsItWas) {
  TempFolder folder;
  const std::string path = folder / "keep.tsn";
  WriteBytes(path, "old text\r\n");
  // A disk that fills up halfway through the write (a file size limit binds everyone, the superuser too).
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // Only the soft limit is lowered, since an ordinary process may raise that again up to the hard
  // one. With 4 bytes allowed, the 10 bytes of the new text cannot be written whole.
  struct rlimit small = old_limit;
  small.rlim_cur = 4;
  // Passing the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error instead, so it must be set before the limit drops and put back after
  // the limit is lifted.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  FileResult result = WriteProgramFile(path, "new text\r\n", TextEncoding::kUtf8, false, kDefaultScrambleKey);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result.code, msg::UnableWriteFileS);
  EXPECT_EQ(Bytes(path), "old text\r\n");
  // Counts the names in the folder: a leftover temporary file would make it 2.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) entries += entry.exists();
  EXPECT_EQ(entries, 1);  // no temporary file left behind
  // The folder is gone, or the name is a folder.
  EXPECT_EQ(WriteProgramFile(folder / "gone/x.tsn", "x", TextEncoding::kUtf8, false, 1).code, msg::UnableCreateFileS);
  // A target that cannot be made at all is reported as a create failure, unlike the full disk
  // above, which fails while writing.
  fs::create_directories(folder.path() / "dir.tsn");
  EXPECT_EQ(WriteProgramFile(folder / "dir.tsn", "x", TextEncoding::kUtf8, false, 1).code, msg::UnableCreateFileS);
}

TEST(ProgramFiles, NamesFromTheFileSystemShowAsTheSystemsText) {
  struct Case {
    std::string_view name;
    std::string_view shown;
  } cases[] = {
      {"/home/me/Caf\xC3\xA9/\xC3\xA9t\xC3\xA9.tsn", "/home/me/Caf\xE9/\xE9t\xE9.tsn"},  // UTF-8
      {"/tmp/caf\xE9.txt", "/tmp/caf\xE9.txt"},  // made by a program from its own text: already the system's
      {"/tmp/\xE2\x82\xAC \xE6\x97\xA5.tsn", "/tmp/\x80 ?.tsn"},  // the euro sign has a place, the rest not
  };
  // In the second name 0xE9 is followed by a dot, which is no valid UTF-8 sequence, so the whole
  // name is taken as code page 1252 and left alone. In the third, a valid character without a
  // place there becomes one question mark.
  for (const Case& c : cases) EXPECT_EQ(PathText(c.name), c.shown) << c.name;
}

TEST(ProgramFiles, ARunCommandCannotBeEndedByTheName) {
  EXPECT_EQ(RunCommandFor("/p/a.tsn"), "RUN\"/p/a.tsn\"");
  // Quotes inside the name are doubled, so they stay part of the string. The three at the end are
  // the name's last quote, doubled, and the closing one.
  EXPECT_EQ(RunCommandFor("x\":PRINT 1:\""), "RUN\"x\"\":PRINT 1:\"\"\"");
}

// ---- The File commands over a session ----

class FileCommands : public ::testing::Test {
 protected:
  FileCommands()
      : session(print_log, error_log, boxes),
        sources(session.interpreter(), session.report()),
        windows(sources, session.report(), chooser),
        in(folder.path()) {}

  // The chooser answers with the bare name, which resolves because the fixture has made its folder
  // the current one.
  ProgramWindowId OpenWith(const std::string& name, std::string_view bytes) {
    WriteBytes(folder / name, bytes);
    chooser.QueueAnswer(name);
    return windows.Open();
  }
  // Runs the window's text as Go does, leaving the program suspended where it stops.
  RunOutcome Go(ProgramWindowId window) {
    // Run takes no program: it works on the frames already pushed. That is why a test can call Run
    // again after a STOP to go on from there.
    Interpreter& interpreter = session.interpreter();
    interpreter.machine().PushCallFrame(windows.SourceForRun(window), 0, -1, block::kProgram);
    return interpreter.Run(RunMode::kGo);
  }

  // The order of these members matters. They are built from the top down, and the sources need the
  // session, and the windows need the sources and the chooser. They are destroyed from the bottom
  // up, so the current folder is restored before the temporary one is removed.
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  HeadlessFileChooser chooser;
  Session session;
  ProgramSources sources;
  ProgramWindows windows;
  TempFolder folder;
  InFolder in;
};

TEST_F(FileCommands, OpenEditSaveKeepsEncodingAndNamesTheFileAsResolved) {
  ProgramWindowId id = OpenWith("prog.tsn", "PRINT \"\xE9\"\n");  // code page 1252, LF
  ASSERT_NE(id, kNoProgramWindow);
  // The reference is kept through the edits, the save and the change of title below, so the checks
  // see the window's live state. It holds as long as the window stays at the same address.
  const ProgramWindow& window = *windows.Find(id);
  EXPECT_EQ(window.title, "prog.tsn");
  EXPECT_EQ(window.text, "PRINT \"\xE9\"\r\n");
  EXPECT_FALSE(window.modified);
  EXPECT_EQ(sources.Kind(window.source), source_kind::kWindow);
  // The source table finds the name without regard to case and ignores a dot at its end.
  EXPECT_EQ(sources.FindByName(fs::current_path().string() + "/PROG.TSN."), window.source);
  windows.SetText(id, window.text + "PRINT 2\r\n");
  EXPECT_TRUE(windows.Save(id));
  EXPECT_FALSE(window.modified);
  // The added line is saved in the encoding the file was opened with, and the old LF has become CR
  // LF.
  EXPECT_EQ(Bytes(folder / "prog.tsn"), "PRINT \"\xE9\"\r\nPRINT 2\r\n");
  // The setting changes the titles of windows already open, not just of later ones.
  windows.set_show_directories(true);
  EXPECT_EQ(window.title, fs::current_path().string() + "/prog.tsn");

  // A name that names no file: the alert names it as resolved, with its extension.
  chooser.QueueAnswer("nothing");
  EXPECT_EQ(windows.Open(), kNoProgramWindow);
  EXPECT_EQ(boxes.last_alert_text(), "Unable to find file \"" + fs::current_path().string() + "/nothing.tsn\".");
}

TEST_F(FileCommands, OpeningAShownFileAsksForACopyAndTheCopyIsUntitled) {
  ProgramWindowId first = OpenWith("prog.tsn", "x = 1\r\n");
  chooser.QueueAnswer("prog");
  boxes.QueueAnswer(YesNoCancel::No);
  // No leads to the window that already shows the file, not to a failure.
  EXPECT_EQ(windows.Open(), first);
  EXPECT_EQ(boxes.last_question(), "That filename is in use by another window.  Would you like to open a copy?");
  chooser.QueueAnswer("prog");
  ProgramWindowId copy = windows.Open();  // Yes, the default
  ASSERT_NE(copy, first);
  EXPECT_EQ(windows.Find(copy)->title, "untitled 1");
  EXPECT_EQ(windows.Find(copy)->text, "x = 1\r\n");
  // The name already belongs to the first window's source, so the copy has no entry in the source
  // table, which 0 stands for.
  EXPECT_EQ(windows.Find(copy)->source, 0);
  // Save on the copy asks for a name.
  chooser.QueueAnswer("copy");
  EXPECT_TRUE(windows.Save(copy));
  // Still the earlier question: saving under an unused name asked nothing new.
  EXPECT_EQ(boxes.last_question(), "That filename is in use by another window.  Would you like to open a copy?");
  EXPECT_EQ(chooser.last_prompt(), "Save \"untitled 1\" as:");
  EXPECT_EQ(chooser.last_proposal(), "?.tsn");
  EXPECT_EQ(windows.Find(copy)->title, "copy.tsn");
  // Save As onto the name of another window is refused, and the dialog asks again.
  chooser.QueueAnswer("prog.tsn");
  // An empty answer cancels the dialog. It is needed because the refused name makes the dialog
  // come back for another one.
  chooser.QueueAnswer(std::nullopt);
  EXPECT_FALSE(windows.SaveAs(copy, false));
  EXPECT_EQ(boxes.last_alert_text(),
            "The filename \"" + fs::current_path().string() + "/prog.tsn\" is in use by another window.");
}

TEST_F(FileCommands, EncryptedSaveScramblesACopyAndTheFileRunsButNeverOpens) {
  ProgramWindowId id = windows.New();
  windows.SetText(id, "PRINT 42\r\n");
  chooser.QueueAnswer("secret");
  ASSERT_TRUE(windows.SaveAs(id, /*encrypt=*/true));
  EXPECT_EQ(chooser.last_prompt(), "Encrypt \"untitled 1\" as:");
  // Encrypting concerns the file alone: the window keeps its readable text and counts as saved.
  EXPECT_EQ(windows.Find(id)->text, "PRINT 42\r\n");
  EXPECT_FALSE(windows.Find(id)->modified);
  const std::string bytes = Bytes(folder / "secret.tsn");
  EXPECT_TRUE(IsEncryptedProgram(bytes));
  windows.Destroy(id);
  chooser.QueueAnswer("secret");
  EXPECT_EQ(windows.Open(), kNoProgramWindow);
  EXPECT_EQ(boxes.last_alert_text(),
            "Unable to read runtime file \"" + fs::current_path().string() + "/secret.tsn\" into a window.");
  // Execute runs it.
  std::string ran;
  // The command is caught instead of run, so its exact text can be checked before the interpreter
  // gets it below.
  windows.set_run_command([&](const std::string& command) { ran = command; });
  chooser.QueueAnswer("secret");
  windows.Execute();
  EXPECT_EQ(ran, "RUN\"" + fs::current_path().string() + "/secret.tsn\"");
  EXPECT_TRUE(session.interpreter().RunCommandText("Execute Cmd", ran));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    42.0000"}));
}

TEST_F(FileCommands, SaveAsOverAFileASuspendedProgramRunsFromAsksToReplace) {
  WriteBytes(folder / "held.tsn", "STOP\r\nPRINT 1\r\n");
  // False because the program stops at STOP rather than ending. It stays suspended, which keeps
  // its file in the source table without a window.
  EXPECT_FALSE(session.interpreter().RunCommandText("Execute Cmd", "RUN\"held\""));
  ASSERT_TRUE(session.interpreter().suspended());
  const int held = sources.FindByName(fs::current_path().string() + "/held.tsn");
  ASSERT_NE(held, 0);
  EXPECT_EQ(sources.Kind(held), source_kind::kFile);
  bool reset = false;
  // The windows only call this hook, so it has to carry out the reset itself as well as record it.
  sources.set_reset_program([&] {
    reset = true;
    session.interpreter().ResetInterpreter();
  });
  ProgramWindowId id = windows.New();
  windows.SetText(id, "PRINT 2\r\n");
  chooser.QueueAnswer("held");
  // The answers are used up in pairs: the name with No, which brings the dialog back, then the
  // same name with Yes.
  boxes.QueueAnswer(YesNoCancel::No);  // refused: the dialog asks again
  chooser.QueueAnswer("held");
  boxes.QueueAnswer(YesNoCancel::Yes);
  ASSERT_TRUE(windows.SaveAs(id, false));
  EXPECT_EQ(boxes.last_question(), "Replacing \"held.tsn\"  will reset your program.  Proceed with the replace?");
  EXPECT_TRUE(reset);
  EXPECT_EQ(Bytes(folder / "held.tsn"), "PRINT 2\r\n");
  // After the replace, the name belongs to the window's source.
  EXPECT_EQ(sources.FindByName(fs::current_path().string() + "/held.tsn"), windows.Find(id)->source);
}

TEST_F(FileCommands, ClosingAsksOnlyWhatItMust) {
  ProgramWindowId id = OpenWith("run.tsn", "STOP\r\nPRINT 1\r\n");
  EXPECT_EQ(Go(id), RunOutcome::kStopped);
  // Not modified: closes without a question, and the program goes on from the file.
  const int questions = boxes.question_count();
  const int source = windows.Find(id)->source;
  EXPECT_TRUE(windows.Close(id));
  EXPECT_EQ(boxes.question_count(), questions);
  // The source keeps its number and turns from a window's into a file's, so the suspended program
  // still has its text and can print the 1 after the STOP.
  EXPECT_EQ(sources.Kind(source), source_kind::kFile);
  EXPECT_EQ(session.interpreter().Run(RunMode::kGo), RunOutcome::kEnded);
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000"}));
  session.interpreter().ResetInterpreter();

  // Modified: Cancel (the default) keeps it, Yes saves and closes.
  ProgramWindowId edited = OpenWith("edit.tsn", "x = 1\r\n");
  windows.SetText(edited, "x = 2\r\n");
  EXPECT_FALSE(windows.Close(edited));
  EXPECT_EQ(boxes.last_question(), "Save changes to \"edit.tsn\" before closing?");
  boxes.QueueAnswer(YesNoCancel::Yes);
  EXPECT_TRUE(windows.Close(edited));
  EXPECT_EQ(Bytes(folder / "edit.tsn"), "x = 2\r\n");

  // A procedure defined in an untitled window's text: No throws the change away and asks before clearing it.
  ProgramWindowId proc = windows.New();
  windows.SetText(proc, "PROC Hello\r\n  PRINT 3\r\nEND PROC\r\n");
  EXPECT_EQ(Go(proc), RunOutcome::kEnded);
  session.interpreter().ResetInterpreter();
  // The reset ends the run but keeps the procedure, so closing the window still has something to
  // clear.
  EXPECT_EQ(sources.ProceduresIn(windows.Find(proc)->source), 1);
  // Two questions follow in this order: No to saving the changes, then Yes to clearing the
  // procedure.
  boxes.QueueAnswer(YesNoCancel::No);
  boxes.QueueAnswer(YesNoCancel::Yes);
  EXPECT_TRUE(windows.Close(proc));
  EXPECT_EQ(boxes.last_question(), "Closing \"untitled 1\"  will CLEAR 1 PROC's or FUNC's.  Proceed with the close?");
  // The call fails because the procedure went away with its window.
  EXPECT_FALSE(session.interpreter().RunCommandText("Execute Cmd", "Hello"));
}

TEST_F(FileCommands, ProgramDrivenDialogsAndAFileShownAtALine) {
  const std::string full = fs::current_path().string();
  WriteBytes(folder / "data.txt", "x");
  chooser.QueueAnswer("data.txt");
  EXPECT_EQ(windows.StdFileDialog({"*.txt", "Pick:", "Take", ""}, /*open=*/true), full + "/data.txt");
  EXPECT_EQ(chooser.last_prompt(), "Pick:");
  chooser.QueueAnswer("data.txt");
  boxes.QueueAnswer(YesNoCancel::No);
  // The pattern names out.txt, but the file chosen is data.txt, which exists, so the question
  // comes up, and No gives no name at all. The empty prompt is filled with a default one.
  EXPECT_EQ(windows.StdFileDialog({"out.txt", "", "", ""}, /*open=*/false), std::nullopt);
  EXPECT_EQ(chooser.last_prompt(), "Save file as:");
  EXPECT_EQ(boxes.last_question(), "Replace existing file?");

  // The file a suspended program runs from, shown at a line: a window takes its source over.
  WriteBytes(folder / "lines.tsn", "PRINT 1\r\nSTOP\r\nPRINT 2\r\n");
  EXPECT_FALSE(session.interpreter().RunCommandText("Execute Cmd", "RUN\"lines\""));
  const int source = sources.FindByName(full + "/lines.tsn");
  ASSERT_EQ(sources.Kind(source), source_kind::kFile);
  ProgramWindowId id = windows.ShowSourceLine(source, 7);
  ASSERT_NE(id, kNoProgramWindow);
  EXPECT_EQ(windows.Find(id)->source, source);
  EXPECT_EQ(windows.Find(id)->caret_line, 4);  // past the last line: the last (empty) one
  EXPECT_EQ(sources.Kind(source), source_kind::kWindow);
  // The program stopped before the window took over its source, and goes on from the same place:
  // the 1 was printed before the STOP, the 2 now.
  EXPECT_EQ(session.interpreter().Run(RunMode::kGo), RunOutcome::kEnded);
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "     2.0000"}));
}

}  // namespace
}  // namespace tessarin
