// The environment's frame driven as a user drives it, on the offscreen platform: typing a program and running it
// with Ctrl+G, the Print Log and Error Log windows, the failing line marked, find, replace, Replace All and where,
// the frame's accelerators while an editor has the focus, Go and Stop following a run, Stop ending an endless
// loop, the program files' questions (open a copy, Save As, Close, a suspended program's source, Execute),
// Show Directories, a failing command-line file continued from its window, paths with accented letters, the Edit
// commands on a Sheet's cell editor, and quitting with unsaved work.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QTextBlock>
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "commands.h"
#include "frame_window.h"
#include "frame_dialogs.h"
#include "sheet_widget.h"
#include "text_editor.h"

using namespace tessarin;

namespace {

// Runs `act` on the next modal dialog that opens (after the current event has been handled).
void OnNextDialog(std::function<void(QWidget*)> act) {
  // The dialogs run their own event loop inside the command that opens them, so that command does
  // not return until the dialog is closed. This has to be called before the command; the timer
  // then fires inside the dialog's loop. It stays armed until some modal widget appears, so a call
  // whose dialog does not come would act on a later one.
  auto* timer = new QTimer();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    // The timer is stopped first so that act runs once. It is released with deleteLater because
    // this code runs inside the timer's own signal. An act that expects a further dialog makes a
    // new call, with a timer of its own.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

// Answers the modal dialogs as they open, one step each, in order, and keeps each message box's text (an empty
// text for other dialogs).
class DialogScript {
 public:
  using Step = std::function<void(QWidget*)>;
  // The script polls from construction to destruction, so it has to be in scope while its dialogs
  // open. It takes the steps by value and hands each one the dialog it found.
  explicit DialogScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A dialog still open after its step is not answered twice, and once the steps are used up
      // further dialogs are left alone. That lets a second script take over while a finished one
      // still exists.
      if (modal == nullptr || modal == last_.data() || next_ >= steps_.size()) return;
      last_ = modal;
      auto* box = qobject_cast<QMessageBox*>(modal);
      // The text is read before the step runs, because the step may close the box. A dialog of
      // another kind adds an empty text, so texts has one entry for each step begun.
      texts << (box != nullptr ? box->text() : QString());
      // The index moves on before the step is called, so done() turns true when the last step
      // begins.
      steps_[next_++](modal);
    });
    timer_.start();
  }
  // True when each expected dialog has come. Comparing texts says the same and also shows what was
  // asked; an empty texts shows that no dialog opened.
  bool done() const { return next_ == steps_.size(); }
  QStringList texts;

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  // A QPointer turns null when its dialog is destroyed, so a later dialog that happens to get the
  // same address is not taken for the one already answered.
  QPointer<QWidget> last_;
  QTimer timer_;
};

// Makes a step that clicks the given button. It fails when the dialog is not a message box or does
// not offer that button, which shows a script that is out of step with the questions.
DialogScript::Step Answer(QMessageBox::StandardButton button) {
  return [button](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    QVERIFY(box != nullptr);
    QVERIFY(box->button(button) != nullptr);
    box->button(button)->click();
  };
}

// The file dialog: the name typed and Return.
DialogScript::Step Choose(const QString& path) {
  // The dialog must not be a message box, so a question that comes where the file dialog was
  // expected fails the test. The name goes into the first line edit found, and Return there
  // accepts it as a user would.
  return [path](QWidget* dialog) {
    QVERIFY(qobject_cast<QMessageBox*>(dialog) == nullptr);
    auto* name = dialog->findChild<QLineEdit*>();
    QVERIFY(name != nullptr);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  };
}

}  // namespace

// Each private slot from typedProgramRunsWithCtrlGIntoThePrintLog on is one test. QtTest calls
// init before it and cleanup after it, so each test has its own folder, settings file and frame.
// The expected texts rely on that: untitled windows count from 1 and the logs start without output
// from another test. Most tests send a command or key to the frame, with any dialog answers armed
// beforehand, and then read the editors, logs and files.
class FrameTest : public QObject {
  Q_OBJECT

 private:
  // Declared before frame_, so that the frame is destroyed first and its settings path stays valid
  // as long as it lives.
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<FrameWindow> frame_;

  FrameWindow& frame() { return *frame_; }
  // Asks the frame afresh at each call, so the result follows the active window. A run that fails
  // activates the Error Log; a test that needs the program's editor afterwards keeps the pointer
  // or finds it by tool id.
  TextEditor* Editor() { return frame().ActiveEditor(); }
  QString LogText(int number) {
    // A log that does not exist reads as an empty text, so a check that something is absent also
    // passes when there is no log.
    ToolRecord* log = frame().PredefinedLog(number);
    return log == nullptr ? QString() : frame().EditorOf(log->id)->toPlainText();
  }
  // The characters go straight to the active editor, whichever widget has the focus.
  void Type(const QString& text) { QTest::keyClicks(Editor(), text); }
  // Keys go to the focused widget, so an accelerator has to get past the editor to reach the frame
  // as it would for a user. The active editor stands in when nothing has the focus, which is why
  // tests set the focus before they use this.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : Editor(), key, modifiers);
  }
  // Puts the whole text in at once instead of typing it. A QVERIFY that fails here leaves this
  // helper and not the test that called it.
  void NewProgram(const QString& text) {
    QVERIFY(frame().Command(command::kNew));
    QVERIFY(Editor() != nullptr);
    Editor()->setFocus();
    Editor()->setPlainText(text);
  }

  // Writes the bytes as given, with no change of line ends, so a test can tell an LF file from a
  // CR LF one. The file is closed when the QFile goes out of scope, before the caller uses the
  // path. A null string means it could not be opened.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder_->path() + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(bytes);
    return path;
  }
  QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // The marker keeps a file that is not there apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Needs an active tool, since the pointer is used unchecked.
  std::string ActiveTitle() { return frame().session().tools().windows().Title(frame().ActiveTool()->window); }
  int ProgramWindowCount() {
    int count = 0;
    // The comparison adds 1 for a program window and 0 for a Log or Sheet, so a fresh frame counts
    // 0.
    for (ToolRecord* tool : frame().session().tools().Tools()) count += tool->kind == ToolKind::Program;
    return count;
  }

 private slots:
  // The settings file lies in the temporary folder, so a run reads and writes no settings of the
  // user. Without the untitled window at start, the first New gives "untitled 1" and the program
  // window count begins at 0.
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    FrameWindow::Options options;
    options.settings_path = (folder_->path() + "/TESSARIN.INI").toStdString();
    options.banner = false;
    options.untitled_window = false;
    options.help_folder = TESSARIN_HELP_FOLDER;
    frame_ = std::make_unique<FrameWindow>(options);
    frame().Start();
    // Focus, mouse clicks and window geometry need a frame that is really on show.
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
  }
  // The frame is hidden and deleted, not closed: close() asks about unsaved programs, and many
  // tests leave one behind with nobody to answer. The folder goes last, after the frame that uses
  // it.
  void cleanup() {
    frame_->hide();
    frame_.reset();
    folder_.reset();
  }

  void typedProgramRunsWithCtrlGIntoThePrintLog() {
    QVERIFY(frame().Command(command::kNew));
    Editor()->setFocus();
    Type("FOR i = 1 TO 3");
    Key(Qt::Key_Return);
    Type("PRINT \"line\"; i");
    Key(Qt::Key_Return);
    Type("NEXT i");
    // The run is over when the key click returns, so the log can be read at once.
    Key(Qt::Key_G, Qt::ControlModifier);
    // A number prints 11 characters wide with four decimals. The replace widens the three blanks
    // written here to five, so the first line expected is "line", five blanks and "1.0000".
    QCOMPARE(LogText(Logs::kPrintLogNumber), QString("line   1.0000\nline   2.0000\nline   3.0000\n").replace("   ", "     "));
  }

  void theDebuggerStripStepsTracesAndShowsTheCallTreeAndNames() {
    NewProgram("FUNC Twice(v)\nRETURN v * 2\nEND FUNC\nx = Twice(3)\nPRINT x\nPRINT x + 1\n");
    TextEditor* editor = Editor();
    DebuggerStrip* strip = frame().debugger_strip();
    QVERIFY(strip != nullptr);
    QVERIFY(strip->button(DebuggerButton::kGo)->isEnabled());
    // Reset needs a suspended program, and nothing has run yet.
    QVERIFY(!strip->button(DebuggerButton::kReset)->isEnabled());
    QVERIFY(frame().Command(command::kTraceIn));  // a new program stops before its first statement
    QVERIFY(frame().Command(command::kTraceIn));
    QCOMPARE(editor->current_line(), 4);
    QVERIFY(strip->button(DebuggerButton::kReset)->isEnabled());
    // At the top level there is no function to step out of; the next Trace In enters Twice and
    // enables the button.
    QVERIFY(!strip->button(DebuggerButton::kTraceOut)->isEnabled());
    QTest::mouseClick(strip->button(DebuggerButton::kTraceIn), Qt::LeftButton);  // the button sends Trace In
    QVERIFY(strip->button(DebuggerButton::kTraceOut)->isEnabled());
    // Three Trace Ins have made three stops, and the newest is at the bottom: item 8, the
    // statement inside Twice.
    QCOMPARE(strip->stop_list()->count(), 9);  // six blank lines, then the three stops
    QCOMPARE(strip->stop_list()->item(8)->text(), QString("RETURN v * 2"));

    QStringList tree;
    // Armed before the command, because Command returns after the dialog is closed. The lambda may
    // hold a reference to tree for the same reason.
    OnNextDialog([&tree](QWidget* dialog) {
      auto* list = dialog->findChild<QListWidget*>("callTree");
      for (int i = 0; list != nullptr && i < list->count(); ++i) tree << list->item(i)->text();
      static_cast<QDialog*>(dialog)->reject();
    });
    QVERIFY(frame().Command(command::kCallTree));
    QCOMPARE(tree, QStringList({"At FUNC Twice, line 2 in \"W!untitled 1\"", "     From line 4 in \"W!untitled 1\""}));

    QStringList names;
    OnNextDialog([&names](QWidget* dialog) {
      auto* level = dialog->findChild<QComboBox*>("level");
      level->setCurrentIndex(2);  // the top frame
      dialog->findChild<QPushButton*>("list")->click();
      auto* list = dialog->findChild<QListWidget*>("names");
      for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
      static_cast<QDialog*>(dialog)->reject();
    });
    QVERIFY(frame().Command(command::kShowVariables));
    // Twice(3) has set v to 3 and its RETURN has not run, so v is the one name at this level. A
    // tab separates the name from the value.
    QCOMPARE(names, QStringList({"v\t     3.0000"}));

    QVERIFY(frame().Command(command::kTraceOut));
    QCOMPARE(editor->current_line(), 5);
    // F9 puts a breakpoint on the caret's line; Go stops there.
    QApplication::setActiveWindow(frame_.get());  // as the desktop gives the frame back after a dialog
    editor->setFocus();
    editor->GoToLine(6);
    QTest::keyClick(editor, Qt::Key_F9);
    QVERIFY(editor->breakpoint_lines().count(6) == 1);
    // A click in the margin beside a line does the same.
    QTextCursor line_five(editor->document()->findBlockByNumber(4));
    // The height comes from the text's own cursor rectangle, so the click hits the line whatever
    // the font. The margin and the text share their vertical positions.
    const int y = editor->cursorRect(line_five).center().y();
    QVERIFY(editor->margin() != nullptr);
    QTest::mouseClick(editor->margin(), Qt::LeftButton, Qt::NoModifier, QPoint(5, y));
    QCOMPARE(editor->breakpoint_lines(), (std::set<int>{5, 6}));
    QTest::mouseClick(editor->margin(), Qt::LeftButton, Qt::NoModifier, QPoint(5, y));
    QCOMPARE(editor->breakpoint_lines(), (std::set<int>{6}));
    QVERIFY(frame().Command(command::kGo));
    QCOMPARE(editor->current_line(), 6);
    QCOMPARE(LogText(Logs::kPrintLogNumber), QString("     6.0000\n"));
    QVERIFY(frame().Command(command::kGo));
    QCOMPARE(editor->current_line(), 0);
    QCOMPARE(LogText(Logs::kPrintLogNumber), QString("     6.0000\n     7.0000\n"));
    QVERIFY(!strip->button(DebuggerButton::kReset)->isEnabled());
    // For a look at the frame by eye: the variable holds the path the picture is saved to. Without
    // it nothing is written.
    if (qEnvironmentVariableIsSet("TESSARIN_GRAB")) frame().grab().save(qEnvironmentVariable("TESSARIN_GRAB"));
  }

  void errorMarksItsLineAndTheErrorLogGoesThere() {
    NewProgram("x = 1\ny = 2\nz = x +\nPRINT z\n");
    // Taken before the run, because the failure makes the Error Log the active window.
    ToolRecord* program = frame().ActiveTool();
    QVERIFY(frame().Command(command::kGo));
    QVERIFY(LogText(Logs::kErrorLogNumber).contains("Invalid expression."));
    QVERIFY(LogText(Logs::kErrorLogNumber).contains("At line 3 in \"W!untitled 1\""));
    TextEditor* editor = frame().EditorOf(program->id);
    QCOMPARE(editor->marked_line(), 3);
    QCOMPARE(editor->CaretLine(), 3);
    // The Error Log is shown and active; a double click on its record goes back to the line.
    ToolRecord* error_log = frame().PredefinedLog(Logs::kErrorLogNumber);
    QCOMPARE(frame().ActiveTool(), error_log);
    editor->GoToLine(1);
    TextEditor* log = frame().EditorOf(error_log->id);
    const int at = log->toPlainText().indexOf("Invalid");
    QTextCursor cursor(log->document());
    cursor.setPosition(at);
    // The cursor rectangle is in viewport coordinates, so the click below goes to the viewport and
    // not to the editor itself.
    const QPoint point = log->cursorRect(cursor).center();
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(frame().ActiveTool(), program);
    QCOMPARE(editor->CaretLine(), 3);
  }

  void acceleratorsReachTheFrameWhileTheEditorHasFocus() {
    NewProgram("count = 1\ncounter = 2\ncount = 3\n");
    FindSettings find;
    find.find_text = "count";
    find.by_word = true;
    // The settings are given to the frame directly, so Find Again has something to look for
    // without the Find dialog having been used.
    frame().SetFindSettings(find);
    Editor()->setFocus();
    // Ctrl+A is Find Again, not select-all; Ctrl+Z is Instant, not undo; Ctrl+C does not copy.
    Key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Editor()->SystemSelection(), (TextRange{0, 5}));
    Key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Editor()->SystemSelection(), (TextRange{24, 29}));  // not inside counter (CR LF counts two)
    Editor()->GoToLine(1);
    const QString before = Editor()->toPlainText();
    Key(Qt::Key_Z, Qt::ControlModifier);  // Instant runs "count = 1"
    QCOMPARE(Editor()->toPlainText(), before);
    // The text typed has no 42 in it, so 42 in the Print Log can only be the result of the run.
    Editor()->setPlainText("PRINT 40 + 2");
    Key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(LogText(Logs::kPrintLogNumber).contains("42"));
    // Ctrl+D toggles the debugger strip; Ctrl+N makes a new window.
    QAction* debugger = frame().ActionFor(command::kDebugger);
    Key(Qt::Key_D, Qt::ControlModifier);
    QVERIFY(debugger->text().startsWith("Hide"));
    Key(Qt::Key_D, Qt::ControlModifier);
    QVERIFY(debugger->text().startsWith("Show"));
    // Ctrl+W is Where, whatever the window's own menu would make of it.
    bool asked_where = false;
    // The lineNumber field tells the Where dialog from others. Had Ctrl+W closed the window
    // instead, the flag would stay false.
    OnNextDialog([&](QWidget* dialog) {
      asked_where = dialog->findChild<QLineEdit*>("lineNumber") != nullptr;
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Key(Qt::Key_W, Qt::ControlModifier);
    QVERIFY(asked_where);
    QApplication::setActiveWindow(frame_.get());  // as the desktop gives the frame back after a dialog
    Editor()->setFocus();
    ToolRecord* before_new = frame().ActiveTool();
    Key(Qt::Key_N, Qt::ControlModifier);
    QVERIFY(frame().ActiveTool() != before_new);
  }

  void findReplaceReplaceAllAndWhere() {
    NewProgram("a = 1\nb = a + a\nPRINT a\n");
    // Find through the dialog: "a" by word from the start.
    OnNextDialog([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("findText")->setText("a");
      // The check boxes are found in the order they were made, and the second is by-word. A box
      // added before it would shift the index.
      dialog->findChildren<QCheckBox*>()[1]->setChecked(true);  // by word
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(frame().Command(command::kFind));
    QCOMPARE(Editor()->SystemSelection(), (TextRange{0, 1}));
    // Replace Next replaces the first match from the scope's start.
    OnNextDialog([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("replaceText")->setText("x");
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(frame().Command(command::kReplace));
    QCOMPARE(Editor()->toPlainText(), QString("x = 1\nb = a + a\nPRINT a\n"));
    // Replace All of the rest, then one undo takes it all back.
    OnNextDialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("replaceAll")->click(); });
    QVERIFY(frame().Command(command::kReplace));
    QCOMPARE(Editor()->toPlainText(), QString("x = 1\nb = x + x\nPRINT x\n"));
    QVERIFY(frame().Command(command::kUndo));
    QCOMPARE(Editor()->toPlainText(), QString("x = 1\nb = a + a\nPRINT a\n"));
    // Where with a line past the end goes to the last line.
    OnNextDialog([](QWidget* dialog) {
      auto* number = dialog->findChild<QLineEdit*>("lineNumber");
      // The dialog offers the caret's line, which GoToLine below sets to 1 before the command
      // opens it.
      QCOMPARE(number->text(), QString::number(1));
      number->setText("9999");
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    Editor()->GoToLine(1);
    QVERIFY(frame().Command(command::kWhere));
    // The text has three lines and ends with a line break, so its last line is the empty fourth
    // one.
    QCOMPARE(Editor()->CaretLine(), 4);
  }

  void replaceAllWithConfirmationAsksEachTime() {
    NewProgram("a a a");
    FindSettings find;
    find.find_text = "a";
    find.replace_text = "bb";
    find.confirm_each = true;
    frame().SetFindSettings(find);
    int asked = 0;
    // Answers Yes, No, Yes, which replaces the first and third "a" and gives "bb a bb". The
    // function arms itself again for the next question, so it has to be a named std::function that
    // outlives the command.
    std::function<void(QWidget*)> answer = [&](QWidget* box) {
      ++asked;
      auto* message = qobject_cast<QMessageBox*>(box);
      QVERIFY(message != nullptr);
      QCOMPARE(message->text(), QString("Replace selection?"));
      message->button(asked == 2 ? QMessageBox::No : QMessageBox::Yes)->click();
      // No call is armed after the third question, so no timer is left waiting for a dialog that
      // will not come.
      if (asked < 3) OnNextDialog(answer);
    };
    OnNextDialog([&](QWidget* dialog) {
      // Armed while the Replace dialog is still open. The click follows before the event loop can
      // fire the timer, so what the timer finds is the first question.
      OnNextDialog(answer);
      dialog->findChild<QPushButton*>("replaceAll")->click();
    });
    QVERIFY(frame().Command(command::kReplace));
    QCOMPARE(asked, 3);
    QCOMPARE(Editor()->toPlainText(), QString("bb a bb"));
  }

  void goAndStopFollowARunAndStopEndsAnEndlessLoop() {
    NewProgram("n = 0\nWHILE 1\n  n = n + 1\nEND WHILE\n");
    QAction* go = frame().ActionFor(command::kGo);
    QAction* stop = frame().ActionFor(command::kStop);
    bool seen_running = false;
    bool go_enabled_while_running = true;
    // Go does not return until the run ends, and this loop has no end. The timer fires in the
    // middle of it because a run lets events through, so the checks during the run and the key
    // that ends it have to be in here.
    QTimer::singleShot(200, [&] {
      seen_running = frame().running();
      go_enabled_while_running = go->isEnabled();
      // Typing does not reach the program window during a run, and the frame does not close.
      QTest::keyClicks(frame().ActiveEditor(), "zzz");
      QVERIFY(!frame().close());
      QVERIFY(stop->isEnabled());
      // The stop box that follows is answered at once.
      OnNextDialog([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
      // During a run Ctrl+C means Stop, even when it is sent to an editor. Without it the command
      // below would not return.
      QTest::keyClick(frame().ActiveEditor(), Qt::Key_C, Qt::ControlModifier);
    });
    QVERIFY(go->isEnabled());
    frame().Command(command::kGo);
    QVERIFY(seen_running);
    QVERIFY(!go_enabled_while_running);
    QVERIFY(!frame().running());
    QVERIFY(go->isEnabled());
    QVERIFY(!Editor()->toPlainText().contains("zzz"));
    QVERIFY(LogText(Logs::kErrorLogNumber).contains("stopped"));
  }

  void replaceAllWithinTheSelectionGrowsIt() {
    NewProgram("b a a b a");
    // In "b a a b a" the range 2 to 5 covers the two middle "a" with the blank between them. They
    // become "aa aa", five characters, so the selection grows to end at 7, and the last "a" lies
    // outside and stays.
    Editor()->SelectSystemRange({2, 5});
    OnNextDialog([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("findText")->setText("a");
      dialog->findChild<QLineEdit*>("replaceText")->setText("aa");
      // The radio buttons are found in the order they were made, so the index depends on the
      // dialog's layout.
      dialog->findChildren<QRadioButton*>()[2]->setChecked(true);  // within current selection
      dialog->findChild<QPushButton*>("replaceAll")->click();
    });
    QVERIFY(frame().Command(command::kReplace));
    QCOMPARE(Editor()->toPlainText(), QString("b aa aa b a"));
    QCOMPARE(Editor()->SystemSelection(), (TextRange{2, 7}));
  }

  void ctrlCDuringReplaceAllAsksFromThereOn() {
    QString text;
    // A thousand lines with two matches each make 2000 matches, so a Replace All that failed to
    // heed the key would change far more than the one expected.
    for (int i = 0; i < 1000; ++i) text += "a a\n";
    NewProgram(text);
    FindSettings find;
    find.find_text = "a";
    find.replace_text = "b";
    frame().SetFindSettings(find);
    int asked = 0;
    // Ctrl+C at the Replace All's first poll: from that match on each replacement is asked; Yes, then Cancel.
    std::function<void(QWidget*)> answer = [&](QWidget* box) {
      ++asked;
      qobject_cast<QMessageBox*>(box)->button(asked == 1 ? QMessageBox::Yes : QMessageBox::Cancel)->click();
      if (asked == 1) OnNextDialog(answer);
    };
    auto* watch = new QTimer(this);
    watch->setInterval(0);  // due at every pass of the event loop, so it sees the Replace All's first poll
    connect(watch, &QTimer::timeout, this, [&, watch] {
      // The flag is set while a Replace All works through the text, so the key is not sent while
      // the Replace dialog is still open.
      if (!frame().replace_all_in_progress()) return;
      watch->stop();
      watch->deleteLater();
      // Armed before the key, because the question follows from it. The watch timer is stopped
      // first, so the key is sent once.
      OnNextDialog(answer);
      QTest::keyClick(frame().ActiveEditor(), Qt::Key_C, Qt::ControlModifier);
    });
    watch->start();
    OnNextDialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("replaceAll")->click(); });
    QVERIFY(frame().Command(command::kReplace));
    QCOMPARE(asked, 2);
    // Yes replaced the first match and Cancel ended the command at the second, so one "b" stands
    // before untouched text.
    QVERIFY2(Editor()->toPlainText().startsWith("b a\na a\n"), qPrintable(Editor()->toPlainText().left(20)));
    QVERIFY(!frame().replace_all_in_progress());
  }

  void deleteKeysTakeALineBreakAsOne() {
    NewProgram("ab\ncd");
    // System text ends its lines with CR LF: the break in "ab", CR LF, "cd" takes positions 2 and
    // 3. Position 2 is before it and position 4 after it. Removing half of it would leave a stray
    // character, and the text would not equal "abcd".
    Editor()->SelectSystemRange({2, 2});  // just before the line break
    Key(Qt::Key_Delete);
    QCOMPARE(Editor()->SystemText(), std::string("abcd"));
    Editor()->SetSystemText("ab\r\ncd");
    Editor()->SelectSystemRange({4, 4});  // just after it
    Key(Qt::Key_Backspace, Qt::ShiftModifier);
    QCOMPARE(Editor()->SystemText(), std::string("abcd"));
  }

  void ctrlCInAnInputBoxDuringARunStopsAndCancels() {
    NewProgram("INPUT \"How many?\"; n\nPRINT \"after\"\n");
    bool box_seen = false;
    OnNextDialog([&](QWidget* box) {
      box_seen = true;
      QVERIFY(frame().running());
      // The key goes where a user's typing would, to the field in the box, or to the box itself
      // when no widget in it has the focus.
      QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key_C, Qt::ControlModifier);
      // The stop report's box comes next.
      OnNextDialog([](QWidget* report) { static_cast<QDialog*>(report)->accept(); });
    });
    frame().Command(command::kGo);
    QVERIFY(box_seen);
    QVERIFY(!frame().running());
    // The second statement did not run, so the key ended the program and not just the box.
    QVERIFY(!LogText(Logs::kPrintLogNumber).contains("after"));
  }

  void windowMenuListsNineToolsAndMoreWindows() {
    for (int i = 0; i < 10; ++i) QVERIFY(frame().NewProgramWindow() != nullptr);
    frame().host().windows().Show(frame().PredefinedLog(Logs::kPrintLogNumber)->window, true);
    // Ten program windows and the Print Log are more than the nine numbered places, so the list is
    // nine windows and a tenth entry that leads to the rest.
    const std::vector<QString> items = frame().WindowListItems();
    QCOMPARE(items.size(), std::size_t{10});
    QCOMPARE(items.front(), QString("&1 Print Log <--"));  // sorted by title, the active one marked
    QCOMPARE(items[1], QString("&2 untitled 1"));
    QCOMPARE(items.back(), QString("&More Windows..."));
  }

  void f1OnABuiltinNameShowsItsHelp() {
    NewProgram("n = Len(\"abc\")\n");
    Editor()->SelectSystemRange({0, 0});
    QVERIFY(frame().Command(command::kContextHelp));
    QVERIFY(frame().help_window() != nullptr);
    QCOMPARE(frame().help_window()->current_page(), QString("5000.html"));
    frame().help_window()->close();
  }

  void goInALogRunsItsTextAsAnInstantCommand() {
    ToolRecord* print_log = frame().PredefinedLog(Logs::kPrintLogNumber);
    frame().host().windows().Show(print_log->window, true);
    TextEditor* log = frame().EditorOf(print_log->id);
    // The Log is the active window, so Go takes its text as the command. The 42 looked for is not
    // in the text put there, so it has to come from the run.
    log->setPlainText("PRINT 6 * 7");
    QVERIFY(frame().Command(command::kGo));
    QVERIFY(LogText(Logs::kPrintLogNumber).contains("42"));
  }

  void exitSystemClosesTheFrame() {
    NewProgram("PRINT 1\nEXIT SYSTEM\n");
    // With the program marked unmodified no save question comes up, which would otherwise hold the
    // frame open with nobody to answer it.
    Editor()->document()->setModified(false);
    QVERIFY(frame().Command(command::kGo));
    // Waits, because the frame may go only when the event loop gets control again after the
    // command.
    QTRY_VERIFY(!frame().isVisible());
  }

  void startUpRunsBeforeTheCommandLineFilesAndAMissingFileEndsThem() {
    // The frame made by init goes first, so that a new one can start from the settings file
    // written here.
    frame_.reset();
    QFile ini(folder_->path() + "/TESSARIN.INI");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Tessarin]\nStartUp=PRINT \"start\"\n");
    ini.close();
    // The first file lives where its path is longer than 81 characters, with blanks and capitals in it: the path is
    // used as it is written.
    const QString deep = folder_->path() + "/A Folder With Capitals/And A Name That Takes The Path Past Eighty-One Characters";
    QVERIFY(QDir().mkpath(deep));
    // third.TSN exists and would print if it were run. Its absence from the log therefore shows
    // that the missing name before it ended the list.
    for (const QString& path : {deep + "/first.TSN", folder_->path() + "/third.TSN"}) {
      QFile program(path);
      QVERIFY(program.open(QIODevice::WriteOnly));
      program.write("PRINT \"" + QFileInfo(path).baseName().toUtf8() + "\"\r\n");
    }
    FrameWindow::Options options;
    options.settings_path = (folder_->path() + "/TESSARIN.INI").toStdString();
    options.banner = false;
    // Names are matched without regard to case and get ".tsn" when they have none.
    options.program_files = {(deep + "/FIRST").toStdString(), (folder_->path() + "/missing").toStdString(),
                             (folder_->path() + "/third").toStdString()};
    frame_ = std::make_unique<FrameWindow>(options);
    frame().Start();
    const QString printed = LogText(Logs::kPrintLogNumber);
    // Start has run the StartUp command and the first file when it returns. The order of the two
    // lines shows which came first.
    QVERIFY2(printed.startsWith("start\nfirst\n"), qPrintable(printed));
    QVERIFY(!printed.contains("third"));
    QVERIFY(LogText(Logs::kErrorLogNumber).contains("missing"));
  }

  void aCommandLineFileThatFailsStopsInItsWindowAndGoesOnWithoutAQuestion() {
    // Named relative to the current folder, with LF line ends: the window and the run are one source.
    frame_.reset();
    WriteFile("fails.tsn", "PRINT 1\ny = 2 *\nPRINT 3\n");
    const QString old_folder = QDir::currentPath();
    QDir::setCurrent(folder_->path());
    FrameWindow::Options options;
    options.settings_path = (folder_->path() + "/TESSARIN.INI").toStdString();
    options.banner = false;
    options.program_files = {"fails"};
    frame_ = std::make_unique<FrameWindow>(options);
    frame().Start();
    // Put back before the first QVERIFY, which would return from the test on failure and leave the
    // other tests in the wrong folder.
    QDir::setCurrent(old_folder);
    QVERIFY(frame().session().interpreter().suspended());
    // The file was named as "fails", and the record gives it with its full path and extension.
    QVERIFY(LogText(Logs::kErrorLogNumber).contains("At (0) line 2 in \"W!" + folder_->path() + "/fails.tsn\""));
    ToolRecord* program = nullptr;
    for (ToolRecord* tool : frame().session().tools().Tools()) {
      if (tool->kind == ToolKind::Program) program = tool;
    }
    QVERIFY(program != nullptr);
    TextEditor* editor = frame().EditorOf(program->id);
    QCOMPARE(editor->marked_line(), 2);
    // Go acts on the active window, and in a Log it would run the Log's text instead of continuing
    // the program.
    frame().host().windows().Show(program->window, true);
    {
      // The answer is there in case a question comes. The empty texts below prove that none did.
      DialogScript script({Answer(QMessageBox::Cancel)});
      QVERIFY(frame().Command(command::kSkip));
      QVERIFY(frame().Command(command::kGo));
      QCOMPARE(script.texts, QStringList());
    }
    QCOMPARE(LogText(Logs::kPrintLogNumber), QString("     1.0000\n     3.0000\n"));
    QVERIFY(!frame().session().interpreter().suspended());
  }

  void pathsWithAccentedLettersShowAsTheyAreSpelled() {
    const QString folder = folder_->path() + QString::fromUtf8("/Caf\u00e9");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QString::fromUtf8("/\u00e9t\u00e9.tsn");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x = 1\r\ny = x +\r\n");
    file.close();
    QVERIFY(frame().OpenProgramFile(path.toStdString()));
    ToolRecord* program = frame().ActiveTool();
    QCOMPARE(frame().area()->activeSubWindow()->windowTitle(), QString::fromUtf8("\u00e9t\u00e9.tsn"));
    // The failing line is found in the window by the name its record gives.
    QVERIFY(frame().Command(command::kGo));
    QVERIFY(LogText(Logs::kErrorLogNumber).contains("At line 2 in \"W!" + path + "\""));
    QCOMPARE(frame().EditorOf(program->id)->marked_line(), 2);
    // A window whose suspended program would lose changes asks a second question on closing. With
    // the program reset, the save question is the only one to come.
    QVERIFY(frame().Command(command::kResetProgram));
    frame().host().windows().Show(program->window, true);
    Editor()->moveCursor(QTextCursor::End);
    Editor()->setFocus();
    Type("!");
    {
      DialogScript script({Answer(QMessageBox::Cancel)});
      // Command gives true although Cancel kept the window: the result does not say whether the
      // window was closed.
      QVERIFY(frame().Command(command::kClose));
      QCOMPARE(script.texts, QStringList({QString::fromUtf8("Save changes to \"\u00e9t\u00e9.tsn\" before closing?")}));
    }
    // Another window saved under its name is refused by a message that names it in full.
    NewProgram("PRINT 2\n");
    // After the refusal Save As opens its file dialog again, and the third step cancels that one.
    // The command then gives false, and the two file dialogs leave empty texts around the message.
    DialogScript script({Choose(path), Answer(QMessageBox::Ok), [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }});
    QVERIFY(!frame().Command(command::kSaveAs));
    QVERIFY(script.done());
    QCOMPARE(script.texts, QStringList({"", "The filename \"" + path + "\" is in use by another window.", ""}));
  }

  void theEditCommandsActOnASheetsOpenCellEditor() {
    NewProgram("t = \"caf\"\nSheetNew(1, t)\n");
    QVERIFY(frame().Command(command::kGo));
    ToolRecord* sheet = frame().session().tools().Find(ToolKind::Sheet, 1, 0);
    QVERIFY(sheet != nullptr);
    frame().host().windows().Activate(sheet->window);
    // Waits, since the activation may arrive through the event loop.
    QTRY_VERIFY(frame().ActiveTool() == sheet);
    auto* view = qobject_cast<SheetWidget*>(frame().host().windows().Content(sheet->window));
    QVERIFY(view != nullptr);
    QAction* copy = frame().ActionFor(command::kCopy);
    QVERIFY(!copy->isEnabled());  // no editor open
    QApplication::setActiveWindow(frame_.get());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit* cell = view->editor();
    QVERIFY(cell != nullptr);
    // F2 opens the editor with the whole value selected, so Copy works at once without a selection
    // being made.
    QCOMPARE(cell->selectedText(), QString("caf"));
    QVERIFY(copy->isEnabled());
    QVERIFY(frame().Command(command::kCopy));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("caf"));
    // Moves the caret to the end and drops the selection. Cut then has nothing to act on, and
    // Paste adds to "caf" instead of replacing it.
    cell->end(false);
    QVERIFY(!frame().ActionFor(command::kCut)->isEnabled());  // nothing selected
    QVERIFY(frame().Command(command::kPaste));
    QCOMPARE(cell->text(), QString("cafcaf"));
    SheetModel* model = frame().session().sheets().Model(sheet->id);
    QCOMPARE(model->editor_text(), std::string("cafcaf"));  // the Sheet hears of it as of typing
    // Selects the first "caf" of "cafcaf", so that cutting it leaves the second.
    cell->setSelection(0, 3);
    QVERIFY(frame().Command(command::kCut));
    QCOMPARE(cell->text(), QString("caf"));
    QVERIFY(frame().Command(command::kClearAll));
    QCOMPARE(cell->text(), QString());
    QCOMPARE(model->editor_text(), std::string());
    // With the line empty there is nothing to clear. Undo then brings back what Clear All removed.
    QVERIFY(!frame().ActionFor(command::kClearAll)->isEnabled());
    QVERIFY(frame().Command(command::kUndo));
    QCOMPARE(cell->text(), QString("caf"));
    // The keys of the Edit commands reach the line through the frame: Del takes the character after the caret,
    // Shift+Backspace the one before.
    cell->setFocus();
    // The caret stands between "c" and "a". Del takes the "a" and leaves "cf" with the caret in
    // the same place, and Shift+Backspace then takes the "c".
    cell->setCursorPosition(1);
    QTest::keyClick(cell, Qt::Key_Delete);
    QCOMPARE(cell->text(), QString("cf"));
    QTest::keyClick(cell, Qt::Key_Backspace, Qt::ShiftModifier);
    QCOMPARE(cell->text(), QString("f"));
    // What the commands left is what Enter writes back.
    QTest::keyClick(cell, Qt::Key_Return);
    QTRY_VERIFY(view->editor() == nullptr);
    QVERIFY(!copy->isEnabled());
    // Variables outlive the program that set them, so a second program can show what the Sheet
    // wrote into t: "f" and "!" print as "f!".
    NewProgram("PRINT t + \"!\"\n");
    QVERIFY(frame().Command(command::kGo));
    QVERIFY2(LogText(Logs::kPrintLogNumber).contains("f!"), qPrintable(LogText(Logs::kPrintLogNumber)));
  }

  void tileCascadeAndCopyWindow() {
    NewProgram("a = 1\n");
    NewProgram("b = 2\n");
    ToolRecord* second = frame().ActiveTool();
    QVERIFY(frame().Command(command::kTile));
    std::vector<QRect> shown;
    // The list also holds windows that are hidden, and those have no part in the tiling.
    for (QMdiSubWindow* sub : frame().area()->subWindowList()) {
      if (sub->isVisible()) shown.push_back(sub->geometry());
    }
    QCOMPARE(shown.size(), std::size_t{3});  // the two program windows and the Print Log
    for (std::size_t i = 0; i < shown.size(); ++i) {
      for (std::size_t j = i + 1; j < shown.size(); ++j) QVERIFY(!shown[i].intersects(shown[j]));
    }
    frame().host().windows().Show(second->window, true);
    QVERIFY(frame().Command(command::kCascade));
    QCOMPARE(frame().ActiveTool(), second);
    // Emptied first, so that a picture found there afterwards has to come from Copy Window.
    QGuiApplication::clipboard()->clear();
    QVERIFY(frame().Command(command::kCopyWindow));
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
  }

  void otherToolKindsGetTheViewsTheirFactoriesMake() {
    int made = 0;
    frame().SetViewFactory(ToolKind::Log, [&](ToolRecord& tool) -> QWidget* {
      ++made;
      auto* view = new QLabel(QString("view of %1").arg(tool.number));
      view->setObjectName("madeView");
      return view;
    });
    NewProgram("LogNew(5)\n");
    QVERIFY(frame().Command(command::kGo));
    ToolRecord* log = frame().session().tools().Find(ToolKind::Log, 5, 0);
    QVERIFY(log != nullptr);
    QCOMPARE(made, 1);  // Log 5 only: the predefined Logs keep the views they have
    auto* view = qobject_cast<QLabel*>(frame().host().windows().Content(log->window));
    QVERIFY(view != nullptr);
    QCOMPARE(view->text(), QString("view of 5"));
  }

  void withTheDebuggerShownAnErrorOpensTheErrorBox() {
    NewProgram("PRINT 1\ny = 2 *\n");
    TextEditor* program = Editor();
    // With the debugger strip hidden a failing line is just marked and logged, as other tests here
    // show. Showing the strip is what brings up the box.
    QVERIFY(frame().Command(command::kDebugger));
    QString caption;
    QString text;
    // Starts as true, so the check below fails if the box does not open at all.
    bool running_under_box = true;
    OnNextDialog([&](QWidget* box) {
      caption = box->windowTitle();
      text = box->findChild<QLabel*>("errorText")->text();
      running_under_box = frame().running() || !frame().ActionFor(command::kGo)->isEnabled();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    QVERIFY(frame().Command(command::kGo));
    QCOMPARE(caption, QString("Tessarin Error"));
    QVERIFY(!running_under_box);  // the run is over when its outcome shows
    QCOMPARE(text, QString("Invalid expression."));
    QCOMPARE(program->marked_line(), 2);
  }

  void programFilesAreSavedInTheEncodingTheyWereReadIn() {
    // The first file has a lone E9 byte, which is not valid UTF-8; the second has the same letter
    // as C3 A9. Both show the same text, and each is saved with its own bytes. Line ends do not
    // keep their form: the LF of the first file is written as CR LF.
    struct Case {
      QByteArray on_disk;
      QString shown;
      QByteArray saved;  // after typing "!" at the end
    } cases[] = {
        {"PRINT \"caf\xE9\"\n", QString::fromUtf8("PRINT \"caf\u00e9\"\n"), "PRINT \"caf\xE9\"\r\n!"},
        {"PRINT \"caf\xC3\xA9\"\r\n", QString::fromUtf8("PRINT \"caf\u00e9\"\n"), "PRINT \"caf\xC3\xA9\"\r\n!"},
    };
    int n = 0;
    for (const Case& c : cases) {
      const QString path = folder_->path() + QString("/prog%1.tsn").arg(n++);
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(c.on_disk);
      file.close();
      QVERIFY(frame().OpenProgramFile(path.toStdString()));
      QCOMPARE(Editor()->toPlainText(), c.shown);
      QCOMPARE(frame().session().tools().windows().Title(frame().ActiveTool()->window), QFileInfo(path).fileName().toStdString());
      // The text ends with a line break, so the "!" lands on a line of its own after it.
      Editor()->moveCursor(QTextCursor::End);
      Editor()->setFocus();
      Type("!");
      QVERIFY(Editor()->document()->isModified());
      QVERIFY(frame().Command(command::kSave));
      QVERIFY(!Editor()->document()->isModified());
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), c.saved);
      file.close();
    }
  }

  void theOpenDialogOpensAFileAndAnEncryptedOneIsRefused() {
    const QString path = folder_->path() + "/opened.tsn";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PRINT 7\n");
    file.close();
    OnNextDialog([path](QWidget* dialog) {
      auto* name = dialog->findChild<QLineEdit*>();
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QVERIFY(frame().Command(command::kOpen));
    QCOMPARE(Editor()->toPlainText(), QString("PRINT 7\n"));
    QCOMPARE(frame().session().tools().windows().Title(frame().ActiveTool()->window), std::string("opened.tsn"));

    const std::string secret = (folder_->path() + "/locked.tsn").toStdString();
    // Written by the program's own routine with the encryption flag set, so the file is refused
    // for being encrypted and not for being damaged.
    QVERIFY(WriteProgramFile(secret, "PRINT 8\r\n", TextEncoding::kUtf8, true, kDefaultScrambleKey).ok());
    QString alert;
    OnNextDialog([&alert](QWidget* dialog) {
      if (auto* box = qobject_cast<QMessageBox*>(dialog)) alert = box->text();
      static_cast<QDialog*>(dialog)->accept();
    });
    QVERIFY(!frame().OpenProgramFile(secret));
    QVERIFY(alert.startsWith("Unable to read runtime file"));
  }

  void encryptSavesAScrambledFileAndTheWindowKeepsItsText() {
    NewProgram("PRINT 42\n");
    const QString path = folder_->path() + "/secret.tsn";
    OnNextDialog([path](QWidget* dialog) {
      auto* name = dialog->findChild<QLineEdit*>();
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QVERIFY(frame().Command(command::kSaveEncrypted));
    QCOMPARE(Editor()->toPlainText(), QString("PRINT 42\n"));
    QVERIFY(!Editor()->document()->isModified());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // "PRINT 42" is 8 characters and its line break is written as CR LF, which makes 10: the
    // scrambled file is as long as the text.
    QCOMPARE(bytes.size(), 10);
    QVERIFY(IsEncryptedProgram(std::string_view(bytes.constData(), bytes.size())));
    QVERIFY(!bytes.contains("PRINT"));
  }

  void openingAFileAWindowShowsAsksWhetherToOpenACopy() {
    const QString path = WriteFile("shown.tsn", "PRINT 5\n");
    QVERIFY(frame().OpenProgramFile(path.toStdString()));
    ToolRecord* shown = frame().ActiveTool();
    // Brings another window to the front, so that the answer No has to switch back to the one that
    // shows the file.
    QVERIFY(frame().Command(command::kNew));
    QCOMPARE(ActiveTitle(), std::string("untitled 1"));
    {
      // No: the window that shows it comes forward.
      DialogScript script({Answer(QMessageBox::No)});
      // True even for No, since the file is then on show.
      QVERIFY(frame().OpenProgramFile(path.toStdString()));
      QVERIFY(script.done());
      QCOMPARE(script.texts, QStringList({"That filename is in use by another window.  Would you like to open a copy?"}));
      QCOMPARE(frame().ActiveTool(), shown);
      QCOMPARE(ProgramWindowCount(), 2);
    }
    {
      // Yes: a copy in a new untitled window, tied to no file.
      DialogScript script({Answer(QMessageBox::Yes)});
      QVERIFY(frame().OpenProgramFile(path.toStdString()));
      QCOMPARE(ProgramWindowCount(), 3);
      QVERIFY(frame().ActiveTool() != shown);
      QCOMPARE(ActiveTitle(), std::string("untitled 2"));
      QCOMPARE(Editor()->toPlainText(), QString("PRINT 5\n"));
      QVERIFY(!Editor()->document()->isModified());
      // Typed into, Save asks for a name.
      Editor()->setFocus();
      Type("!");
      // The script above has used its one step and leaves this dialog alone. A file dialog coming
      // up at all shows that the copy did not take over the path of its original.
      DialogScript save({[](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }});
      QVERIFY(!frame().Command(command::kSave));
      QVERIFY(save.done());
      QCOMPARE(ActiveTitle(), std::string("untitled 2"));
    }
  }

  void saveAsRefusesANameAnotherWindowShowsAndAsksBeforeReplacingAFile() {
    const QString shown = WriteFile("shown.tsn", "PRINT 1\n");
    const QString other = WriteFile("other.tsn", "PRINT 0\n");
    QVERIFY(frame().OpenProgramFile(shown.toStdString()));
    NewProgram("PRINT 2\n");
    // A refused name and a No both lead back to the file dialog, so one Save As goes through three
    // names. The first is refused outright because a window shows it; the second asks, and is
    // written on the second try.
    DialogScript script({Choose(shown), Answer(QMessageBox::Ok), Choose(other), Answer(QMessageBox::No),
                         Choose(other), Answer(QMessageBox::Yes)});
    QVERIFY(frame().Command(command::kSaveAs));
    QVERIFY(script.done());
    QCOMPARE(script.texts, QStringList({"", "The filename \"" + shown + "\" is in use by another window.", "",
                                        "Replace existing file?", "", "Replace existing file?"}));
    QCOMPARE(ReadFile(shown), QByteArray("PRINT 1\n"));
    QCOMPARE(ReadFile(other), QByteArray("PRINT 2\r\n"));
    QCOMPARE(ActiveTitle(), std::string("other.tsn"));
    QVERIFY(!Editor()->document()->isModified());
  }

  void closeAsksToSaveChangesAndYesWritesTheFile() {
    const QString path = WriteFile("closing.tsn", "PRINT 1\n");
    // The cases share one file and run in this order on purpose: Cancel and No leave the file as
    // it was, and Yes, which changes it, comes last.
    struct Case {
      QMessageBox::StandardButton answer;
      bool closed;
      QByteArray on_disk;
    } cases[] = {
        {QMessageBox::Cancel, false, "PRINT 1\n"},
        {QMessageBox::No, true, "PRINT 1\n"},
        {QMessageBox::Yes, true, "PRINT 1\r\n!"},
    };
    for (const Case& c : cases) {
      QVERIFY(frame().OpenProgramFile(path.toStdString()));
      Editor()->moveCursor(QTextCursor::End);
      Editor()->setFocus();
      Type("!");
      DialogScript script({Answer(c.answer)});
      QVERIFY(frame().Command(command::kClose));
      QCOMPARE(script.texts, QStringList({"Save changes to \"closing.tsn\" before closing?"}));
      QCOMPARE(ProgramWindowCount(), c.closed ? 0 : 1);
      QCOMPARE(ReadFile(path), c.on_disk);
      if (!c.closed) {
        // Not modified any more: it closes without a question.
        Editor()->document()->undo();
        QVERIFY(!Editor()->document()->isModified());
        QVERIFY(frame().Command(command::kClose));
        QCOMPARE(ProgramWindowCount(), 0);
      }
    }
  }

  void showDirectoriesSwitchesTitlesBetweenNamesAndFullPaths() {
    const QString path = WriteFile("titled.tsn", "PRINT 1\n");
    QVERIFY(frame().Command(command::kNew));
    QVERIFY(frame().OpenProgramFile(path.toStdString()));
    ToolRecord* file_window = frame().ActiveTool();
    QVERIFY(frame().Command(command::kShowDirectories));
    QVERIFY(frame().ActionFor(command::kShowDirectories)->isChecked());
    QCOMPARE(ActiveTitle(), path.toStdString());
    const std::vector<QString> items = frame().WindowListItems();
    // The menu follows the titles on show, so the full path now sorts to the first place, and
    // "untitled 1" comes third.
    QVERIFY(std::find(items.begin(), items.end(), "&1 " + path + " <--") != items.end());
    QVERIFY(std::find(items.begin(), items.end(), QString("&3 untitled 1")) != items.end());
    QVERIFY(frame().Command(command::kShowDirectories));
    QVERIFY(!frame().ActionFor(command::kShowDirectories)->isChecked());
    QCOMPARE(frame().session().tools().windows().Title(file_window->window), std::string("titled.tsn"));
  }

  void closingOrReplacingASourceASuspendedProgramUsesAsksFirst() {
    const QString path = WriteFile("held.tsn", "PRINT 1\nPRINT 2\n");
    QVERIFY(frame().OpenProgramFile(path.toStdString()));
    QVERIFY(frame().Command(command::kTraceIn));  // suspended before its first statement
    QVERIFY(frame().session().interpreter().suspended());
    Editor()->moveCursor(QTextCursor::End);
    Editor()->setFocus();
    Type("PRINT 3");
    const QString question = "Closing \"held.tsn\"  will reset your program.  Proceed with the close?";
    {
      // Changes thrown away under the suspended program: No keeps the window and the program.
      DialogScript script({Answer(QMessageBox::No), Answer(QMessageBox::No)});
      QVERIFY(frame().Command(command::kClose));
      QCOMPARE(script.texts, QStringList({"Save changes to \"held.tsn\" before closing?", question}));
      QCOMPARE(ProgramWindowCount(), 1);
      QVERIFY(frame().session().interpreter().suspended());
    }
    {
      // The same two questions with Yes to the second: the window closes and the program is reset.
      DialogScript script({Answer(QMessageBox::No), Answer(QMessageBox::Yes)});
      QVERIFY(frame().Command(command::kClose));
      QCOMPARE(script.texts.size(), 2);
      QCOMPARE(ProgramWindowCount(), 0);
      QVERIFY(!frame().session().interpreter().suspended());
    }
    // A window closed unchanged leaves its program running from the file; saving another text over that file
    // asks first.
    QVERIFY(frame().OpenProgramFile(path.toStdString()));
    QVERIFY(frame().Command(command::kTraceIn));
    // Nothing was changed, so the suspended program can go on from the file and no question comes.
    QVERIFY(frame().Command(command::kClose));
    QCOMPARE(ProgramWindowCount(), 0);
    QVERIFY(frame().session().interpreter().suspended());
    NewProgram("PRINT 9\n");
    // No leads back to the file dialog, as with an ordinary replace. The texts show that the reset
    // question takes the place of "Replace existing file?" and is not added to it.
    DialogScript script({Choose(path), Answer(QMessageBox::No), Choose(path), Answer(QMessageBox::Yes)});
    QVERIFY(frame().Command(command::kSaveAs));
    QVERIFY(script.done());
    const QString replacing = "Replacing \"held.tsn\"  will reset your program.  Proceed with the replace?";
    QCOMPARE(script.texts, QStringList({"", replacing, "", replacing}));
    QCOMPARE(ReadFile(path), QByteArray("PRINT 9\r\n"));
    QVERIFY(!frame().session().interpreter().suspended());
  }

  void executeOnASuspendedProgramAsksToResetItFirst() {
    // The name has a blank in it, so it also has to reach Execute in one piece.
    const QString path = WriteFile("run me.tsn", "PRINT 99\n");
    NewProgram("PRINT 1\nPRINT 2\n");
    QVERIFY(frame().Command(command::kTraceIn));
    QVERIFY(frame().session().interpreter().suspended());
    {
      // The file is chosen first and the reset is asked after that. Cancel gives up the Execute
      // and leaves the suspended program as it was.
      DialogScript script({Choose(path), Answer(QMessageBox::Cancel)});
      QVERIFY(frame().Command(command::kExecute));
      QCOMPARE(script.texts, QStringList({"", "Reset Program before beginning Execute?"}));
      QVERIFY(frame().session().interpreter().suspended());
      QVERIFY(!LogText(Logs::kPrintLogNumber).contains("99"));
    }
    DialogScript script({Choose(path), Answer(QMessageBox::Yes)});
    QVERIFY(frame().Command(command::kExecute));
    QVERIFY(script.done());
    QVERIFY(LogText(Logs::kPrintLogNumber).contains("99"));
    QVERIFY(!frame().session().interpreter().suspended());
  }

  void quittingWithAnUnsavedWindowAndCancelKeepsEverything() {
    QVERIFY(frame().Command(command::kNew));
    Editor()->setFocus();
    Type("PRINT 1");
    ToolRecord* program = frame().ActiveTool();
    // Typing has made the program modified, so closing the frame asks about it. Cancel has to stop
    // the whole close, not just that of the one window.
    OnNextDialog([](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      QVERIFY(message != nullptr);
      QCOMPARE(message->text(), QString("Save changes to \"untitled 1\" before closing?"));
      message->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!frame().close());
    QVERIFY(frame().isVisible());
    QCOMPARE(frame().ActiveTool(), program);
    QCOMPARE(Editor()->toPlainText(), QString("PRINT 1"));
    // No, and the frame goes; the settings file is written.
    OnNextDialog([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
    QVERIFY(frame().close());
    QVERIFY(QFile::exists(folder_->path() + "/TESSARIN.INI"));
  }
};

// Makes the application object and runs the slots of FrameTest. The class has Q_OBJECT and is
// defined in this source, so its moc output has to be included after it.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
