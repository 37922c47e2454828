// Printing from the frame on the offscreen platform: Print of a program window, a Log, a Sheet, a Board and a Chart
// into a PDF read back with pdftotext, Printer Setup choosing "Print to PDF file", when Print is enabled, Stop
// Printing while a job prints (nothing is left behind, the frame refuses to print again or close meanwhile), and
// the question about an open printer document when the environment closes.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "commands.h"
#include "frame_window.h"
#include "print_dialogs.h"
#include "text_editor.h"

using namespace tessarin;

namespace {

// Handles a dialog that a later call will open modally. The opening call blocks the test, so the
// handler must be installed first; the timer then ticks inside the dialog's own event loop, every
// 20 ms, until it finds an active modal widget. The progress dialog of a running print job is
// passed over, so a message box or setup dialog is what reaches the handler. One call serves one
// dialog.
void OnNextDialog(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || qobject_cast<AbortPrintDialog*>(modal) != nullptr) return;
    // Stopped before the handler runs, because the handler may let events through and a second
    // tick would run it twice. The timer is emitting its signal here, so deletion is left to the
    // event loop.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

// Runs pdftotext with "-" as output file, so the text arrives on standard output. A file that is
// missing or unreadable gives no text, which makes a following contains check fail.
QString PdfText(const QString& path) {
  QProcess process;
  process.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

// Each private slot after init and cleanup is one test, and those two run around every one of
// them. A test starts with Open, since frame() dereferences a pointer that is null until then.
class PrintTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the frame so that it is destroyed after it; cleanup keeps the same order, as
  // the frame's settings path lies in this folder.
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<FrameWindow> frame_;

  FrameWindow& frame() { return *frame_; }
  QString Pdf() const { return folder_->path() + "/out.pdf"; }
  // A frame whose user profile names the device line (none: no profile).
  void Open(const QString& device_line) {
    frame_.reset();
    if (!device_line.isEmpty()) {
      // Written before the frame is built, next to the settings file named below. The block's end
      // closes the file, so its contents are on disk when the frame starts.
      QFile profile(folder_->path() + "/tessarin-user.ini");
      QVERIFY(profile.open(QIODevice::WriteOnly));
      profile.write(("[windows]\ndevice=" + device_line + "\n").toUtf8());
    }
    FrameWindow::Options options;
    options.settings_path = (folder_->path() + "/TESSARIN.INI").toStdString();
    options.banner = false;
    options.untitled_window = false;
    frame_ = std::make_unique<FrameWindow>(options);
    frame().Start();
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
  }
  void NewProgram(const QString& text) {
    QVERIFY(frame().Command(command::kNew));
    frame().ActiveEditor()->setPlainText(text);
  }
  bool PrintEnabled() { return frame().ActionFor(command::kPrint)->isEnabled(); }

 private slots:
  void init() { folder_ = std::make_unique<QTemporaryDir>(); }
  void cleanup() {
    // The pointer is null when a test ended before Open built a frame.
    if (frame_ != nullptr) frame_->hide();
    frame_.reset();
    folder_.reset();
  }

  void printOfAProgramWindowAndOfALogWritesTheirLines() {
    Open("PDF,PDF," + Pdf());
    NewProgram("PRINT \"alpha from the log\"\nPRINT \"second log line\"\n' tabbed\there\n");
    QVERIFY(frame().Command(command::kPrint));
    QString text = PdfText(Pdf());
    QVERIFY2(text.contains("PRINT \"alpha from the log\""), qPrintable(text));
    QVERIFY(text.contains("' tabbed"));
    QVERIFY(text.contains("untitled"));  // the title heads the page
    QVERIFY(!text.contains("Page 1"));   // a one-page one-shot job has no page number

    QVERIFY(frame().Command(command::kGo));
    ToolRecord* log = frame().PredefinedLog(Logs::kPrintLogNumber);
    QVERIFY(log != nullptr);
    // Print takes the active window, so the log has to come to the front first; the wait below
    // lets the activation get through the event loop.
    frame().host().windows().Activate(log->window);
    QTRY_VERIFY(frame().ActiveTool() == log);
    // With the first PDF gone, the text read next can only come from the second print.
    QFile::remove(Pdf());
    QVERIFY(frame().Command(command::kPrint));
    text = PdfText(Pdf());
    QVERIFY2(text.contains("alpha from the log") && text.contains("second log line"), qPrintable(text));
    // The keyword stands in the program's source but not in its output, so its absence shows that
    // the log was printed and not the program window.
    QVERIFY(!text.contains("PRINT"));
  }

  void printOfTheActiveSheetBoardOrChart() {
    struct Case {
      const char* program;
      const char* expected;
      ToolKind kind;
    };
    // Each expected text tells the drawn tool from its data: "Price" is the board's column title,
    // while the member is "price", and contains is case-sensitive.
    const Case cases[] = {
        {"stock.item[1:2] = {\"lamp\", \"desk\"}\nSheetNew(1, stock; \"Stock sheet\")\n", "lamp", ToolKind::Sheet},
        {"t.MEMBER[1:2] = {\"\", \"price\"}\nt.TITLE[1:2] = {\"Item\", \"Price\"}\nlamp.price = 12.5\n"
         "BoardNew(2, t, lamp; \"Inventory\")\n", "Price", ToolKind::Board},
        {"v[1:3] = {3, 5, 4}\nChartNew(3; \"Sales\")\nChartBar(v)\nChartSetTitle(\"Sales by month\")\n",
         "Sales by month", ToolKind::Chart},
    };
    Open("PDF,PDF," + Pdf());
    for (const Case& c : cases) {
      NewProgram(c.program);
      QVERIFY(frame().Command(command::kGo));
      ToolRecord* tool = nullptr;
      // The frame is shared by all three cases, so tools of earlier cases may still be listed; the
      // kind picks out the one this program made.
      for (ToolRecord* t : frame().session().tools().Tools()) {
        if (t->kind == c.kind) tool = t;
      }
      QVERIFY2(tool != nullptr, c.program);
      frame().host().windows().Activate(tool->window);
      QTRY_VERIFY(frame().ActiveTool() == tool);
      QVERIFY(frame().ActionFor(command::kPrint)->isEnabled());
      QFile::remove(Pdf());
      QVERIFY(frame().Command(command::kPrint));
      const QString text = PdfText(Pdf());
      QVERIFY2(text.contains(c.expected), qPrintable(text));
    }
  }

  void printIsEnabledWithAPrinterAndAPrintableActiveTool() {
    Open(QString());
    NewProgram("PRINT \"chosen printer\"\n");
    QVERIFY(!PrintEnabled());  // no device line
    QVERIFY(!frame().Command(command::kPrint));
    QVERIFY(frame().ActionFor(command::kPrinterSetup)->isEnabled());

    // Printer Setup: "Print to PDF file" with a name; a missing .pdf is added.
    bool seen = false;
    OnNextDialog([&](QWidget* widget) {
      auto* dialog = qobject_cast<PrinterSetupDialog*>(widget);
      QVERIFY(dialog != nullptr);
      QListWidget* list = dialog->list();
      QCOMPARE(list->item(list->count() - 1)->text(), QString("Print to PDF file"));
      list->setCurrentRow(list->count() - 1);
      QVERIFY(dialog->file_edit()->isEnabled());
      dialog->file_edit()->setText(folder_->path() + "/chosen");
      // Set after the checks, so the test below also proves that the dialog really opened.
      seen = true;
      dialog->accept();
    });
    QVERIFY(frame().Command(command::kPrinterSetup));
    QVERIFY(seen);
    QCOMPARE(QString::fromStdString(frame().printing().device_line()), "PDF,PDF," + folder_->path() + "/chosen.pdf");
    QVERIFY(PrintEnabled());
    QVERIFY(frame().Command(command::kPrint));
    const QString chosen = PdfText(folder_->path() + "/chosen.pdf");
    QVERIFY2(chosen.contains("chosen printer"), qPrintable(chosen));

    // Cancel keeps the selection.
    OnNextDialog([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
    QVERIFY(frame().Command(command::kPrinterSetup));
    QCOMPARE(QString::fromStdString(frame().printing().device_line()), "PDF,PDF," + folder_->path() + "/chosen.pdf");

    // The enable rule itself.
    CommandSituation s;
    // A baseline in which Print is allowed; the checks below change one member at a time.
    s.printer_configured = true;
    s.active = ActiveKind::OtherTool;
    s.active_printable = true;
    QVERIFY(CommandEnabled(command::kPrint, s));  // a Sheet, Board or Chart
    s.active_printable = false;
    QVERIFY(!CommandEnabled(command::kPrint, s));  // a Form
    s.active_printable = true;
    // Flips one flag per round on a fresh copy: printer_configured goes from true to false, the
    // others to the opposite of their defaults. Any single flip must disable Print.
    for (bool CommandSituation::*busy : {&CommandSituation::running, &CommandSituation::printing,
                                         &CommandSituation::replace_all, &CommandSituation::printer_configured}) {
      CommandSituation t = s;
      t.*busy = !(t.*busy);
      QVERIFY(!CommandEnabled(command::kPrint, t));
    }
  }

  void stopPrintingAbandonsTheJobAndTheFrameWaitsMeanwhile() {
    Open("PDF,PDF," + Pdf());
    QString text;
    // Long enough for many pages, so that the job is still under way when the timer finds its
    // dialog.
    for (int i = 1; i <= 3000; ++i) text += QStringLiteral("line %1\n").arg(i);
    NewProgram(text);
    bool print_refused = false, close_refused = false;
    QString document, page;
    auto* timer = new QTimer(this);
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, [&] {
      AbortPrintDialog* dialog = frame().printing().abort_dialog();
      if (dialog == nullptr || !dialog->isVisible()) return;
      // Stopped first, since the commands tried below could let the timer tick again. They must
      // come before the click, while the job is still printing.
      timer->stop();
      document = dialog->findChild<QLabel*>("document")->text();
      page = dialog->findChild<QLabel*>("page")->text();
      print_refused = !frame().ActionFor(command::kPrint)->isEnabled() && !frame().Command(command::kPrint) &&
                      !frame().ActionFor(command::kPrinterSetup)->isEnabled();
      close_refused = !frame().QueryClose(false);
      dialog->findChild<QPushButton*>("stopPrinting")->click();
    });
    timer->start();
    QVERIFY(frame().Command(command::kPrint));
    // The lambda refers to locals of this test, so the timer must not outlive them, even if it
    // never saw the dialog.
    delete timer;
    const std::string title = frame().host().windows().Title(frame().ActiveTool()->window);
    QCOMPARE(document, QString::fromStdString(title));
    // The last word is read as a number and put back: "1 of 47" gives 47 and must end in " of 47".
    // The prefix shows that the job was stopped on its first page.
    QVERIFY2(page.endsWith(" of " + QString::number(page.section(' ', -1).toInt())) && page.startsWith("1 of "),
             qPrintable(page));
    QVERIFY(print_refused);
    QVERIFY(close_refused);
    QVERIFY(!QFileInfo::exists(Pdf()));  // nothing half-printed is kept
    QVERIFY(!frame().printing().abort_dialog()->isVisible());
    QVERIFY(frame().ActionFor(command::kPrint)->isEnabled());
    // The next Print runs afresh.
    frame().ActiveEditor()->setPlainText("short\n");
    QVERIFY(frame().Command(command::kPrint));
    QVERIFY(PdfText(Pdf()).contains("short"));
  }

  void aFailedPrintSaysSoInAMessageBox() {
    // The folder "missing" is never created, so the PDF cannot be written there.
    Open("PDF,PDF," + folder_->path() + "/missing/out.pdf");
    NewProgram("PRINT 1\n");
    QString alert;
    OnNextDialog([&](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      alert = message->text();
      message->button(QMessageBox::Ok)->click();
    });
    // The command still returns true: the failure is reported by the message box, not by the
    // result.
    QVERIFY(frame().Command(command::kPrint));
    QVERIFY2(alert.startsWith("Unable to print."), qPrintable(alert));
    QVERIFY(!frame().printing().printing());
    QVERIFY(frame().ActionFor(command::kPrint)->isEnabled());
  }

  void closingWithAnOpenPrinterDocumentAsksToLflush() {
    Open("PDF,PDF," + Pdf());
    NewProgram("LPRINT \"document line\"\n");
    QVERIFY(frame().Command(command::kGo));
    QVERIFY(!QFileInfo::exists(Pdf()));  // the document stays open until LFLUSH
    QStringList asked;
    OnNextDialog([&](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      asked << message->text();
      message->button(QMessageBox::Cancel)->click();
    });
    // Marks the program text as unmodified, so that the open printer document is what the closing
    // question is about.
    frame().ActiveEditor()->document()->setModified(false);
    // Cancel refuses the close and keeps the document open, which is why the second attempt asks
    // again; Yes then writes the line to the PDF.
    QVERIFY(!frame().QueryClose(false));
    QCOMPARE(asked, QStringList{"LFLUSH before exiting?"});
    OnNextDialog([&](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    QVERIFY(frame().QueryClose(false));
    QVERIFY(PdfText(Pdf()).contains("document line"));
  }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a source file, not a header.
QTEST_MAIN(PrintTest)
#include "print_test.moc"
