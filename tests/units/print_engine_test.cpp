// The print engine with a printer that records its pages: LPRINT lines and page breaks, the page title and
// numbers, printouts following each other in one document, a one-shot job beside an open document, LFLUSH, a
// failed document, a stop while printing, and a Board and a Sheet drawn as grids.
#include "print_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

// Pages as lists of texts with their top edges.
struct RecordedDocument {
  std::string name;
  // A page is added only when it ends, in NewPage or Finish, so a page still being drawn is not in
  // this list.
  std::vector<std::vector<RecordingPainter::Operation>> pages;
  bool finished = false;
  bool aborted = false;
};

// Writes into a RecordedDocument owned by RecordingPrinters, so what was drawn can still be
// examined after the engine has let go of the job.
class RecordingJob final : public PrintJob {
 public:
  RecordingJob(RecordedDocument& document, bool fail_finish)
      : document_(document), fonts_(300), painter_(fonts_), fail_finish_(fail_finish) {}
  // At 300 units to the inch, the same figure given to fonts_, the 150 checked in the first test
  // is half an inch.
  PageGeometry geometry() const override { return {2400, 3300, 300, 300, true}; }
  Painter& painter() override { return painter_; }
  FontDevice& fonts() override { return fonts_; }
  // The operations are copied out before Clear; without the Clear, page 2 would repeat the texts
  // of page 1.
  bool NewPage() override {
    document_.pages.push_back(painter_.operations());
    painter_.Clear();
    return true;
  }
  // The last page is stored before the failure check, so a failed document keeps its pages while
  // finished stays false.
  bool Finish() override {
    document_.pages.push_back(painter_.operations());
    if (fail_finish_) return false;
    document_.finished = true;
    return true;
  }
  void Abort() override { document_.aborted = true; }

 private:
  RecordedDocument& document_;
  // Must stay declared before painter_, which is constructed from it.
  HeadlessFontDevice fonts_;
  RecordingPainter painter_;
  bool fail_finish_;
};

class RecordingPrinters final : public Printers {
 public:
  // The job keeps a reference to the new record and its own copy of fail_finish, so changing the
  // flag later does not affect a job already started.
  std::unique_ptr<PrintJob> Start(std::string_view name, std::string_view) override {
    documents.push_back(std::make_unique<RecordedDocument>());
    documents.back()->name = std::string(name);
    return std::make_unique<RecordingJob>(*documents.back(), fail_finish);
  }
  void set_selection(PrinterSelection s) override { selection_ = std::move(s); }
  const PrinterSelection& selection() const override { return selection_; }

  // Held by pointer so that a record keeps its address when the vector grows: a one-shot job adds
  // a second record while the first job still refers to its own.
  std::vector<std::unique_ptr<RecordedDocument>> documents;
  bool fail_finish = false;

 private:
  PrinterSelection selection_;
};

// Keeps the order of drawing and skips operations of other kinds, such as lines, so a whole page
// can be compared with a list.
std::vector<std::string> Texts(const std::vector<RecordingPainter::Operation>& page) {
  std::vector<std::string> out;
  for (const RecordingPainter::Operation& op : page) {
    if (op.kind == "text") out.push_back(op.text);
  }
  return out;
}

// The top of the first text that holds `text`.
int TopOf(const std::vector<RecordingPainter::Operation>& page, std::string_view text) {
  for (const RecordingPainter::Operation& op : page) {
    if (op.kind == "text" && op.text.find(text) != std::string::npos) return op.rect.top;
  }
  // No match gives -1, so the check against 150 also fails when the text is missing.
  return -1;
}

class PrintEngineTest : public ::testing::Test {
 protected:
  PrintEngineTest() : session(print_log, error_log, boxes) { session.set_printers(&printers); }
  // Every call uses the same session, so a document opened by LPRINT in one run is still open in
  // the next.
  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  RecordingPrinters printers;
  // Declared last, so it is destroyed first, while the logs, boxes and printers it was given still
  // exist.
  Session session;
};

TEST_F(PrintEngineTest, LprintLinesPagesAndLflush) {
  // A trailing semicolon keeps the line open, so "two" and " halves" come out as one text.
  // Chr$(12) is the form feed that ends page 1.
  ASSERT_TRUE(Run("LPRINT \"one\"\nLPRINT \"two\";\nLPRINT \" halves\"\nLPRINT Chr$(12);\nLPRINT \"three\"\n"))
      << LastError();
  ASSERT_EQ(printers.documents.size(), 1u);
  EXPECT_FALSE(printers.documents[0]->finished);  // the document stays open until LFLUSH
  // The second LFLUSH has no open document to finish and must still succeed.
  ASSERT_TRUE(Run("LFLUSH\nLFLUSH\n")) << LastError();
  const RecordedDocument& d = *printers.documents[0];
  EXPECT_TRUE(d.finished);
  EXPECT_EQ(d.name, "Tessarin-Tessarin");
  ASSERT_EQ(d.pages.size(), 2u);
  EXPECT_EQ(Texts(d.pages[0]), (std::vector<std::string>{"Tessarin", "Page 1", "one", "two halves"}));
  EXPECT_EQ(Texts(d.pages[1]), (std::vector<std::string>{"Tessarin", "Page 2", "three"}));
  EXPECT_LT(TopOf(d.pages[0], "one"), TopOf(d.pages[0], "two halves"));
  // The first line starts at the top margin, half an inch at least.
  EXPECT_GE(TopOf(d.pages[0], "one"), 150);
}

TEST_F(PrintEngineTest, PrintoutsFollowEachOtherInOneDocument) {
  ASSERT_TRUE(Run("LPRINT \"before\"\ns.a[1:2] = {1, 2}\nSheetNew(1, s)\nSheetControl(_Print; _NoHeader + _NoFooter)\n"
                  "LPRINT \"after\"\nLFLUSH\n"))
      << LastError();
  ASSERT_EQ(printers.documents.size(), 1u);
  const RecordedDocument& d = *printers.documents[0];
  ASSERT_EQ(d.pages.size(), 1u);
  // "2.0000" is the second data cell as formatted, which a row header "2" would not match.
  const int before = TopOf(d.pages[0], "before"), cell = TopOf(d.pages[0], "2.0000"), after = TopOf(d.pages[0], "after");
  EXPECT_LT(before, cell);
  EXPECT_LT(cell, after);
}

TEST_F(PrintEngineTest, StyleFlagsAreCheckedPerKind) {
  // The bad flag must be refused before a job is started, hence no documents below.
  EXPECT_FALSE(Run("LogSelect(_PrintLog)\nLogControl(_Print; 8)\n"));
  EXPECT_EQ(LastError(), "Unable to process _Print rsStyleFlags.");
  EXPECT_TRUE(printers.documents.empty());
}

TEST_F(PrintEngineTest, AOneShotJobLeavesTheDocumentAlone) {
  ASSERT_TRUE(Run("LPRINT \"line\"\nPRINT \"in the log\"\n")) << LastError();
  ToolRecord* log = session.tools().Find(ToolKind::Log, -1, 0);
  ASSERT_NE(log, nullptr);
  // The open document's position is noted here because the one-shot job has to leave it unchanged.
  const int y = session.print_engine().current_y();
  ASSERT_TRUE(session.tool_printing().MenuPrint(*log));
  ASSERT_EQ(printers.documents.size(), 2u);
  EXPECT_TRUE(printers.documents[1]->finished);
  // One page of a one-shot job shows no page number.
  const std::vector<std::string> texts = Texts(printers.documents[1]->pages[0]);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Page 1"), 0);
  EXPECT_FALSE(printers.documents[0]->finished);
  EXPECT_EQ(session.print_engine().current_y(), y);
  ASSERT_TRUE(Run("LFLUSH\n"));
  EXPECT_TRUE(printers.documents[0]->finished);
}

TEST_F(PrintEngineTest, AFailedDocumentSaysSo) {
  // Set before the LPRINT, since the job copies the flag when it starts. LPRINT then succeeds, and
  // the error appears at LFLUSH, where Finish returns false.
  printers.fail_finish = true;
  ASSERT_TRUE(Run("LPRINT \"x\"\n"));
  EXPECT_FALSE(Run("LFLUSH\n"));
  EXPECT_EQ(LastError(), "Unable to print.");
  EXPECT_FALSE(printers.documents[0]->finished);
}

TEST_F(PrintEngineTest, WithoutPrintersPrintingFailsClearly) {
  session.set_printers(nullptr);
  EXPECT_FALSE(Run("LPRINT \"x\"\n"));
  EXPECT_EQ(LastError(), "Unable to print.  Check the Control Panel for the correct driver and port selection.");
}

TEST_F(PrintEngineTest, AStopAbandonsTheJob) {
  ASSERT_TRUE(Run("big.n[1:300] = 1\nSheetNew(1, big)\n")) << LastError();
  // The stop is requested after the program has run, so it is pending when MenuPrint begins. The
  // job is still started, giving one document, and then ends through Abort instead of Finish.
  session.RequestStop();
  ToolRecord* sheet = session.tools().Find(ToolKind::Sheet, 1, 0);
  ASSERT_NE(sheet, nullptr);
  session.tool_printing().MenuPrint(*sheet);
  ASSERT_EQ(printers.documents.size(), 1u);
  EXPECT_TRUE(printers.documents[0]->aborted);
  EXPECT_FALSE(printers.documents[0]->finished);
}

TEST_F(PrintEngineTest, BoardsPrintAsGrids) {
  ASSERT_TRUE(Run("t.MEMBER[1:2] = {\"\", \"v\"}\nt.FORMAT[1:2] = {\"\", \"?\"}\na.v = -3\nb.v = 4\n"
                  "BoardNew(1, t, a, b)\nBoardControl(_Print)\nLFLUSH\n"))
      << LastError();
  const RecordedDocument& d = *printers.documents[0];
  bool red = false, gray = false, black = false;
  for (const RecordingPainter::Operation& op : d.pages[0]) {
    // The text is matched by substring, so the value is found whatever formatting surrounds it;
    // the negative -3 has to be drawn in red.
    if (op.kind == "text" && op.text.find("-3") != std::string::npos) red = op.colour == colour::kRed;
    if (op.kind == "line") {
      // Grid lines come in both colours, so the flags accumulate over all lines instead of keeping
      // the last one.
      gray |= op.colour == colour::kGray;
      black |= op.colour == colour::kBlack;
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(gray);
  EXPECT_TRUE(black);
  const std::vector<std::string> texts = Texts(d.pages[0]);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "b"), texts.end());
}

TEST_F(PrintEngineTest, SheetsWithoutRowHeadersStartAtTheLeftEdge) {
  // The LFLUSH between the two printouts closes the first document, so each printout gets its own
  // record to compare.
  ASSERT_TRUE(Run("s.a[1:2] = {1, 2}\nSheetNew(1, s)\nSheetControl(_Print; _NoRowHeaders)\nLFLUSH\n"
                  "SheetControl(_Print)\nLFLUSH\n"))
      << LastError();
  ASSERT_EQ(printers.documents.size(), 2u);
  const std::vector<std::string> without = Texts(printers.documents[0]->pages[0]);
  const std::vector<std::string> with = Texts(printers.documents[1]->pages[0]);
  // Whole texts are compared: a cell reads like "1.0000" and a page number like "Page 1", so
  // neither is mistaken for the row header "1".
  EXPECT_EQ(std::find(without.begin(), without.end(), "1"), without.end());
  EXPECT_NE(std::find(with.begin(), with.end(), "1"), with.end());
}

}  // namespace
}  // namespace tessarin
