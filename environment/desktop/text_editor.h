// The text area of program windows and Logs: a plain-text editor over the window's text, coloured by the
// scanner's token classes, with the failing line of a run marked. Keys that the frame's command table uses (Ctrl+A,
// Ctrl+Z, Ctrl+C, Delete, Shift+Insert, ...) are left to the frame's commands, so the editor never swallows them.
// The system's text (code page 1252, CR LF line ends) is what the interpreter and the find rules see; the widget
// holds it as Qt text with one character per byte and LF for each CR LF, so positions map one to one apart from
// the line ends.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <functional>
#include <set>
#include <string>

#include "editor_text.h"

namespace tessarin {

class ProgramHighlighter final : public QSyntaxHighlighter {
 public:
  explicit ProgramHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

 protected:
  void highlightBlock(const QString& text) override;
};

class TextEditor final : public QPlainTextEdit {
  Q_OBJECT
 public:
  // `frame_key`: whether a key press belongs to the frame's commands.
  explicit TextEditor(std::function<bool(const QKeyEvent&)> frame_key, QWidget* parent = nullptr);

  // The whole text as the system sees it: code page 1252 with CR LF line ends.
  std::string SystemText() const;
  void SetSystemText(std::string_view text);
  // Positions in the system text and in the widget.
  std::size_t SystemPosition(int widget_position) const;
  int WidgetPosition(std::size_t system_position) const;
  // The selection in system positions (start <= end).
  TextRange SystemSelection() const;
  void SelectSystemRange(TextRange range);
  // The selection, or the caret's line when nothing is selected (Instant).
  std::string InstantText() const;

  // Marks a line (1-based) as the one that failed and puts the caret at the column there; 0 clears the mark.
  void MarkErrorLine(int line, int column);
  int marked_line() const { return marked_line_; }
  // The debugger's marks: lines (1-based) with a breakpoint, and the suspended statement's line (0 for none).
  void SetDebuggerMarks(std::set<int> breakpoints, int current_line);
  const std::set<int>& breakpoint_lines() const { return breakpoints_; }
  // A program window's margin: a dot for each breakpoint, an arrow at the suspended line; a click in it asks
  // for a breakpoint on that line (the frame toggles it).
  void ShowDebuggerMargin(std::function<void(int line)> toggle);
  QWidget* margin() const { return margin_; }
  void PaintMargin(QPaintEvent* event);
  int LineAt(int y) const;
  int current_line() const { return current_line_; }
  // Where (1-based); lines past the last go to the last line.
  void GoToLine(int line);
  int CaretLine() const { return textCursor().blockNumber() + 1; }
  int CaretColumn() const { return textCursor().positionInBlock() + 1; }

  // Appends text at the end without moving the user's caret unless it was at the end (a Log's output).
  void AppendSystemText(std::string_view text);
  void set_colouring(bool on);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateExtraSelections();

  std::function<bool(const QKeyEvent&)> frame_key_;
  ProgramHighlighter* highlighter_ = nullptr;
  int marked_line_ = 0;
  std::set<int> breakpoints_;
  QWidget* margin_ = nullptr;
  std::function<void(int)> toggle_breakpoint_;
  int current_line_ = 0;
};

}  // namespace tessarin
