// The frame window.
#include "frame_window.h"

#include "desktop_views.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "edit_dialogs.h"
#include "file_names.h"
#include "frame_dialogs.h"
#include "message_format.h"
#include "print_dialogs.h"
#include "program_files.h"
#include "sheet_widget.h"
#include "text_editor.h"
#include "text_encoding.h"

namespace tessarin {

using namespace command;

namespace {


// Ties the session, the document models and the Qt widgets into one main window. Commands from
// menus, shortcuts and the debugger strip arrive as numbers at one dispatcher, which handles the
// frame's own and passes the rest to the debugger, the active text window or a Sheet's cell
// editor. Program text lives both in a document model and in an editor; each side copies its
// changes to the other under a flag that stops the echo. Runs collect error records, and a common
// step afterwards marks the lines and refreshes the views. During a run or a Replace All, an
// application-wide event filter holds back input to the tools.
bool IsBreakKey(const QKeyEvent& event) {
  const bool ctrl = event.modifiers() & Qt::ControlModifier;
  return ctrl && (event.key() == Qt::Key_C || event.key() == Qt::Key_Pause || event.key() == Qt::Key_Cancel);
}

// A single & in a menu text would underline the next letter: "R&D" has to become "R&&D" to show as
// it is.
QString DoubledAmpersands(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// A Log window follows its Log's text; what the user types into it becomes the Log's text.
struct FrameWindow::LogBinding final : LogObserver {
  // Points into the tool's own state and does not own it. The state points back here as its
  // observer, so that pointer has to be cleared before this binding is deleted.
  LogState* state = nullptr;
  // Becomes null by itself when the widget is destroyed, after which changes to the Log are
  // ignored.
  QPointer<TextEditor> editor;
  // Set while a change of the Log is being written into the editor. The editor's textChanged
  // handler sees it and does not copy the same text back into the Log.
  bool applying = false;
  void LogChanged(LogChange change, std::string_view text) override {
    if (editor.isNull()) return;
    applying = true;
    switch (change) {
      case LogChange::Appended:
        editor->AppendSystemText(text);
        break;
      case LogChange::Cleared:
        editor->clear();
        break;
      case LogChange::Replaced:
        editor->SetSystemText(text);
        break;
    }
    applying = false;
  }
};

FrameWindow::FrameWindow(Options options) : options_(std::move(options)), profile_(options_.settings_path) {
  setObjectName(QStringLiteral("frame"));
  setWindowTitle(QString::fromLatin1(kApplicationName));
  // The settings come first: the editor font is taken from them, and the views made further down
  // already use it.
  profile_.Load();
  settings_ = ReadSettings(profile_);
  editor_font_ = FontFromDescription(settings_.edit_font);

  area_ = new QMdiArea(this);
  area_->setObjectName(QStringLiteral("mdiArea"));
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setBackground(QColor(0x80, 0x80, 0x80));
  // The captions of inactive tools stay readable.
  QPalette palette = area_->palette();
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::HighlightedText, QPalette::ButtonText}) {
    palette.setColor(QPalette::Inactive, role, QColor(0x30, 0x30, 0x30));
  }
  area_->setPalette(palette);
  setCentralWidget(area_);
  host_ = std::make_unique<QtHost>(*area_, this);
  host_->windows().set_close_request([this](WindowHandle window) {
    for (ToolRecord* tool : session_->tools().Tools()) {
      if (tool->window == window) {
        // After the click on the window's close button has been handled: closing destroys that window.
        QTimer::singleShot(0, this, [this, id = tool->id] { CloseTool(id); });
        return;
      }
    }
  });

  session_ = std::make_unique<Session>(*host_, nullptr, nullptr);
  views_ = std::make_unique<DesktopViews>(this);
  views_->Attach(*session_);
  {
    const std::size_t slash = options_.settings_path.find_last_of('/');
    // The user profile sits beside the settings file: for "/home/u/app.ini" the folder is
    // "/home/u/". A path without a slash gives an empty folder, and so a name relative to the
    // current directory.
    const std::string folder = slash == std::string::npos ? std::string() : options_.settings_path.substr(0, slash + 1);
    printing_ = std::make_unique<FramePrinting>(this, *session_, folder + kUserProfileFileName,
                                                [this] { UpdateCommandStates(); });
  }
  session_->tool_printing().set_window_text([this](const ToolRecord& window) {
    TextEditor* editor = EditorOf(window.id);
    return editor != nullptr ? editor->SystemText() : std::string();
  });
  session_->report().set_application_title(kApplicationName);
  // The search paths start from the program's own folder, as it is written (never lower-cased or cut short).
  const std::string home = Utf8ToCp1252(QCoreApplication::applicationDirPath().toStdString()) + "/";
  session_->procedures().set_home_directory(home);
  session_->interpreter().system().ResetToDefaults(home);
  session_->report().set_outcome_display(this);
  session_->report().set_debugger_shown([this] { return debugger_ != nullptr && debugger_->isVisible(); });
  session_->report().set_record_observer([this](const ErrorRecord& record) {
    StoredRecord stored;
    stored.record = record;
    // The Error Log's length at this moment is kept with the record, so that a position in the Log
    // can later be traced back to it by RecordAtErrorLogPosition.
    if (ToolRecord* error_log = PredefinedLog(Logs::kErrorLogNumber)) stored.error_log_offset = Logs::TextOf(*error_log).size();
    // A record from the text being run belongs to the window that started the run. Other records
    // keep no window here, and AfterRun looks for one that shows their source.
    if (record.source == run_source_name_) stored.window = run_window_;
    records_.push_back(std::move(stored));
  });
  session_->report().set_fatal_exit([] {
    // _Exit runs no destructors and flushes nothing, so the C streams are flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(70);
  });
  session_->set_run_state_observer(this);
  chooser_ = std::make_unique<DialogFileChooser>(host_->file_dialogs(), this);
  models_ = std::make_unique<EnvironmentModels>(*session_, *chooser_, host_->message_boxes());
  models_->debugger().set_run_state_hook([this](RunState state) { RunStateChanged(state); });
  models_->windows().set_observer(this);
  // The program file scramble's key: the setting, or the built-in one (so encrypted files stay readable).
  if (std::optional<std::string> key = profile_.Find(kApplicationName, kScrambleKeySetting)) {
    // A setting that cannot be parsed changes nothing. A good one goes to both the windows and the
    // session, as both handle program files and must agree on the key.
    if (std::optional<std::uint8_t> value = ParseScrambleKey(*key)) {
      models_->windows().set_scramble_key(*value);
      session_->set_program_file_key(*value);
    }
  }
  // From here on new tools are reported. Those that exist already are given their views by the
  // explicit BindView calls below; a tool that has its view is passed over, so repeated calls do
  // no harm.
  session_->tools().AddObserver(this);
  for (ToolKind kind : {ToolKind::Sheet, ToolKind::Board, ToolKind::Chart}) {
    SetViewFactory(kind, [this](ToolRecord& tool) { return views_->MakeView(*session_, tool); });
  }
  for (ToolRecord* tool : session_->tools().Tools()) BindView(*tool);

  BuildMenus();
  BuildDebuggerStrip();
  caret_label_ = new QLabel();
  caret_label_->setObjectName(QStringLiteral("caretPosition"));
  caret_label_->setMinimumWidth(140);
  statusBar()->addPermanentWidget(caret_label_);
  connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    session_->tools().RefreshFrames();
    UpdateCommandStates();
    UpdateStatusBar();
  });
  // The clipboard is asked only when it changes: reading it can mean a round trip to the program that owns it.
  auto clipboard_changed = [this] {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard_has_text_ = clipboard != nullptr && !clipboard->text().isEmpty();
    UpdateCommandStates();
  };
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, clipboard_changed);
  // The signal only tells of later changes, so the clipboard's present content is read once here.
  clipboard_changed();
  // Installed on the application, the filter sees the events of dialogs and menus too, which the
  // break key and F1 handling rely on.
  qApp->installEventFilter(this);
  // Ending the desktop session asks the same questions as closing the frame.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    // Questions may only be asked when the session manager allows it. If the user then cancels one
    // of them, the end of the desktop session is called off.
    if (manager.allowsInteraction() && !QueryClose(true)) manager.cancel();
  });

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &FrameWindow::OnTimer);
  timer_->start(1000);
  resize(1024, 720);
  UpdateCommandStates();
}

// Takes the connections apart before the objects they lead to. The event filter and the signals go
// first, so that widgets being destroyed cannot call into a half-gone frame; the observers are
// cleared next, while the session still exists; the session goes before the host, because it was
// built on a reference to it.
FrameWindow::~FrameWindow() {
  qApp->removeEventFilter(this);
  // The windows go with the session; nothing may come back here meanwhile.
  disconnect(area_, nullptr, this, nullptr);
  disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
  for (auto& [id, editor] : editors_) {
    if (!editor.isNull()) editor->disconnect(this);
  }
  // A frame destroyed without having been closed still stops its timer and saves its settings
  // here.
  if (!shutting_down_) ShutDown();
  session_->tools().RemoveObserver(this);
  for (auto& [id, binding] : log_bindings_) {
    // The Log states live on until the session goes, so their observer pointers are cleared before
    // the bindings they point to are deleted.
    if (ToolRecord* tool = session_->tools().Get(id); tool != nullptr && binding->state != nullptr) {
      binding->state->observer = nullptr;
    }
  }
  log_bindings_.clear();
  models_->windows().set_observer(nullptr);
  // With both maps empty, ToolDestroyed finds no document for the tools that are destroyed with
  // the session.
  documents_.clear();
  program_tools_.clear();
  session_->set_run_state_observer(nullptr);
  session_->report().set_outcome_display(nullptr);
  session_->report().set_record_observer(nullptr);
  printing_.reset();  // it leaves the session
  session_.reset();
  host_.reset();
}

// ---- menus and commands ----

void FrameWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  std::map<Menu, QMenu*> menus;
  for (Menu menu : {Menu::File, Menu::Edit, Menu::Run, Menu::Window, Menu::Help}) {
    // The titles are string views, so their size is passed along instead of counting on a closing
    // zero.
    menus[menu] = bar->addMenu(QString::fromUtf8(MenuTitle(menu).data(), static_cast<int>(MenuTitle(menu).size())));
  }
  run_menu_ = menus[Menu::Run];
  window_menu_ = menus[Menu::Window];
  for (const CommandEntry& entry : CommandTable()) {
    auto* action = new QAction(this);
    const int number = entry.number;
    action->setText(QString::fromUtf8(entry.text.data(), static_cast<int>(entry.text.size())));
    QList<QKeySequence> keys;
    for (std::string_view key : entry.keys) {
      if (!key.empty()) keys.append(QKeySequence(QString::fromUtf8(key.data(), static_cast<int>(key.size()))));
    }
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // The number is also kept as the action's data: F1 on a highlighted menu item reads it there
    // and uses it as the help topic.
    action->setData(number);
    connect(action, &QAction::triggered, this, [this, number] { Command(number); });
    actions_[number] = action;
    if (number == kFullStop || number == kShowDirectories || number == kLogDde) action->setCheckable(true);
    addAction(action);  // the shortcut works whether or not its item is on a menu
    // These commands still have an action, and so their shortcuts and an enabled state; they only
    // get no item on a menu.
    if (entry.menu == Menu::None || entry.menu == Menu::Debug) continue;
    if (entry.separator_before) menus[entry.menu]->addSeparator();
    menus[entry.menu]->addAction(action);
  }
  // Stop's menu item takes Go's place while a program runs.
  connect(window_menu_, &QMenu::aboutToShow, this, &FrameWindow::RebuildWindowMenu);
  // States are refreshed once more whenever a menu opens, in case something changed without a
  // signal that leads here.
  for (auto& [menu, popup] : menus) connect(popup, &QMenu::aboutToShow, this, &FrameWindow::UpdateCommandStates);
}

void FrameWindow::BuildDebuggerStrip() {
  debugger_ = new QToolBar(QStringLiteral("Debugger"), this);
  debugger_->setObjectName(QStringLiteral("debuggerStrip"));
  debugger_->setMovable(false);
  debugger_->setFloatable(false);
  debugger_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The strip's buttons send their numbers through the same Command as the menus, so the checks
  // made there hold for both.
  strip_ = new DebuggerStrip(models_->debugger(), [this](int number) { Command(number); }, debugger_);
  debugger_->addWidget(strip_);
  auto* breakpoint = new QAction(QStringLiteral("Toggle Breakpoint"), this);
  // F9 is connected straight to ToggleBreakpoint; it has no command number and no entry in
  // actions_.
  breakpoint->setShortcut(QKeySequence(Qt::Key_F9));
  breakpoint->setShortcutContext(Qt::WindowShortcut);
  connect(breakpoint, &QAction::triggered, this, [this] { ToggleBreakpoint(); });
  addAction(breakpoint);
  addToolBar(Qt::TopToolBarArea, debugger_);
  debugger_->setVisible(settings_.show_debugger);
}

// Looks the number up with find, as actions_[number] would add a null action for an unknown one
// and later loops over the map would follow it.
QAction* FrameWindow::ActionFor(int number) const {
  auto it = actions_.find(number);
  return it == actions_.end() ? nullptr : it->second;
}

// Editors ask this for their key events, to tell the frame's shortcuts from typing. A shortcut
// counts whether or not its command is enabled at the moment.
bool FrameWindow::IsFrameKey(const QKeyEvent& event) const {
  const QKeySequence pressed(event.keyCombination());
  for (const auto& [number, action] : actions_) {
    for (const QKeySequence& key : action->shortcuts()) {
      if (key.matches(pressed) == QKeySequence::ExactMatch) return true;
    }
  }
  return false;
}

// Takes a fresh snapshot of all that decides whether a command is enabled. It only reads, so it
// can be called at any time once the session exists, and both the menu states and the checks made
// just before a command runs are based on it.
CommandSituation FrameWindow::Situation() const {
  CommandSituation s;
  s.running = running_;
  s.suspended = session_->interpreter().suspended();
  s.replace_all = replace_all_;
  s.printing = printing_ != nullptr && printing_->printing();
  s.printer_configured = printing_ != nullptr && printing_->configured();
  ToolRecord* tool = ActiveTool();
  if (tool != nullptr) {
    s.active_printable = tool->kind == ToolKind::Program || tool->kind == ToolKind::Log ||
                         tool->kind == ToolKind::Sheet || tool->kind == ToolKind::Board ||
                         tool->kind == ToolKind::Chart;
    s.active = tool->kind == ToolKind::Program ? ActiveKind::ProgramWindow
               : tool->kind == ToolKind::Log   ? ActiveKind::Log
                                               : ActiveKind::OtherTool;
    // A program window can be closed whatever its style says; another tool needs the close style.
    s.active_closable = (tool->style_word & style::kClose) != 0 || tool->kind == ToolKind::Program;
  }
  if (const QLineEdit* cell = ActiveCellEditor()) {
    // At most one of the two blocks applies: a cell editor belongs to an active Sheet, while text
    // editors are made for program windows and Logs.
    s.cell_editor = true;
    s.has_selection = cell->hasSelectedText();
    s.can_undo = cell->isUndoAvailable();
    s.text_empty = cell->text().isEmpty();
  }
  if (TextEditor* editor = ActiveEditor()) {
    const QTextCursor cursor = editor->textCursor();
    s.has_selection = cursor.hasSelection();
    s.can_undo = editor->document()->isUndoAvailable();
    s.text_empty = editor->document()->isEmpty();
    s.modified = editor->document()->isModified();
    // True when what Instant would run is nothing but blanks, tabs and line ends.
    s.instant_range_empty = editor->InstantText().find_first_not_of(" \t\r\n") == std::string::npos;
  }
  // Uses the remembered answer, because this runs at every caret movement and reading the
  // clipboard may be slow.
  s.clipboard_has_text = clipboard_has_text_;
  s.find_text_empty = find_settings_.find_text.empty();
  return s;
}

// Brings the menus, check marks and the strip in line with the present situation. It is called
// from many signals, some of which come while the constructor is still at work, hence the tests
// for parts that are not there yet.
void FrameWindow::UpdateCommandStates() {
  if (models_ != nullptr && strip_ != nullptr) {
    const ToolRecord* active = ActiveTool();
    models_->debugger().set_log_active(active != nullptr &&
                                       (active->kind == ToolKind::Program || active->kind == ToolKind::Log));
    strip_->Refresh();
  }
  // Without actions the lines below must not run: actions_[kFullStop] would add a null entry and
  // then call through it.
  if (session_ == nullptr || actions_.empty()) return;
  const CommandSituation situation = Situation();
  for (const auto& [number, action] : actions_) action->setEnabled(CommandEnabled(number, situation));
  actions_[kFullStop]->setChecked(full_stop_);
  actions_[kShowDirectories]->setChecked(models_ != nullptr && models_->windows().show_directories());
  actions_[kLogDde]->setChecked(log_dde_);
  const bool shown = debugger_ != nullptr && debugger_->isVisible();
  const std::string_view debugger_text = shown ? kHideDebuggerText : kShowDebuggerText;
  actions_[kDebugger]->setText(QString::fromUtf8(debugger_text.data(), static_cast<int>(debugger_text.size())));
  if (debugger_ != nullptr) {
    for (QAction* button : debugger_->actions()) {
      if (button->data().isValid()) button->setEnabled(CommandEnabled(button->data().toInt(), situation));
    }
  }
}

// The one entry for commands by number. True means that the command was taken, which for some
// includes having nothing to do. Running is tested again here although the menu items are disabled
// then, because the strip and the event filter also call this directly.
bool FrameWindow::Command(int number) {
  RemoveBanner();
  // Shift changes what some commands do: Stop also turns on full stop, Copy Window takes the
  // window's frame as well, and About shows its box without the animation.
  const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
  ToolRecord* tool = ActiveTool();
  TextEditor* editor = ActiveEditor();
  switch (number) {
    case kNew:
      if (running_) return false;
      return NewProgramWindow() != nullptr;
    case kOpen:
      if (running_) return false;
      models_->windows().Open();
      UpdateCommandStates();
      return true;
    case kClose:
    case kSystemClose:
      if (running_ || tool == nullptr) return false;
      CloseTool(tool->id);
      return true;
    case kExecute:
      if (running_) return false;
      ExecuteCommand();
      return true;
    case kPrint:
      if (running_ || replace_all_ || printing_->printing() || !printing_->configured() || tool == nullptr ||
          !CommandEnabled(kPrint, Situation())) {
        return false;
      }
      printing_->Print(*tool);
      return true;
    case kPrinterSetup:
      if (running_ || replace_all_ || printing_->printing()) return false;
      printing_->Setup();
      return true;
    case kExit:
      if (running_) return false;
      close();
      return true;
    case kStop:
      session_->RequestStop();
      // During a Replace All, Stop does not end it; the loop sees the flag and goes on with a
      // question before each replacement.
      if (replace_all_) replace_stop_ = true;
      if (shift) full_stop_ = true;
      return true;
    case kFullStop:
      full_stop_ = !full_stop_;
      UpdateCommandStates();
      return true;
    case kResetProgram:
      if (running_ || !session_->interpreter().suspended()) return false;
      return DebuggerCommand(number);
    case kClearEverything:
      // While running: abandoned without an error, and everything cleared once the run has ended.
      if (running_) {
        session_->RequestStop();
        session_->report().set_error_pending(2);
        // AfterRun sees this flag once the run has returned and does the clearing then. Clearing
        // here would take the interpreter's state away from under the running program.
        clear_after_run_ = true;
      } else {
        ClearEverything();
      }
      return true;
    case kCopyWindow:
      if (tool == nullptr || running_) return false;
      CopyWindow(shift);
      return true;
    case kTile:
    case kCascade:
      ArrangeTools(number == kTile);
      return true;
    case kArrangeIcons:
      // Minimized tools line up along the bottom of the area by themselves.
      return true;
    case kShowDirectories:
      models_->windows().set_show_directories(!models_->windows().show_directories());
      UpdateCommandStates();
      return true;
    case kDebugger:
      ToggleDebugger();
      return true;
    case kShowPrintLog:
    case kShowErrorLog:
      ShowLogDestination(number == kShowErrorLog);
      return true;
    case kMoreWindows: {
      std::vector<ToolRecord*> listed;
      std::vector<QString> titles;
      int active = -1;
      for (ToolRecord* other : session_->tools().Tools()) {
        if (!other->top_level() || !host_->windows().IsVisible(other->window)) continue;
        listed.push_back(other);
      }
      // Sorted by title without regard to case. `titles` is then filled in the same order, so that
      // the chosen index also fits `listed`.
      std::sort(listed.begin(), listed.end(), [this](ToolRecord* a, ToolRecord* b) {
        return QString::fromStdString(host_->windows().Title(a->window))
                   .compare(QString::fromStdString(host_->windows().Title(b->window)), Qt::CaseInsensitive) < 0;
      });
      for (ToolRecord* other : listed) {
        if (other == tool) active = static_cast<int>(titles.size());
        titles.push_back(ToQString(host_->windows().Title(other->window)));
      }
      const int chosen = AskSelectWindow(titles, active, this);
      if (chosen >= 0) host_->windows().Show(listed[static_cast<std::size_t>(chosen)]->window, true);
      return true;
    }
    case kAbout:
      ShowAboutBox(this, shift);
      return true;
    case kHelpIndex:
    case kHelpKeyboard:
    case kHelpLanguage:
    case kHelpCommands:
    case kHelpProcedures:
    case kHelpUsing:
      ShowHelp(number);
      return true;
    case kContextHelp:
      ContextHelp();
      return true;
    case kLogDde:
      log_dde_ = !log_dde_;
      UpdateCommandStates();
      return true;
    case kSystemRestore:
      if (tool != nullptr) host_->windows().Restore(tool->window);
      return tool != nullptr;
    case kSystemMinimize:
      // A tool without the style for minimizing is left as it is, yet the command counts as taken.
      // Maximizing needs the size style in the same way.
      if (tool != nullptr && (tool->style_word & style::kMinimize)) host_->windows().Minimize(tool->window);
      return tool != nullptr;
    case kSystemMaximize:
      if (tool != nullptr && (tool->style_word & style::kSize)) host_->windows().Maximize(tool->window);
      return tool != nullptr;
    case kSystemNextWindow:
      area_->activateNextSubWindow();
      return true;
    case kGo:
      if (running_) return false;
      // With a suspended program, Go resumes it whichever window is active. Otherwise it starts
      // the text of the active program window or Log, and needs one.
      if (session_->interpreter().suspended()) return DebuggerCommand(number);
      if (tool == nullptr || editor == nullptr) return false;
      return TextWindowCommand(*tool, *editor, number);
    default:
      break;
  }
  if (number >= kFirstWindow && number <= kLastWindow) {
    // The number is a place in the sorted list of visible windows, which is built anew here. It
    // must be filtered and sorted just as in RebuildWindowMenu, or an item would bring up a
    // different window from the one it names. A place past the end does nothing.
    const int index = number - kFirstWindow;
    std::vector<ToolRecord*> listed;
    for (ToolRecord* other : session_->tools().Tools()) {
      if (other->top_level() && host_->windows().IsVisible(other->window)) listed.push_back(other);
    }
    std::sort(listed.begin(), listed.end(), [this](ToolRecord* a, ToolRecord* b) {
      return QString::fromStdString(host_->windows().Title(a->window))
                 .compare(QString::fromStdString(host_->windows().Title(b->window)), Qt::CaseInsensitive) < 0;
    });
    if (index < static_cast<int>(listed.size())) host_->windows().Show(listed[static_cast<std::size_t>(index)]->window, true);
    return true;
  }
  if (!running_ && (number == kStep || number == kTraceIn || number == kTraceOut || number == kSkip ||
                    number == kCallTree || number == kShowVariables || number == kBatchTest ||
                    (number == kGo && session_->interpreter().suspended()))) {
    return DebuggerCommand(number);
  }
  // The rest belongs to the active program window or Log, or the active Sheet's cell editor.
  if (tool != nullptr && editor != nullptr) return TextWindowCommand(*tool, *editor, number);
  if (QLineEdit* cell = ActiveCellEditor()) return CellEditorCommand(*cell, number);
  if (number == kStep || number == kTraceIn || number == kSkip || number == kTraceOut || number == kCallTree ||
      number == kShowVariables || number == kShowScheduler || number == kBatchTest) {
    session_->host().message_boxes().Beep();
  }
  return false;
}

bool FrameWindow::TextWindowCommand(ToolRecord& tool, TextEditor& editor, int number) {
  const CommandSituation situation = Situation();
  // Checked again at this point, since not every path into Command goes through an enabled action.
  if (!CommandEnabled(number, situation)) return false;
  const bool is_log = tool.kind == ToolKind::Log;
  switch (number) {
    case kSave:
    case kSaveAs:
    case kSaveEncrypted:
      if (is_log) return false;
      // Save As and the encrypted save both ask for a name; plain Save does not insist on one.
      return SaveProgramWindow(tool, number != kSave, number == kSaveEncrypted);
    case kClearAll:
      editor.selectAll();
      // Removing the text through a cursor keeps it undoable, which clear() on the editor would
      // not.
      editor.textCursor().removeSelectedText();
      if (is_log) {
        if (auto* state = dynamic_cast<LogState*>(tool.state.get())) state->text.clear();
      }
      return true;
    case kFind:
    case kFindAgain:
      FindCommand(editor, number == kFindAgain);
      return true;
    case kReplace:
      ReplaceCommand(editor);
      return true;
    case kWhere:
      WhereCommand(editor);
      return true;
    case kGo:
      if (is_log) {
        // A Log's Go runs its whole text as an instant command, whereas Instant below takes only
        // the part that InstantText picks.
        RunInstant(tool, editor.SystemText());
      } else {
        RunWindow(tool, editor);
      }
      return true;
    case kStep:
    case kTraceIn:
      // While no program runs, Command has already sent these to the debugger, so they only arrive
      // here during a run.
      session_->host().message_boxes().Beep();
      return false;
    case kInstant:
      RunInstant(tool, editor.InstantText());
      return true;
    case kCut:
      editor.cut();
      return true;
    case kCopy:
      editor.copy();
      return true;
    case kPaste:
      editor.paste();
      return true;
    case kUndo:
      editor.undo();
      return true;
    case kDeleteBefore: {
      QTextCursor cursor = editor.textCursor();
      cursor.deletePreviousChar();  // a line break (CR LF in the system's text) goes as one
      editor.setTextCursor(cursor);
      return true;
    }
    case kClearSelection:
    case kDelete: {
      QTextCursor cursor = editor.textCursor();
      // Deletes the selection when there is one, and otherwise the character after the caret.
      cursor.deleteChar();
      editor.setTextCursor(cursor);
      return true;
    }
    default:
      return false;
  }
}

// Null unless the active tool is a Sheet whose content is a SheetWidget with a cell being edited,
// so callers can use the result as the test for cell editing.
QLineEdit* FrameWindow::ActiveCellEditor() const {
  ToolRecord* tool = ActiveTool();
  if (tool == nullptr || tool->kind != ToolKind::Sheet) return nullptr;
  auto* sheet = qobject_cast<SheetWidget*>(host_->windows().Content(tool->window));
  return sheet != nullptr ? sheet->editor() : nullptr;
}

bool FrameWindow::CellEditorCommand(QLineEdit& cell, int number) {
  // The line's own edits, so that the Sheet hears of every change as of typing.
  if (!CommandEnabled(number, Situation())) return false;
  switch (number) {
    case kCut:
      cell.cut();
      break;
    case kCopy:
      cell.copy();
      break;
    case kPaste:
      cell.paste();
      break;
    case kUndo:
      cell.undo();
      break;
    case kDeleteBefore:
      cell.backspace();
      break;
    case kClearSelection:
    case kDelete:
      cell.del();
      break;
    case kClearAll:
      cell.selectAll();
      // Goes through del() on a full selection, so that the change counts as an edit of the line
      // like the others here.
      cell.del();
      break;
    default:
      return false;
  }
  UpdateCommandStates();
  return true;
}

// ---- tools and their views ----

void FrameWindow::ToolCreated(ToolRecord& tool) { BindView(tool); }
// A tool's state can be attached after the tool was made. BindView therefore gets another try at
// each change, and returns at once for a tool that has its view.
void FrameWindow::ToolChanged(ToolRecord& tool) { BindView(tool); }

// Removes what the frame keeps under the tool's id, whichever way the tool went. Missing an entry
// here would leave pointers to a dead Log state or a document without a window.
void FrameWindow::ToolDestroyed(ToolRecord& tool) {
  if (auto it = log_bindings_.find(tool.id); it != log_bindings_.end()) {
    // The state may outlive this call, so it must forget the binding before the binding is
    // deleted.
    if (it->second->state != nullptr) it->second->state->observer = nullptr;
    log_bindings_.erase(it);
  }
  editors_.erase(tool.id);
  viewed_.erase(tool.id);
  if (auto it = documents_.find(tool.id); it != documents_.end()) {
    // A program window that went another way (cleared with everything): its document goes with it.
    const ProgramWindowId document = it->second;
    // Both maps are cleared before the model is told. Its kDestroyed notice then finds no tool for
    // the document, and the tool is not destroyed a second time.
    documents_.erase(it);
    program_tools_.erase(document);
    if (models_ != nullptr) models_->windows().Destroy(document);
  }
  if (tool.id == run_window_) run_window_ = 0;
  for (StoredRecord& record : records_) {
    // The record itself stays. With no window of its own, GoToRecord can still find another window
    // that shows the same source.
    if (record.window == tool.id) record.window = 0;
  }
  // Put off until control is back in the event loop, when the tool is no longer halfway through
  // being destroyed.
  QTimer::singleShot(0, this, [this] { UpdateCommandStates(); });
}

// Tools that were made before their factory was known get their views here.
void FrameWindow::SetViewFactory(ToolKind kind, ViewFactory factory) {
  view_factories_[kind] = std::move(factory);
  for (ToolRecord* tool : session_->tools().Tools()) BindView(*tool);
}

void FrameWindow::BindView(ToolRecord& tool) {
  // The first test waits for a window, the other two make sure that a tool gets only one view,
  // however often this is called.
  if (tool.window == kNoWindow || editors_.count(tool.id) != 0 || viewed_.count(tool.id) != 0) return;
  if (auto factory = view_factories_.find(tool.kind); factory != view_factories_.end()) {
    // Another kind's view: made once its state is there.
    if (tool.state == nullptr || host_->windows().SubWindow(tool.window) == nullptr) return;
    // When the factory gives no widget the tool is not marked as viewed, and the next change tries
    // again.
    if (QWidget* view = factory->second(tool)) {
      host_->windows().SetContent(tool.window, view);
      viewed_.insert(tool.id);
      if (auto* sheet = qobject_cast<SheetWidget*>(view)) {
        connect(sheet, &SheetWidget::cellEditorChanged, this, &FrameWindow::UpdateCommandStates);
      }
    }
    return;
  }
  if (tool.kind == ToolKind::Log) {
    auto* state = dynamic_cast<LogState*>(tool.state.get());
    if (state == nullptr) return;
    TextEditor* editor = MakeEditor(tool);
    auto binding = std::make_unique<LogBinding>();
    binding->state = state;
    binding->editor = editor;
    // The text is put in before the textChanged handler below is connected, so filling the editor
    // is not taken for the user's typing.
    editor->SetSystemText(state->text);
    state->observer = binding.get();
    LogBinding* raw = binding.get();
    connect(editor, &QPlainTextEdit::textChanged, this, [this, raw, id = tool.id] {
      if (raw->applying || raw->editor.isNull()) return;
      if (log_bindings_.count(id) == 0) return;
      raw->state->text = raw->editor->SystemText();  // the user's own typing into the Log
    });
    // The event filter knows the Error Log by this property when it looks at a double click.
    if (tool.number == Logs::kErrorLogNumber) editor->setProperty("errorLog", true);
    log_bindings_[tool.id] = std::move(binding);
  } else if (tool.kind == ToolKind::Program) {
    if (dynamic_cast<ProgramWindowState*>(tool.state.get()) == nullptr) return;
    TextEditor* editor = MakeEditor(tool);
    editor->set_colouring(true);
    // The modified flag can change apart from the text handler, for instance when the document is
    // marked as unmodified after a save, so both signals lead to SyncDocument.
    connect(editor->document(), &QTextDocument::modificationChanged, this, [this, id = tool.id] {
      SyncDocument(id);
      UpdateCommandStates();
    });
    connect(editor, &QPlainTextEdit::textChanged, this, [this, id = tool.id] { SyncDocument(id); });
  }
}

TextEditor* FrameWindow::MakeEditor(ToolRecord& tool) {
  auto* editor = new TextEditor([this](const QKeyEvent& event) { return IsFrameKey(event); });
  editor->setObjectName(tool.kind == ToolKind::Log ? QStringLiteral("log%1").arg(tool.number)
                                                   : QStringLiteral("programEditor"));
  editor->setFont(editor_font_);
  // A tab is as wide as eight spaces of the editor font: with a space of 7 units, a stop comes
  // every 56.
  editor->setTabStopDistance(QFontMetricsF(editor_font_).horizontalAdvance(QLatin1Char(' ')) * 8);
  host_->windows().SetContent(tool.window, editor);
  // From here on BindView takes the tool as having its view, and EditorOf can find the editor.
  editors_[tool.id] = editor;
  if (tool.kind == ToolKind::Program) {
    const ToolId id = tool.id;
    editor->ShowDebuggerMargin([this, id, editor](int line) {
      // Looked up by id at every click in the margin, as the tool record may no longer exist.
      ToolRecord* program = session_->tools().Get(id);
      if (program == nullptr) return;
      models_->windows().ToggleBreakpoint(DocumentFor(*program, *editor), line);
      ShowDebuggerMarks();
    });
  }
  // These signals cover what the Edit menu depends on: the selection, undo, whether there is text
  // at all, and the caret, which also feeds the status bar.
  connect(editor, &QPlainTextEdit::selectionChanged, this, [this] { UpdateCommandStates(); });
  connect(editor, &QPlainTextEdit::undoAvailable, this, [this] { UpdateCommandStates(); });
  connect(editor, &QPlainTextEdit::textChanged, this, [this] { UpdateCommandStates(); });
  connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    UpdateStatusBar();
    UpdateCommandStates();
  });
  return editor;
}

// Null when no window is active, and also when the active window belongs to no tool. Callers must
// test for both by testing the result.
ToolRecord* FrameWindow::ActiveTool() const {
  const WindowHandle active = host_->windows().ActiveWindow();
  if (active == kNoWindow) return nullptr;
  for (ToolRecord* tool : session_->tools().Tools()) {
    if (tool->window == active) return tool;
  }
  return nullptr;
}

// Null for tools without a text editor, and for an editor whose widget has already been destroyed,
// as the map holds guarded pointers.
TextEditor* FrameWindow::EditorOf(ToolId id) const {
  auto it = editors_.find(id);
  return it == editors_.end() ? nullptr : it->second.data();
}

TextEditor* FrameWindow::ActiveEditor() const {
  ToolRecord* tool = ActiveTool();
  return tool != nullptr ? EditorOf(tool->id) : nullptr;
}

ToolRecord* FrameWindow::PredefinedLog(int number) const {
  return session_->tools().Find(ToolKind::Log, static_cast<std::int16_t>(number), 0);
}

std::string FrameWindow::SourceNameFor(const ToolRecord& window) const {
  // A window tied to a file runs as that file; another one under its title.
  auto it = documents_.find(window.id);
  const ProgramWindow* document = it == documents_.end() ? nullptr : models_->windows().Find(it->second);
  if (document == nullptr) return "untitled";
  // This name must stay the same between the start of a run and its error records, since records
  // are matched to windows by comparing it.
  return document->path.empty() ? document->title : PathText(document->path);
}

bool FrameWindow::ShowsSource(const ToolRecord& window, std::string_view location_name) const {
  // Its own text ("W!" and its name), or the file it is tied to run from disk.
  if (window.kind != ToolKind::Program) return false;
  const std::string name = SourceNameFor(window);
  // Both "W!/home/u/a.tsn" and "/home/u/a.tsn" match a window tied to that path: the first names
  // the window's text, the second the file on disk.
  if (location_name.starts_with("W!")) location_name.remove_prefix(2);
  return location_name == name;
}

// Null for a document that has no window, either because none could be made or because it is
// already on its way out.
ToolRecord* FrameWindow::ToolOf(ProgramWindowId document) const {
  auto it = program_tools_.find(document);
  return it == program_tools_.end() ? nullptr : session_->tools().Get(it->second);
}

void FrameWindow::MakeProgramTool(ProgramWindowId document) {
  // The model must exist when this is called; it is made before kCreated is sent.
  const ProgramWindow* model = models_->windows().Find(document);
  ToolRecord* window =
      session_->tools().Create(ToolKind::Program, 0, 0, PathText(model->title), style::kDefaultTool);
  if (window == nullptr) {
    session_->report().AlertBox(msg::NotEnoughMemoryCreateNewProgram);
    return;
  }
  window->kind_word_b = 16;
  // Both directions are entered before the state is attached, because the editor is only made once
  // the state is there, and its handlers look the document up from the first change on.
  documents_[window->id] = document;
  program_tools_[document] = window->id;
  session_->tools().AttachState(*window, std::make_unique<ProgramWindowState>());
  host_->windows().Show(window->window, true);
  session_->tools().RefreshFrames();
}

// Carries changes from the document model to the tool and its editor; SyncDocument goes the other
// way. A change for a document that has no tool is dropped, apart from kCreated, which makes one.
void FrameWindow::ProgramWindowChanged(ProgramWindowId document, Change change) {
  if (change == Change::kCreated) {
    MakeProgramTool(document);
    return;
  }
  ToolRecord* tool = ToolOf(document);
  if (tool == nullptr) return;
  if (change == Change::kDestroyed) {
    // The maps are cleared before the tool is destroyed. ToolDestroyed then finds no document and
    // does not ask the model to destroy it again.
    documents_.erase(tool->id);
    program_tools_.erase(document);
    session_->tools().Destroy(tool->id);
    UpdateCommandStates();
    return;
  }
  const ProgramWindow* model = models_->windows().Find(document);
  TextEditor* editor = EditorOf(tool->id);
  if (model == nullptr) return;
  auto* state = dynamic_cast<ProgramWindowState*>(tool->state.get());
  switch (change) {
    case Change::kTitle:
      host_->windows().SetTitle(tool->window, PathText(model->title));
      break;
    case Change::kText:
      if (state != nullptr) {
        state->path = model->path;
        state->cp1252 = model->encoding == TextEncoding::kCp1252;
      }
      if (editor != nullptr) {
        // Setting the text fires the editor's signals, and without this flag SyncDocument would
        // write a half-updated state back into the model.
        applying_document_ = true;
        // Equal text is not set again, which keeps the caret and the undo history. New text
        // empties the history, so that Undo cannot bring back what was there before it was loaded.
        if (editor->SystemText() != model->text) {
          editor->SetSystemText(model->text);
          editor->document()->clearUndoRedoStacks();
        }
        // Comes after the text, since setting the text can itself change the document's modified
        // flag.
        editor->document()->setModified(model->modified);
        applying_document_ = false;
      }
      UpdateCommandStates();
      break;
    case Change::kActivated:
      if (host_->windows().IsMinimized(tool->window)) host_->windows().Restore(tool->window);
      host_->windows().Show(tool->window, true);
      if (editor != nullptr) editor->setFocus();
      break;
    case Change::kCaret:
      if (editor != nullptr) {
        QTextCursor cursor(editor->document()->findBlockByNumber(model->caret_line - 1));
        editor->setTextCursor(cursor);
        editor->centerCursor();
      }
      break;
    case Change::kMarks:
      if (editor != nullptr) editor->SetDebuggerMarks(model->breakpoints, model->current_line);
      break;
    default:
      break;
  }
}

// Copies the editor's text and modified flag into the model. Commands that save, run or close call
// it first, so that they work on what the user sees.
void FrameWindow::SyncDocument(ToolId id) {
  auto it = documents_.find(id);
  TextEditor* editor = EditorOf(id);
  if (applying_document_ || it == documents_.end() || editor == nullptr) return;
  ProgramWindows& windows = models_->windows();
  const ProgramWindow* model = windows.Find(it->second);
  if (model == nullptr) return;
  std::string text = editor->SystemText();
  const bool modified = editor->document()->isModified();
  // With nothing changed the model is left alone, so no notice goes out. This also ends the
  // exchange when both signals of one edit arrive.
  if (text == model->text && modified == model->modified) return;
  applying_document_ = true;
  windows.SetText(it->second, std::move(text), modified);
  applying_document_ = false;
}

ToolRecord* FrameWindow::NewProgramWindow() {
  if (running_) return nullptr;
  // New() reports kCreated, and handling that makes the tool, which is why the tool can be looked
  // up right away. Null comes back when it could not be made, or during a run.
  ToolRecord* window = ToolOf(models_->windows().New());
  if (window == nullptr) return nullptr;
  if (TextEditor* editor = EditorOf(window->id)) editor->setFocus();
  UpdateCommandStates();
  return window;
}

bool FrameWindow::OpenProgramFile(const std::string& path) {
  // Asks "open a copy?" for a file a window shows already; Retry/Cancel while it cannot be read.
  const bool opened = models_->windows().OpenProgramFile(path) != kNoProgramWindow;
  // Refreshed whether or not a window was opened; false means that none was.
  UpdateCommandStates();
  return opened;
}

// An encrypted save goes through SaveAs even when `ask_name` is false. False is returned for a
// window without a document and for a save that did not happen.
bool FrameWindow::SaveProgramWindow(ToolRecord& window, bool ask_name, bool encrypt) {
  auto it = documents_.find(window.id);
  if (it == documents_.end()) return false;
  SyncDocument(window.id);
  const bool saved = ask_name || encrypt ? models_->windows().SaveAs(it->second, encrypt)
                                         : models_->windows().Save(it->second);
  UpdateCommandStates();
  return saved;
}

void FrameWindow::ExecuteCommand() {
  // The records and the run's names are dropped first, or errors of the new run would be taken for
  // those of the window that ran last.
  records_.clear();
  run_source_name_.clear();
  run_window_ = 0;
  // The file's name goes into the command with its quotes doubled: no file name can run as code. A suspended
  // program is reset first when the user says so.
  models_->windows().SyncSourceTexts();
  models_->windows().Execute();
  AfterRun();
}

// Each kind of tool goes its own way out, because some may refuse or only hide. So the tool may
// well still exist afterwards, and callers must not count on it being gone.
void FrameWindow::CloseTool(ToolId id) {
  if (running_) {
    session_->host().message_boxes().Beep();
    return;
  }
  ToolRecord* tool = session_->tools().Get(id);
  if (tool == nullptr) return;
  if (tool->kind == ToolKind::Program) {
    auto it = documents_.find(id);
    // A program window without a document has nothing to save, so it goes without a question.
    if (it == documents_.end()) {
      session_->tools().Destroy(id);
    } else {
      SyncDocument(id);
      models_->windows().Close(it->second);  // asks, and destroys the window through its document
    }
  } else if (tool->kind == ToolKind::Sheet) {
    // The current cell is written back first; a failed write-back keeps the sheet open.
    session_->sheets().UserClose(id);
  } else if (tool->predefined_log()) {
    // A predefined Log is only hidden and emptied.
    if (TextEditor* editor = EditorOf(id)) editor->clear();
    session_->tools().RequestClose(id);
  } else {
    session_->tool_commands().UserClose(id);
  }
  UpdateCommandStates();
}

void FrameWindow::ShowLogDestination(bool error_log) {
  const LogAddress address =
      error_log ? session_->logs().error_destination() : session_->logs().default_print_log();
  ToolRecord* log = session_->tools().Find(ToolKind::Log, address.number, address.form);
  // If the Log that output is sent to does not exist, the predefined one is shown in its place.
  if (log == nullptr) log = PredefinedLog(error_log ? Logs::kErrorLogNumber : Logs::kPrintLogNumber);
  if (log == nullptr) return;
  if (!log->top_level()) {
    // A Log inside a Form has no window of its own to bring up, so its Form is shown.
    if (ToolRecord* form = session_->tools().Find(ToolKind::Form, log->form_number, 0)) log = form;
  }
  if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier && log->predefined_log()) {
    // Shift clears the mark that the Log has been placed and then asks for the predefined Logs to
    // be laid out again.
    log->style_word &= static_cast<std::uint16_t>(~style::kPlaced);
    session_->tools().PlacePredefinedLogs();
  }
  if (host_->windows().IsMinimized(log->window)) host_->windows().Restore(log->window);
  host_->windows().Show(log->window, true);
}

// ---- running ----

void FrameWindow::RunWindow(ToolRecord& tool, TextEditor& editor) {
  // A program window's program runs under the debugger, which keeps it suspended where it stops.
  records_.clear();
  // The record observer compares each record's source with this name, and gives records that match
  // to run_window_. Both have to be set before the run starts.
  run_source_name_ = "W!" + SourceNameFor(tool);
  run_window_ = tool.id;
  editor.MarkErrorLine(0, 0);
  // Called for what it does and not for its result: it copies the editor's text into the model and
  // makes the document the active one, so that the debugger runs this window in its present state.
  DocumentFor(tool, editor);
  models_->debugger().Go();
  AfterRun();
}

// Besides finding the document it brings its text up to date and activates it. For a tool without
// a document it does neither and returns kNoProgramWindow.
ProgramWindowId FrameWindow::DocumentFor(ToolRecord& tool, TextEditor&) {
  auto it = documents_.find(tool.id);
  if (it == documents_.end()) return kNoProgramWindow;
  SyncDocument(tool.id);
  models_->windows().Activate(it->second);
  return it->second;
}

// Goes through all program windows and not just the active one, since the current line may have
// moved from one window to another and its old mark has to go.
void FrameWindow::ShowDebuggerMarks() {
  for (auto& [tool, document] : documents_) {
    const ProgramWindow* window = models_->windows().Find(document);
    TextEditor* editor = EditorOf(tool);
    if (window != nullptr && editor != nullptr) editor->SetDebuggerMarks(window->breakpoints, window->current_line);
  }
}

// Only program windows take breakpoints; in a Log or another tool the key does nothing.
void FrameWindow::ToggleBreakpoint() {
  ToolRecord* tool = ActiveTool();
  TextEditor* editor = ActiveEditor();
  if (tool == nullptr || editor == nullptr || tool->kind != ToolKind::Program) return;
  models_->windows().ToggleBreakpoint(DocumentFor(*tool, *editor), editor->CaretLine());
  ShowDebuggerMarks();
}

bool FrameWindow::DebuggerCommand(int number) {
  Debugger& debugger = models_->debugger();
  ToolRecord* tool = ActiveTool();
  TextEditor* editor = ActiveEditor();
  // The active program window's text and document are handed over first, because the debugger's
  // commands work on the active document.
  if (tool != nullptr && editor != nullptr && tool->kind == ToolKind::Program) DocumentFor(*tool, *editor);
  debugger.set_log_active(tool != nullptr && tool->kind == ToolKind::Log);
  // Only the records go. The run's source name and window are kept, so that errors of a resumed
  // program still lead to the window it was started from.
  records_.clear();
  switch (number) {
    case kGo: debugger.Go(); break;
    case kStep: debugger.Step(); break;
    case kTraceIn: debugger.TraceIn(); break;
    case kTraceOut:
      // A command that does not fit the present state returns false here, before AfterRun, so
      // marks and carets stay as they are.
      if (!debugger.ButtonEnabled(DebuggerButton::kTraceOut)) return false;
      debugger.TraceOut();
      break;
    case kSkip:
      if (!session_->interpreter().suspended()) return false;
      debugger.Skip();
      break;
    case kResetProgram: debugger.ResetProgram(); break;
    case kCallTree: {
      if (!session_->interpreter().suspended()) return false;
      CallTreeDialog dialog(debugger, this);
      dialog.exec();
      break;
    }
    case kShowVariables: {
      NamesDialog dialog(debugger, this);
      dialog.exec();
      break;
    }
    case kBatchTest: models_->batch().RunBatchFile(*chooser_); break;
    default: return false;
  }
  AfterRun();
  return true;
}

void FrameWindow::RunInstant(ToolRecord& tool, const std::string& text) {
  // Blank text is no command. It returns before the records are cleared, so double clicks in the
  // Error Log still work for the last run.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  records_.clear();
  run_source_name_ = "Instant Cmd";
  // An instant command is not tied to a program window, so its records get no window from the
  // observer.
  run_window_ = 0;
  session_->RunInstantText(text);
  AfterRun();
}

// Must not be called while a program runs; Command leaves it to AfterRun in that case.
void FrameWindow::ClearEverything() {
  session_->interpreter().ResetInterpreter();
  session_->procedures().ResetEnvironment(-1);
  UpdateCommandStates();
}

// Every path that has run something ends here. It refreshes the debugger's marks, does a clearing
// that was put off, shows the first error that has a place in a window, and closes the frame if
// the program asked for that.
void FrameWindow::AfterRun() {
  // A program stays suspended for the debugger's commands; its statement's line is shown in its window.
  ShowDebuggerMarks();
  if (strip_ != nullptr) strip_->Refresh();
  if (clear_after_run_) {
    // The flag is taken back before the clearing, so that it is done once for each request.
    clear_after_run_ = false;
    ClearEverything();
  }
  // The failing (or stopped) line is marked in the window that ran, or in the window of the file it was in, and
  // the caret put on it.
  for (StoredRecord& stored : records_) {
    // A record without a line has no place to show. The loop goes on to the next one.
    if (stored.record.line <= 0) continue;
    if (stored.window == 0) {
      for (ToolRecord* other : session_->tools().Tools()) {
        if (ShowsSource(*other, stored.record.source)) stored.window = other->id;
      }
    }
    if (stored.window == 0) continue;
    if (TextEditor* editor = EditorOf(stored.window)) {
      const QTextBlock block = editor->document()->findBlockByNumber(stored.record.line - 1);
      int column = stored.record.column < 0 ? 0 : stored.record.column;
      if (block.isValid() && !stored.record.statement.empty()) {
        // The record's column counts from the start of its statement, so the statement's place in
        // the line is added: in "x = 1: print y" the statement "print y" starts at 7, and column 6
        // becomes 13. If it is not found, the column is used as it is.
        const int at = block.text().indexOf(ToQString(stored.record.statement));
        if (at >= 0) column += at;
      }
      editor->MarkErrorLine(stored.record.line, column);
    }
    // Only the first record that has a window is marked, so the caret ends up at the earliest
    // error.
    break;
  }
  // Closing waits for the event loop, because the call that ran the program may not have returned
  // yet.
  if (session_->interpreter().exit_system_requested()) QTimer::singleShot(0, this, [this] { close(); });
  UpdateCommandStates();
}

// Gives the last record that began at or before the position, relying on records being stored in
// the order they came. With offsets 0, 120 and 300, position 150 belongs to the record at 120. A
// position before the first offset gives nothing.
std::optional<ErrorRecord> FrameWindow::RecordAtErrorLogPosition(std::size_t position) const {
  const StoredRecord* found = nullptr;
  for (const StoredRecord& stored : records_) {
    if (stored.error_log_offset <= position) found = &stored;
  }
  if (found == nullptr) return std::nullopt;
  return found->record;
}

bool FrameWindow::GoToRecord(const ErrorRecord& record) {
  for (const StoredRecord& stored : records_) {
    if (stored.record.line != record.line || stored.record.source != record.source) continue;
    ToolRecord* window = session_->tools().Get(stored.window);
    // The window has been closed, or the record never had one.
    if (window == nullptr) {
      // A record of a file that is open in a window goes there.
      for (ToolRecord* other : session_->tools().Tools()) {
        if (ShowsSource(*other, record.source)) window = other;
      }
    }
    // False tells the event filter to let the double click go on as an ordinary one.
    if (window == nullptr) return false;
    host_->windows().Show(window->window, true);
    if (TextEditor* editor = EditorOf(window->id)) {
      editor->MarkErrorLine(record.line, 0);
      editor->setFocus();
    }
    return true;
  }
  return false;
}

void FrameWindow::RunStateChanged(RunState state) {
  const bool running = state == RunState::kRunning;
  // The session's observer and the debugger's hook can both report the same state. Without this
  // test the second report would move the menu items again.
  if (running == running_) return;
  running_ = running;
  if (running) RemoveBanner();
  // Stop takes Go's place on the Run menu while a program runs.
  QAction* go = actions_[kGo];
  QAction* stop = actions_[kStop];
  if (running) {
    // The new item is put in before the old one is taken out, because the old one marks the place
    // on the menu.
    run_menu_->insertAction(go, stop);
    run_menu_->removeAction(go);
  } else {
    run_menu_->insertAction(stop, go);
    run_menu_->removeAction(stop);
  }
  if (debugger_status_ != nullptr) debugger_status_->setText(running ? QStringLiteral("Running...") : QStringLiteral("Ready."));
  statusBar()->showMessage(running ? QStringLiteral("Running... (Ctrl+C or Ctrl+Break stops)") : QString());
  for (auto& [id, editor] : editors_) {
    // The editors are read-only during a run, so the text stays the one that is being run and line
    // numbers in errors still fit it.
    if (!editor.isNull()) editor->setReadOnly(running);
  }
  UpdateCommandStates();
  // The first poll of a run shows the windows as they are now.
  if (running) host_->message_loop().PollNow();
}

void FrameWindow::ShowErrorBox(std::string_view error_text) {
  QString text = ToQString(error_text);
  // The session's text ends lines with CR LF, while the label needs plain LF.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ErrorBox box(QString::fromLatin1(kApplicationName), text, this);
  box.exec();
}

void FrameWindow::ShowErrorLog() {
  const LogAddress address = session_->logs().error_destination();
  ToolRecord* log = session_->tools().Find(ToolKind::Log, address.number, address.form);
  // Unlike ShowLogDestination this has no predefined Log to fall back on: if the destination does
  // not exist, nothing is shown.
  if (log == nullptr) return;
  if (!log->top_level()) {
    if (ToolRecord* form = session_->tools().Find(ToolKind::Form, log->form_number, 0)) log = form;
  }
  if (host_->windows().IsMinimized(log->window)) host_->windows().Restore(log->window);
  host_->windows().Show(log->window, true);
  // The caret goes to the end so that the newest text is in view. When a Form was shown in place
  // of the Log, it has no text editor and this is passed over.
  if (TextEditor* editor = EditorOf(log->id)) {
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    editor->ensureCursorVisible();
  }
}

void FrameWindow::ShowDebuggerNotRunning() {
  if (debugger_status_ != nullptr) debugger_status_->setText(QStringLiteral("Ready."));
}

// ---- find, replace, where ----

bool FrameWindow::FindAndSelect(TextEditor& editor, std::size_t from, std::size_t limit, bool beep) {
  const std::string text = editor.SystemText();
  // The settings keep the text as typed; its escapes are resolved anew for each search.
  const std::string pattern = UnescapeSearchText(find_settings_.find_text, kFindPatternLimit);
  std::optional<TextRange> match =
      FindInText(text, pattern, from, limit, find_settings_.case_sensitive, find_settings_.by_word);
  // Without a match the selection stays as it was.
  if (!match) {
    if (beep) session_->host().message_boxes().Beep();
    return false;
  }
  editor.SelectSystemRange(*match);
  editor.ensureCursorVisible();
  return true;
}

// Find Again skips the dialog and starts behind the selection, so the match found last, which is
// still selected, is not found again. After Cancel the old settings stay in force.
void FrameWindow::FindCommand(TextEditor& editor, bool again) {
  const TextRange selection = editor.SystemSelection();
  std::size_t from = selection.end;
  if (!again) {
    FindDialog dialog(find_settings_, /*replace=*/false, this);
    if (dialog.exec() != QDialog::Accepted) return;
    find_settings_ = dialog.Settings();
    from = find_settings_.scope == FindScope::EntireFile         ? 0
           : find_settings_.scope == FindScope::FromInsertionPoint ? selection.end
                                                                   : selection.start;
  }
  FindAndSelect(editor, from, std::string::npos, true);
  UpdateCommandStates();
}

// Finds the first match and then either replaces just that one or hands over to ReplaceAll, which
// expects the first match to be selected already.
void FrameWindow::ReplaceCommand(TextEditor& editor) {
  FindDialog dialog(find_settings_, /*replace=*/true, this);
  if (dialog.exec() != QDialog::Accepted) return;
  find_settings_ = dialog.Settings();
  // Must be read before the search, which moves the selection to the match.
  const TextRange selection = editor.SystemSelection();
  const bool within = find_settings_.scope == FindScope::WithinSelection;
  const std::size_t from = find_settings_.scope == FindScope::EntireFile           ? 0
                           : find_settings_.scope == FindScope::FromInsertionPoint ? selection.end
                                                                                   : selection.start;
  const std::size_t limit = within ? selection.end : std::string::npos;
  if (!FindAndSelect(editor, from, limit, true)) return;
  if (dialog.outcome() == FindDialog::Outcome::ReplaceAll) {
    ReplaceAll(editor, limit, within ? std::optional<std::size_t>(selection.start) : std::nullopt);
    return;
  }
  const std::string replacement = UnescapeSearchText(find_settings_.replace_text, kReplacementLimit);
  const TextRange match = editor.SystemSelection();
  // The match is still selected, so inserting replaces it. The editor has one character for a line
  // break, hence LF instead of CR LF.
  editor.textCursor().insertText(ToQString(replacement).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  if (within) {
    // The selection's end moves with the change in length: with the end at 30, a match of 3
    // characters and a replacement of 5, it becomes 32. Selecting it again lets the next Replace
    // work within the same part.
    const std::size_t end = selection.end - (match.end - match.start) + replacement.size();
    editor.SelectSystemRange({selection.start, end});
  }
}

void FrameWindow::ReplaceAll(TextEditor& editor, std::size_t limit, std::optional<std::size_t> selection_start) {
  const std::string pattern = UnescapeSearchText(find_settings_.find_text, kFindPatternLimit);
  const std::string replacement = UnescapeSearchText(find_settings_.replace_text, kReplacementLimit);
  const QString qt_replacement = ToQString(replacement).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  bool confirm = find_settings_.confirm_each;
  // While this is set, the event filter keeps typing and clicks away from the tools, so the text
  // cannot change under the loop when it lets events through.
  replace_all_ = true;
  replace_stop_ = false;
  UpdateCommandStates();
  // The system's text is kept here alongside the widget's, so each match is found from where the last one ended
  // and its place in the widget (one character less for each CR LF before it) is counted forwards only.
  std::string text = editor.SystemText();
  std::size_t counted_to = 0;
  std::size_t line_breaks = 0;
  // Only moves forward, so it must be asked for positions in rising order. In "ab\r\ncd" position
  // 4 has one line break before it and becomes 3 in the widget. Replacements change the text only
  // from the match's start on, which is as far as has been counted, so the count stays right.
  auto widget_position = [&](std::size_t position) {
    for (; counted_to < position && counted_to < text.size(); ++counted_to) {
      if (text[counted_to] == '\r' && counted_to + 1 < text.size() && text[counted_to + 1] == '\n') ++line_breaks;
    }
    return static_cast<int>(position - line_breaks);
  };
  // The first match was selected by ReplaceCommand.
  TextRange match = editor.SystemSelection();
  bool first_replacement = true;  // all the replacements are one step of undo
  std::uint64_t last_poll = 0;  // the first match polls at once, then every few milliseconds
  for (;;) {
    if (!confirm) {
      // WaitForStop: the windows stay alive, and Ctrl+C turns this into a confirmed Replace All at this match.
      const std::uint64_t now = host_->clock().TickCount();
      if (now - last_poll >= QtMessageLoop::kPollIntervalMs) {
        last_poll = now;
        // This is where a Ctrl+C gets through: the event filter sends Stop, which sets
        // replace_stop_ for the test below.
        QCoreApplication::processEvents();
      }
      if (replace_stop_) {
        replace_stop_ = false;
        confirm = true;
      }
    }
    const int widget_start = widget_position(match.start);
    // Each LF within the match stands for a CR LF, two characters in the system's text and one in
    // the widget: a match of "a\r\nb" is 4 long here and 3 there.
    const int widget_end = widget_start + static_cast<int>(match.end - match.start) -
                           static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(match.start),
                                                       text.begin() + static_cast<std::ptrdiff_t>(match.end), '\n'));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(widget_start);
    cursor.setPosition(widget_end, QTextCursor::KeepAnchor);
    bool replace = true;
    if (confirm) {
      editor.setTextCursor(cursor);
      editor.ensureCursorVisible();
      const ReplaceAnswer answer = AskReplaceSelection(this);
      // Cancel ends the loop but keeps the replacements made so far; No leaves this match alone
      // and goes on behind it.
      if (answer == ReplaceAnswer::Cancel) break;
      replace = answer == ReplaceAnswer::Yes;
    }
    std::size_t next = match.end;
    if (replace) {
      if (first_replacement) {
        // The first replacement opens a new edit block, and the later ones join it.
        cursor.beginEditBlock();
        first_replacement = false;
      } else {
        cursor.joinPreviousEditBlock();
      }
      cursor.insertText(qt_replacement);
      cursor.endEditBlock();
      // The copy gets the same change as the widget, or the next positions would be wrong.
      text.replace(match.start, match.end - match.start, replacement);
      // The search goes on behind the new text, so replacing "a" with "aa" comes to an end instead
      // of finding its own result.
      next = match.start + replacement.size();
      // The end of the searched part moves with the text: 30 becomes 32 when 3 characters give way
      // to 5.
      if (limit != std::string::npos) limit = limit - (match.end - match.start) + replacement.size();
    }
    std::optional<TextRange> found =
        FindInText(text, pattern, next, limit, find_settings_.case_sensitive, find_settings_.by_word);
    if (!found) {
      if (!selection_start) editor.SelectSystemRange({next, next});
      break;
    }
    match = *found;
  }
  replace_all_ = false;
  // Reached after Cancel as well: the part that was selected at the start is selected again, with
  // its end moved by the replacements.
  if (selection_start && limit != std::string::npos) editor.SelectSystemRange({*selection_start, limit});
  editor.setFocus();
  UpdateCommandStates();
}

void FrameWindow::WhereCommand(TextEditor& editor) {
  std::optional<int> line = AskWhere(editor.CaretLine(), this);
  // The dialog also accepts zero and negative numbers, which are no lines and are ignored here.
  if (line && *line >= 1) editor.GoToLine(*line);
}

// ---- the Window menu, arranging, copying ----

std::vector<QString> FrameWindow::WindowListItems() const {
  std::vector<ToolRecord*> listed;
  for (ToolRecord* tool : session_->tools().Tools()) {
    if (tool->top_level() && host_->windows().IsVisible(tool->window)) listed.push_back(tool);
  }
  std::sort(listed.begin(), listed.end(), [this](ToolRecord* a, ToolRecord* b) {
    return QString::fromStdString(host_->windows().Title(a->window))
               .compare(QString::fromStdString(host_->windows().Title(b->window)), Qt::CaseInsensitive) < 0;
  });
  if (listed.size() > 127) listed.resize(127);
  std::vector<QString> items;
  const ToolRecord* active = ActiveTool();
  // The first nine windows get the digits 1 to 9 as their access keys. The title is added after
  // arg() has done its work, so a percent sign in it stays as it is.
  for (std::size_t i = 0; i < listed.size() && i < 9; ++i) {
    QString item = QStringLiteral("&%1 ").arg(i + 1) + DoubledAmpersands(ToQString(host_->windows().Title(listed[i]->window)));
    if (listed[i] == active) item += QStringLiteral(" <--");
    items.push_back(item);
  }
  // From the tenth window on, one more item stands for all the rest and leads to the full list.
  if (listed.size() > 9) items.push_back(QString::fromUtf8(kMoreWindowsText.data(), static_cast<int>(kMoreWindowsText.size())));
  return items;
}

void FrameWindow::RebuildWindowMenu() {
  for (QAction* action : window_list_actions_) {
    window_menu_->removeAction(action);
    // The More Windows action is owned by the command table's map and used again each time, so it
    // is only taken off the menu. The others were made for one showing and are deleted.
    if (action != actions_[kMoreWindows]) delete action;
  }
  window_list_actions_.clear();
  const std::vector<QString> items = WindowListItems();
  if (items.empty()) return;
  window_list_actions_.append(window_menu_->addSeparator());
  // Filtered and sorted as in WindowListItems, because listed[i] has to be the window that
  // items[i] names.
  std::vector<ToolRecord*> listed;
  for (ToolRecord* tool : session_->tools().Tools()) {
    if (tool->top_level() && host_->windows().IsVisible(tool->window)) listed.push_back(tool);
  }
  std::sort(listed.begin(), listed.end(), [this](ToolRecord* a, ToolRecord* b) {
    return QString::fromStdString(host_->windows().Title(a->window))
               .compare(QString::fromStdString(host_->windows().Title(b->window)), Qt::CaseInsensitive) < 0;
  });
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The tenth entry is the text for More Windows; its own action is used in place of a new one.
    if (i == 9) {
      window_menu_->addAction(actions_[kMoreWindows]);
      window_list_actions_.append(actions_[kMoreWindows]);
      break;
    }
    QAction* item = window_menu_->addAction(items[i]);
    // Only the number is kept in the item, and Command works out the window from it again.
    const int number = kFirstWindow + static_cast<int>(i);
    connect(item, &QAction::triggered, this, [this, number] { Command(number); });
    // Program windows with unsaved changes are checked.
    if (TextEditor* editor = EditorOf(listed[i]->id);
        listed[i]->kind == ToolKind::Program && editor != nullptr && editor->document()->isModified()) {
      item->setCheckable(true);
      item->setChecked(true);
    }
    item->setEnabled(!running_ && !replace_all_);
    window_list_actions_.append(item);
  }
}

void FrameWindow::ArrangeTools(bool tile) {
  // Tools that do not take part are hidden for the operation and shown again afterwards.
  const std::uint16_t needed = tile ? (style::kTitle | style::kSize) : style::kTitle;
  std::vector<ToolRecord*> hidden;
  for (ToolRecord* tool : session_->tools().Tools()) {
    if (!tool->top_level() || !host_->windows().IsVisible(tool->window) || host_->windows().IsMinimized(tool->window)) continue;
    // Program windows always take part. Other tools need a title bar, and for tiling also a border
    // that can be sized.
    const bool takes_part = tool->kind == ToolKind::Program || (tool->style_word & needed) == needed;
    if (takes_part) continue;
    host_->windows().Hide(tool->window);
    hidden.push_back(tool);
  }
  if (tile) {
    area_->tileSubWindows();
  } else {
    area_->cascadeSubWindows();
  }
  for (ToolRecord* tool : hidden) host_->windows().Show(tool->window, false);
}

void FrameWindow::CopyWindow(bool whole) {
  // Needs an active tool, which Command has made sure of.
  ToolSubWindow* sub = host_->windows().SubWindow(ActiveTool()->window);
  // The whole window includes its caption and border; otherwise only the content is copied.
  QWidget* widget = sub == nullptr ? nullptr : whole ? static_cast<QWidget*>(sub) : sub->widget();
  if (widget == nullptr || !widget->isVisible() || widget->size().isEmpty() || sub->isMinimized()) {
    session_->host().message_boxes().Beep();
    return;
  }
  QGuiApplication::clipboard()->setPixmap(widget->grab());
}

// ---- help ----

void FrameWindow::ShowHelp(int command_number) {
  // Made at the first use and kept. It has no parent, so ShutDown has to delete it; help_ turns
  // null by itself if the window goes earlier.
  if (help_.isNull()) help_ = new HelpWindow(QString::fromStdString(options_.help_folder));
  switch (command_number) {
    case kHelpKeyboard:
      help_->ShowTopic(8000);
      break;
    case kHelpLanguage:
      help_->ShowTopic(4010);
      break;
    case kHelpCommands:
      help_->ShowTopic(100);
      break;
    case kHelpProcedures:
      help_->ShowTopic(5000);
      break;
    case kHelpUsing:
      help_->ShowUsingHelp();
      break;
    default:
      help_->ShowContents();
      break;
  }
}

void FrameWindow::ContextHelp() {
  if (help_.isNull()) help_ = new HelpWindow(QString::fromStdString(options_.help_folder));
  TextEditor* editor = ActiveEditor();
  if (editor != nullptr) {
    // The selection or the caret's line, quotes turned into blanks; the first built-in name at or after the caret.
    const QTextCursor cursor = editor->textCursor();
    QString text = cursor.hasSelection() ? cursor.selectedText() : cursor.block().text();
    // In a selection the search starts at its beginning, in a line at the caret.
    const int caret = cursor.hasSelection() ? 0 : cursor.positionInBlock();
    // Each quote is exchanged for one blank, so positions do not shift, while words inside a
    // string are coloured as code and can be found too.
    text = text.left(255).replace(QLatin1Char('"'), QLatin1Char(' '));
    const std::string line = FromQString(text);
    for (const ColouredStretch& stretch : ColourLine(line)) {
      // A name that ends right at the caret still counts: with PRINT at 0 to 5 and the caret at 5,
      // 5 is not less than 5.
      if (stretch.token_class != TokenClass::Builtin || static_cast<int>(stretch.start + stretch.length) < caret) continue;
      if (help_->ShowKeyword(ToQString(line.substr(stretch.start, stretch.length)))) return;
      // Only the first fitting name is tried. If it has no help page entry, the contents are
      // shown.
      break;
    }
  }
  help_->ShowContents();
}

// ---- the debugger strip, the banner, the timer ----

void FrameWindow::ToggleDebugger() {
  debugger_->setVisible(!debugger_->isVisible());
  UpdateCommandStates();
}

void FrameWindow::RemoveBanner() {
  if (!banner_.isNull()) {
    // Deleted later, because this is often called from within the handling of an event. Setting
    // the pointer to null at once makes a second call harmless.
    banner_->deleteLater();
    banner_ = nullptr;
  }
}

void FrameWindow::OnTimer() {
  // The timer runs all the time, so the first of the two ticks may come at once and the banner
  // stays for between one and two seconds.
  if (!banner_.isNull() && --banner_->ticks_left <= 0) RemoveBanner();
}

void FrameWindow::UpdateStatusBar() {
  // Editors can be bound, and so move their carets, before the constructor has made the label.
  if (caret_label_ == nullptr) return;
  TextEditor* editor = ActiveEditor();
  caret_label_->setText(editor != nullptr
                            ? QStringLiteral("Ln %1, Col %2").arg(editor->CaretLine()).arg(editor->CaretColumn())
                            : QString());
}

// ---- start-up and shut-down ----

void FrameWindow::Start() {
  if (settings_.maximized) {
    showMaximized();
  } else {
    show();
  }
  // Placing needs the area's real size, which it only has once the frame is shown. From then on
  // logs_placed_ lets the event filter lay things out again at each resize.
  session_->tools().PlacePredefinedLogs();
  logs_placed_ = true;
  if (ToolRecord* print_log = PredefinedLog(Logs::kPrintLogNumber)) host_->windows().Show(print_log->window, false);
  if (options_.banner) {
    banner_ = new StartUpBanner(this);
    banner_->Centre();
    banner_->show();
  }
  // An empty window is only offered when no files were named.
  if (options_.program_files.empty() && options_.untitled_window) {
    if (ToolRecord* window = NewProgramWindow()) PlaceAbovePrintLog(*window);
  }
  if (!settings_.start_up.empty()) {
    RemoveBanner();
    records_.clear();
    run_source_name_.clear();
    // The start-up command is run before the files of the command line, so they find whatever it
    // has set up.
    session_->RunCommand("Init Macro", settings_.start_up);
    AfterRun();
  }
  RunCommandLine();
}

void FrameWindow::PlaceAbovePrintLog(ToolRecord& window) {
  // The first program window of a session fills the area above the Print Log.
  const WindowExtent area = host_->windows().AreaExtent(kNoWindow);
  int height = area.height * 2 / 3;
  // The Print Log's top edge is the height that is free above it; without that Log two thirds of
  // the area are used. The result is at least a third: in an area 600 high, a Log at 420 gives
  // 420, and one at 100 gives 200.
  if (ToolRecord* print_log = PredefinedLog(Logs::kPrintLogNumber)) height = host_->windows().Geometry(print_log->window).top;
  const WindowRect rect{0, 0, area.width, std::max(height, area.height / 3)};
  host_->windows().Move(window.window, rect);
  above_print_log_ = window.id;
  // Kept so that FitToArea can tell whether the user has moved or sized the window since.
  above_print_log_rect_ = rect;
}

void FrameWindow::RunCommandLine() {
  for (const std::string& word : options_.program_files) {
    // The name as given, else along the program search path, with ".tsn" when it has no extension; the path is
    // kept as it is, however long.
    std::string name = NativeSeparators(word);
    if (!HasExtension(name)) name += ".tsn";
    std::optional<std::string> found = FindExistingFile(name);
    // Only a relative name is looked for along the path.
    if (!found && !name.empty() && name[0] != '/') {
      std::string_view list = session_->interpreter().system().macro_dir;
      while (!found && !list.empty()) {
        std::size_t end = list.find(';');
        std::string folder = NativeSeparators(list.substr(0, end));
        // The list is cut before the folder is tested, so that the `continue` below cannot loop
        // for ever on the same entry.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        // The current directory was covered by the first lookup.
        if (folder.empty() || folder == ".") continue;
        found = FindExistingFile(folder + (folder.back() == '/' ? "" : "/") + name);
      }
    }
    RemoveBanner();
    // A file found is named by its full path, as RUN names it, so that its window and its run share one source.
    const std::string resolved = found ? FullPath(*found) : name;
    records_.clear();
    run_source_name_ = PathText(resolved);
    run_window_ = 0;
    // The file opens in a window as well, so that an error can be shown at its line.
    if (found) {
      // Compares addresses and not names, so a file named twice is treated as first only once.
      const bool first = &word == &options_.program_files.front();
      OpenProgramFile(resolved);
      // Opening may have failed or been cancelled, so the active window is tested before it is
      // taken for the run's window.
      if (ToolRecord* tool = ActiveTool(); tool != nullptr && tool->kind == ToolKind::Program) {
        if (first) PlaceAbovePrintLog(*tool);
        run_window_ = tool->id;
        run_source_name_ = "W!" + SourceNameFor(*tool);
      }
    }
    // The file's own name runs it (quotes doubled); a name that was not found is looked for along the path again.
    const bool started =
        session_->RunCommand("Execute Cmd", found ? RunCommandFor(resolved) : "RUN \"" + Utf8ToCp1252(resolved) + "\"");
    AfterRun();
    // The first file whose run could not start ends the command line.
    if (!started && !found) break;
  }
}

// Asks all that must be asked before closing, and closes nothing itself. False means that the
// frame has to stay.
bool FrameWindow::QueryClose(bool end_of_session) {
  if (running_ || replace_all_ || printing_->printing()) {
    // At the end of the desktop session a message says why it is held up; for an ordinary close a
    // beep will do.
    if (end_of_session) {
      session_->report().AlertBox(running_ ? msg::UnableLeaveWindowsSRunningProgram : msg::UnableLeaveWindowsSBusy,
                                  std::string(kApplicationName));
    } else {
      session_->host().message_boxes().Beep();
    }
    return false;
  }
  // Every question is asked before anything goes, so that Cancel keeps everything.
  std::vector<ToolRecord*> program_windows;
  for (ToolRecord* tool : session_->tools().Tools()) {
    if (tool->kind == ToolKind::Program && tool->top_level()) program_windows.push_back(tool);
  }
  for (ToolRecord* window : program_windows) {
    auto it = documents_.find(window->id);
    if (it == documents_.end()) continue;
    // Typing must be in the model before it decides whether there is anything to save.
    SyncDocument(window->id);
    if (!models_->windows().MayClose(it->second)) return false;
  }
  // Last, the program's open printer document: LFLUSH before exiting?
  return session_->print_engine().QueryEndPrinting() != YesNoCancel::Cancel;
}

void FrameWindow::closeEvent(QCloseEvent* event) {
  // Once shut down, a further close request is accepted without asking the questions again.
  if (shutting_down_) {
    event->accept();
    return;
  }
  if (!QueryClose(false)) {
    event->ignore();
    return;
  }
  ShutDown();
  event->accept();
}

void FrameWindow::ShutDown() {
  // Both closeEvent and the destructor come here, and the work must be done only once.
  if (shutting_down_) return;
  shutting_down_ = true;
  if (!help_.isNull()) help_->close();
  delete help_.data();
  timer_->stop();
  // A minimized frame saves nothing, and the stored settings stay as they were.
  if (!isMinimized()) {
    WriteWindowSettings(profile_, isMaximized(), debugger_ != nullptr && debugger_->isVisible());
    std::string error;
    if (!profile_.Save(&error)) {
      // The message has no parent, as the frame itself is about to go.
      QMessageBox::warning(nullptr, QString::fromLatin1(kApplicationName),
                           QStringLiteral("The settings could not be saved: %1").arg(QString::fromStdString(error)));
    }
  }
}

// ---- events ----

bool FrameWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == area_ && type == QEvent::Resize && logs_placed_) {
    // The filter runs before the area has handled its own resize, so the layout waits until the
    // new size is in effect.
    QTimer::singleShot(0, this, &FrameWindow::FitToArea);
  }
  if (type == QEvent::MouseButtonDblClick) {
    // A double click on a record of the Error Log goes to its line.
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (viewport != nullptr && viewport->parentWidget() != nullptr && viewport->parentWidget()->property("errorLog").toBool() && !running_) {
      // The cast holds because only text editors are given the errorLog property.
      auto* editor = static_cast<TextEditor*>(viewport->parentWidget());
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      const int position = editor->cursorForPosition(at).position();
      // The widget's position is turned into one in the system's text, as the stored offsets were
      // measured there.
      if (std::optional<ErrorRecord> record = RecordAtErrorLogPosition(editor->SystemPosition(position))) {
        if (GoToRecord(*record)) return true;
      }
    }
  }
  if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) RemoveBanner();
  // F1 on a highlighted menu item shows the help topic of its command.
  if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    if (auto* menu = qobject_cast<QMenu*>(watched); menu != nullptr && menu->activeAction() != nullptr &&
                                                    menu->activeAction()->data().isValid()) {
      const int topic = menu->activeAction()->data().toInt();
      // Closing one menu can leave the one that opened it, so this goes on until no popup is left.
      for (QWidget* open = QApplication::activePopupWidget(); open != nullptr; open = QApplication::activePopupWidget()) {
        open->close();
      }
      if (help_.isNull()) help_ = new HelpWindow(QString::fromStdString(options_.help_folder));
      help_->ShowTopic(topic);
      return true;
    }
  }
  if (!running_ && !replace_all_) return QMainWindow::eventFilter(watched, event);

  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* window = widget != nullptr ? widget->window() : nullptr;
  if (type == QEvent::KeyPress) {
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (window != nullptr && window != this) {
      // A question or INPUT box of the running program: Ctrl+C or Ctrl+Break stops the run and answers No.
      if (running_ && IsBreakKey(key)) {
        session_->RequestStop();
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
          // A No is preferred, then Cancel; a box with neither is rejected. The program that asked
          // gets its answer and can then reach the stop.
          if (QAbstractButton* no = box->button(QMessageBox::No)) {
            no->click();
          } else if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) {
            cancel->click();
          } else {
            box->reject();
          }
        } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
          dialog->reject();
        }
        return true;
      }
      return QMainWindow::eventFilter(watched, event);
    }
    if (window == this) {
      // Typing never reaches tools during a run; the frame's commands still come through their shortcuts.
      if (IsBreakKey(key)) Command(kStop);
      return true;
    }
  }
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && widget != nullptr &&
      area_->isAncestorOf(widget)) {
    // Only widgets inside the area are held back, so the menus and the debugger strip can still be
    // used to stop the run.
    return true;  // clicks into tools wait for the run to end
  }
  return QMainWindow::eventFilter(watched, event);
}

void FrameWindow::changeEvent(QEvent* event) {
  // The banner also goes when the user turns to another window.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) RemoveBanner();
  QMainWindow::changeEvent(event);
}

void FrameWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Comes after the base class, when the frame has its new size.
  if (!banner_.isNull()) banner_->Centre();
}

void FrameWindow::FitToArea() {
  // The predefined Logs are laid out again for the area's new size, and a window that now reaches past the area
  // (the debugger strip came, the frame shrank) is made to fit rather than leave the area scrolling.
  session_->tools().PlacePredefinedLogs();
  // The first program window stays above the Print Log while the user has not moved it.
  if (ToolRecord* first = session_->tools().Get(above_print_log_);
      first != nullptr && host_->windows().Geometry(first->window) == above_print_log_rect_ &&
      !host_->windows().IsMinimized(first->window) && !host_->windows().IsMaximized(first->window)) {
    PlaceAbovePrintLog(*first);
  }
  // The windows' geometry is relative to the viewport, so the area starts at (0, 0).
  const QRect area(QPoint(0, 0), area_->viewport()->size());
  for (QMdiSubWindow* sub : area_->subWindowList()) {
    if (!sub->isVisible() || sub->isMinimized() || sub->isMaximized()) continue;
    QRect geometry = sub->geometry();
    if (area.contains(geometry)) continue;
    // QRect's right edge is left + width - 1, hence the + 1: in an area 800 wide, a window at 600
    // with width 400 is cut to 200. At 750 only 50 would be left, so it gets the least width of
    // 120 and still sticks out.
    if (geometry.right() > area.right()) geometry.setWidth(std::max(120, area.right() - geometry.left() + 1));
    if (geometry.bottom() > area.bottom()) geometry.setHeight(std::max(80, area.bottom() - geometry.top() + 1));
    sub->setGeometry(geometry);
  }
}

void FrameWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The strip counts as visible only once the frame itself is shown, so the Debugger item's text,
  // set earlier, may have to change now.
  UpdateCommandStates();
}

}  // namespace tessarin
