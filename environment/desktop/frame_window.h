// The environment's frame: the main window with its menu bar, the debugger strip's place, the MDI area with the
// program windows and tools, the status bar; the command table's menus and shortcuts; the run state (Go becomes
// Stop, commands gray, typing never reaches tools during a run); the message loop's poll while a program runs;
// the Print Log and Error Log windows; the error box; the Window menu, help, About and shut-down.
//
// The frame is a view: the session and its models hold the state. It hears of tools, Log text and the run state
// through their observers and recomputes the enabled commands whenever one of them, the active window, the
// selection or the clipboard changes.
#pragma once

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "debugger_views.h"
#include "editor_text.h"
#include "environment_models.h"
#include "error_report.h"
#include "frame_dialogs.h"
#include "profile.h"
#include "qt_host.h"
#include "session.h"
#include "settings.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QTimer;

namespace tessarin {

class DesktopViews;
class FramePrinting;
class TextEditor;
class HelpWindow;
class StartUpBanner;

// A program window's own state: the file it was opened from or saved to, and how that file was encoded.
class ProgramWindowState final : public ToolState {
 public:
  std::string path;  // empty: untitled
  bool cp1252 = false;  // the file was code page 1252 (written back so); new files are UTF-8
};

class FrameWindow final : public QMainWindow,
                          private ToolObserver,
                          private RunStateObserver,
                          private RunOutcomeDisplay,
                          private ProgramWindowObserver {
  Q_OBJECT
 public:
  struct Options {
    std::string settings_path;               // TESSARIN.INI
    std::vector<std::string> program_files;  // the command line's files
    std::string help_folder;                 // the HTML help pages
    bool banner = true;
    bool untitled_window = true;  // open an empty program window when no file is given
  };
  explicit FrameWindow(Options options);
  ~FrameWindow() override;

  // Shows the frame as the settings say, then runs "StartUp" and the command line's files.
  void Start();
  // A menu or accelerator command; false when it was not handled (or was refused).
  bool Command(int number);

  Session& session() { return *session_; }
  EnvironmentModels& models() { return *models_; }
  DebuggerStrip* debugger_strip() const { return strip_; }
  QtHost& host() { return *host_; }
  QMdiArea* area() { return area_; }
  bool running() const { return running_; }
  bool replace_all_in_progress() const { return replace_all_; }
  QAction* ActionFor(int number) const;
  const FindSettings& find_settings() const { return find_settings_; }
  void SetFindSettings(FindSettings settings) {
    find_settings_ = std::move(settings);
    UpdateCommandStates();
  }

  // The active tool and its editor (null for none or for a tool without text).
  ToolRecord* ActiveTool() const;
  TextEditor* EditorOf(ToolId id) const;
  TextEditor* ActiveEditor() const;
  ToolRecord* PredefinedLog(int number) const;
  ToolRecord* NewProgramWindow();
  // The view of another kind of tool (a Sheet, a Board, ...): made for every tool of the kind once its state is
  // attached, and put into its window, which owns it from then on. Null: the window stays empty.
  using ViewFactory = std::function<QWidget*(ToolRecord& tool)>;
  void SetViewFactory(ToolKind kind, ViewFactory factory);
  // Opens a program file into a new window; false (after a message) when it cannot be read.
  bool OpenProgramFile(const std::string& path);
  // Saves a program window (asking for a name when it has none or `ask_name`); false when it was not saved.
  // With encrypt the file holds the scrambled form (Encrypt, command 172); the window keeps its plain text.
  bool SaveProgramWindow(ToolRecord& window, bool ask_name, bool encrypt = false);
  // The record a double click at this system position of the Error Log's text goes to.
  std::optional<ErrorRecord> RecordAtErrorLogPosition(std::size_t position) const;
  bool GoToRecord(const ErrorRecord& record);
  HelpWindow* help_window() const { return help_.data(); }
  // The items the Window menu lists after its own: the text of each, the active one marked.
  std::vector<QString> WindowListItems() const;
  // Asks the close questions of every program window and tool, then closes; false when the user cancelled.
  bool QueryClose(bool end_of_session);
  FramePrinting& printing() { return *printing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct LogBinding;
  struct StoredRecord {
    ErrorRecord record;
    std::size_t error_log_offset = 0;
    ToolId window = 0;  // the program window the record's source is, 0 when none
  };

  // ToolObserver.
  void ToolCreated(ToolRecord& tool) override;
  void ToolChanged(ToolRecord& tool) override;
  void ToolDestroyed(ToolRecord& tool) override;
  // RunStateObserver.
  void RunStateChanged(RunState state) override;
  // RunOutcomeDisplay.
  void ShowErrorBox(std::string_view error_text) override;
  void ShowErrorLog() override;
  void ShowDebuggerNotRunning() override;
  // ProgramWindowObserver: the program windows' documents make, title, fill, show and destroy their windows.
  void ProgramWindowChanged(ProgramWindowId window, Change change) override;
  void MakeProgramTool(ProgramWindowId document);
  ToolRecord* ToolOf(ProgramWindowId document) const;
  // The editor's text and modified flag go to the window's document.
  void SyncDocument(ToolId id);

  void BuildMenus();
  void BuildDebuggerStrip();
  void BindView(ToolRecord& tool);
  TextEditor* MakeEditor(ToolRecord& tool);
  void UpdateCommandStates();
  CommandSituation Situation() const;
  void RebuildWindowMenu();
  void UpdateStatusBar();
  std::string SourceNameFor(const ToolRecord& window) const;
  // Whether a program window shows the source an error record's location names.
  bool ShowsSource(const ToolRecord& window, std::string_view location_name) const;
  bool IsFrameKey(const QKeyEvent& event) const;
  void RemoveBanner();
  void OnTimer();

  // Commands.
  // The active Sheet's open cell editor, and the Edit commands on it.
  QLineEdit* ActiveCellEditor() const;
  bool CellEditorCommand(QLineEdit& cell, int number);
  bool TextWindowCommand(ToolRecord& tool, TextEditor& editor, int number);
  void RunWindow(ToolRecord& tool, TextEditor& editor);
  void RunInstant(ToolRecord& tool, const std::string& text);
  void AfterRun();
  void FindCommand(TextEditor& editor, bool again);
  void ReplaceCommand(TextEditor& editor);
  bool FindAndSelect(TextEditor& editor, std::size_t from, std::size_t limit, bool beep);
  void ReplaceAll(TextEditor& editor, std::size_t limit, std::optional<std::size_t> selection_start);
  void WhereCommand(TextEditor& editor);
  void ExecuteCommand();
  void CloseTool(ToolId id);
  void ShowLogDestination(bool error_log);
  void ArrangeTools(bool tile);
  void CopyWindow(bool whole);
  void ContextHelp();
  void ShowHelp(int command);
  void ToggleDebugger();
  void RunCommandLine();
  void PlaceAbovePrintLog(ToolRecord& window);
  void FitToArea();
  void ShutDown();
  // Ctrl+Alt+F2: Reset Program and clear every tool, procedure and variable.
  void ClearEverything();
  // The debugger's commands (Go on a suspended program, Step, Trace In and Out, Skip, Reset Program, the call
  // tree, the names, the batch runner) through its model; the active program window's text goes to it first.
  bool DebuggerCommand(int number);
  ProgramWindowId DocumentFor(ToolRecord& tool, TextEditor& editor);
  void ShowDebuggerMarks();
  void ToggleBreakpoint();

  Options options_;
  ProfileFile profile_;
  EnvironmentSettings settings_;
  QMdiArea* area_ = nullptr;
  std::unique_ptr<QtHost> host_;
  // Sheets, Boards and Fonts on the desktop; it holds the Qt fonts the session's font table deletes, so it goes
  // after the session.
  std::unique_ptr<DesktopViews> views_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<FramePrinting> printing_;  // the printer, Printer Setup and the abort dialog
  std::unique_ptr<DialogFileChooser> chooser_;
  std::unique_ptr<EnvironmentModels> models_;
  DebuggerStrip* strip_ = nullptr;
  std::map<ToolId, ProgramWindowId> documents_;  // every program window's document, both ways
  std::map<ProgramWindowId, ToolId> program_tools_;
  bool applying_document_ = false;  // the editor is being filled from its document
  std::map<int, QAction*> actions_;
  QMenu* run_menu_ = nullptr;
  QMenu* window_menu_ = nullptr;
  QList<QAction*> window_list_actions_;
  QToolBar* debugger_ = nullptr;
  QLabel* debugger_status_ = nullptr;
  QLabel* caret_label_ = nullptr;
  QPointer<StartUpBanner> banner_;
  QPointer<HelpWindow> help_;
  QTimer* timer_ = nullptr;
  std::map<ToolId, QPointer<TextEditor>> editors_;
  std::map<ToolKind, ViewFactory> view_factories_;
  std::set<ToolId> viewed_;  // tools whose window got a factory's view
  std::map<ToolId, std::unique_ptr<LogBinding>> log_bindings_;
  QFont editor_font_;
  FindSettings find_settings_;
  bool running_ = false;
  bool replace_all_ = false;
  bool replace_stop_ = false;
  bool full_stop_ = false;
  bool log_dde_ = false;
  bool shutting_down_ = false;
  bool closing_confirmed_ = false;
  bool logs_placed_ = false;
  bool clear_after_run_ = false;
  bool clipboard_has_text_ = false;
  ToolId above_print_log_ = 0;  // the first program window, placed above the Print Log, and where it was put
  WindowRect above_print_log_rect_;
  std::string run_source_name_;
  ToolId run_window_ = 0;
  std::vector<StoredRecord> records_;
  std::size_t first_record_of_run_ = 0;
};

}  // namespace tessarin
