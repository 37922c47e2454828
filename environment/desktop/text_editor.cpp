// The program window's editor.
#include "text_editor.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include "qt_host.h"

namespace tessarin {

namespace {

// Holds program and Log text in a plain-text widget and converts text and positions between the
// system's CR LF form and the widget's LF form. Token colours come from a highlighter that works
// block by block, while line backgrounds come from UpdateExtraSelections(), which the error and
// debugger marks call after storing their line numbers. The debugger margin is a child widget made
// on request; it calls back into the editor to paint itself and to find the clicked line. Keys the
// frame claims are turned away in event() and again in keyPressEvent().
QTextCharFormat FormatFor(TokenClass token_class) {
  QTextCharFormat format;
  switch (token_class) {
    case TokenClass::Keyword:
      format.setForeground(QColor(0x00, 0x00, 0xA0));
      format.setFontWeight(QFont::Bold);
      break;
    case TokenClass::Builtin:
      format.setForeground(QColor(0x00, 0x60, 0x80));
      break;
    case TokenClass::Number:
    case TokenClass::Constant:
      format.setForeground(QColor(0x90, 0x40, 0x00));
      break;
    case TokenClass::String:
      format.setForeground(QColor(0x00, 0x70, 0x00));
      break;
    case TokenClass::Comment:
      format.setForeground(QColor(0x70, 0x70, 0x70));
      format.setFontItalic(true);
      break;
    case TokenClass::Plain:
      break;
  }
  return format;
}

}  // namespace

// The stretches are byte offsets into the converted line; they serve as character positions
// because each character converts to one byte. No block state is set, so each line is coloured on
// its own.
void ProgramHighlighter::highlightBlock(const QString& text) {
  const std::string line = FromQString(text);
  for (const ColouredStretch& stretch : ColourLine(line)) {
    setFormat(static_cast<int>(stretch.start), static_cast<int>(stretch.length), FormatFor(stretch.token_class));
  }
}

TextEditor::TextEditor(std::function<bool(const QKeyEvent&)> frame_key, QWidget* parent)
    : QPlainTextEdit(parent), frame_key_(std::move(frame_key)) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
  setFrameShape(QFrame::NoFrame);
  // Once the text changes, the failed line's number may point elsewhere, so the mark is dropped.
  // The test spares ordinary typing a rebuild of the selections.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (marked_line_ != 0) {
      marked_line_ = 0;
      UpdateExtraSelections();
    }
  });
}

// The highlighter is a child of the document, and deleting it also removes its colours. Asking for
// the state already in force does nothing.
void TextEditor::set_colouring(bool on) {
  if (on && highlighter_ == nullptr) highlighter_ = new ProgramHighlighter(document());
  if (!on && highlighter_ != nullptr) {
    delete highlighter_;
    highlighter_ = nullptr;
  }
}

std::string TextEditor::SystemText() const {
  std::string bytes = FromQString(toPlainText());
  std::string text;
  // Room for one CR per 16 bytes: 1600 bytes reserve 1700, enough for 100 line ends. Shorter lines
  // merely make the string grow.
  text.reserve(bytes.size() + bytes.size() / 16);
  for (char c : bytes) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// Replacing the whole text also discards the undo history and moves the caret to the start.
void TextEditor::SetSystemText(std::string_view text) {
  QString qt = ToQString(text);
  qt.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  setPlainText(qt);
}

// In "ab\ncd" the c is at widget position 3 in block 1, which gives 4, its place in "ab\r\ncd".
std::size_t TextEditor::SystemPosition(int widget_position) const {
  // Each line before the position adds the CR of its CR LF.
  const QTextBlock block = document()->findBlock(widget_position);
  return static_cast<std::size_t>(widget_position + (block.isValid() ? block.blockNumber() : 0));
}

// The reverse of SystemPosition(), with positions past the end cut to the end. In "ab\r\ncd"
// position 4 has one CR before it and gives 3; position 3, between CR and LF, gives 2, the end of
// the line. Each call builds and scans the text, so its cost grows with the length.
int TextEditor::WidgetPosition(std::size_t system_position) const {
  const std::string text = SystemText();
  system_position = std::min(system_position, text.size());
  int crs = 0;
  for (std::size_t i = 0; i < system_position; ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++crs;
  }
  return static_cast<int>(system_position) - crs;
}

TextRange TextEditor::SystemSelection() const {
  const QTextCursor cursor = textCursor();
  return {SystemPosition(cursor.selectionStart()), SystemPosition(cursor.selectionEnd())};
}

// The anchor goes to the start and the caret to the end; an empty range just moves the caret.
void TextEditor::SelectSystemRange(TextRange range) {
  QTextCursor cursor = textCursor();
  cursor.setPosition(WidgetPosition(range.start));
  cursor.setPosition(WidgetPosition(range.end), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

std::string TextEditor::InstantText() const {
  const QTextCursor cursor = textCursor();
  QString text = cursor.hasSelection() ? cursor.selection().toPlainText() : cursor.block().text();
  // Line breaks inside a selection must be LF here, or the loop below would not turn them into CR
  // LF.
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  std::string bytes = FromQString(text);
  std::string system;
  for (char c : bytes) {
    if (c == '\n') system += '\r';
    system += c;
  }
  return system;
}

void TextEditor::MarkErrorLine(int line, int column) {
  marked_line_ = line;
  if (line > 0) {
    const QTextBlock block = document()->findBlockByNumber(std::min(line, document()->blockCount()) - 1);
    QTextCursor cursor(block);
    // The column is an offset from the line's start. A block's length includes its separator, so
    // for "abc" (length 4) the largest offset is 3, just after the c.
    cursor.setPosition(block.position() + std::clamp(column, 0, std::max(0, block.length() - 1)));
    setTextCursor(cursor);
    centerCursor();
  }
  UpdateExtraSelections();
}

void TextEditor::GoToLine(int line) {
  if (line < 1) return;
  const QTextBlock block = document()->findBlockByNumber(std::min(line, document()->blockCount()) - 1);
  setTextCursor(QTextCursor(block));
  ensureCursorVisible();
}

void TextEditor::AppendSystemText(std::string_view text) {
  QString qt = ToQString(text);
  qt.remove(QLatin1Char('\r'));
  QScrollBar* bar = verticalScrollBar();
  // Scroll and caret state are read before the insertion, which alters both.
  const bool at_bottom = bar->value() == bar->maximum();
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  // A selection that reaches the end does not count, so new output does not destroy it.
  const bool caret_at_end = textCursor().position() == end.position() && !textCursor().hasSelection();
  end.insertText(qt);
  if (caret_at_end) {
    setTextCursor(end);
  }
  // A reader who has scrolled up with the caret elsewhere keeps the view; otherwise it follows the
  // output.
  if (at_bottom || caret_at_end) bar->setValue(bar->maximum());
}

namespace {

// The margin holds no marks of its own, since the editor knows the visible lines. on_click is
// called without a test, so it must be set before the first click, as ShowDebuggerMargin() does.
class DebuggerMargin final : public QWidget {
 public:
  explicit DebuggerMargin(TextEditor* editor) : QWidget(editor), editor_(editor) {
    setObjectName(QStringLiteral("debuggerMargin"));
  }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->PaintMargin(event); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) on_click(editor_->LineAt(event->position().toPoint().y()));
  }

 public:
  std::function<void(int)> on_click;

 private:
  TextEditor* editor_;
};

constexpr int kMarginWidth = 14;

}  // namespace

// The first call builds the margin; later calls only replace the handler, which the click function
// looks up anew each time.
void TextEditor::ShowDebuggerMargin(std::function<void(int line)> toggle) {
  toggle_breakpoint_ = std::move(toggle);
  if (margin_ == nullptr) {
    auto* margin = new DebuggerMargin(this);
    margin->on_click = [this](int line) {
      // LineAt() gives 0 for a click below the last line, which is dropped here.
      if (line > 0 && toggle_breakpoint_) toggle_breakpoint_(line);
    };
    margin_ = margin;
    setViewportMargins(kMarginWidth, 0, 0, 0);
    // Keeps the strip in step with the text: a scroll shifts its pixels by dy, any other update
    // repaints the rows beside the changed rectangle.
    connect(this, &QPlainTextEdit::updateRequest, margin_, [this](const QRect& rect, int dy) {
      if (dy != 0) margin_->scroll(0, dy);
      else margin_->update(0, rect.y(), margin_->width(), rect.height());
    });
    const QRect area = contentsRect();
    margin_->setGeometry(area.left(), area.top(), kMarginWidth, area.height());
    margin_->show();
  }
}

void TextEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  // The viewport margin reserves the space but does not place the widget in it, so it is moved by
  // hand.
  if (margin_ != nullptr) {
    const QRect area = contentsRect();
    margin_->setGeometry(area.left(), area.top(), kMarginWidth, area.height());
  }
}

int TextEditor::LineAt(int y) const {
  QTextBlock block = firstVisibleBlock();
  while (block.isValid()) {
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    // The lower edge belongs to the next line: with a line from 0 to 16, y 15 hits it and y 16 the
    // one below.
    if (y >= box.top() && y < box.bottom()) return block.blockNumber() + 1;
    block = block.next();
  }
  return 0;
}

void TextEditor::PaintMargin(QPaintEvent* event) {
  QPainter painter(margin_);
  painter.fillRect(event->rect(), palette().window());
  painter.setRenderHint(QPainter::Antialiasing);
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    // Blocks run downwards, so the first one below the area to repaint ends the work.
    if (box.top() > event->rect().bottom()) break;
    const int line = block.blockNumber() + 1;
    const qreal middle = box.top() + box.height() / 2;
    if (breakpoints_.count(line) != 0) {
      painter.setBrush(QColor(0xC0, 0x20, 0x20));
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(kMarginWidth / 2.0, middle), 4.5, 4.5);
    }
    // Drawn after the dot, so the arrow stays visible on a line that has both.
    if (line == current_line_) {
      painter.setBrush(QColor(0xE0, 0xA0, 0x00));
      painter.setPen(Qt::black);
      const QPointF arrow[3] = {{2, middle - 4}, {2, middle + 4}, {kMarginWidth - 2.0, middle}};
      painter.drawPolygon(arrow, 3);
    }
  }
}

// Replaces all debugger marks; the numbers stay as given until the next call. The margin is a
// separate widget and needs its own update.
void TextEditor::SetDebuggerMarks(std::set<int> breakpoints, int current_line) {
  breakpoints_ = std::move(breakpoints);
  current_line_ = current_line;
  UpdateExtraSelections();
  if (margin_ != nullptr) margin_->update();
}

// setExtraSelections() replaces the entire list, so each change rebuilds all three kinds of mark.
void TextEditor::UpdateExtraSelections() {
  QList<QTextEdit::ExtraSelection> selections;
  auto whole_line = [&](int line, const QColor& colour) {
    if (line <= 0 || line > document()->blockCount()) return;
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(colour);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(document()->findBlockByNumber(line - 1));
    selections.append(mark);
  };
  for (int line : breakpoints_) whole_line(line, QColor(0xE8, 0xB0, 0xB0));
  // Added after the breakpoints, so its colour covers theirs on a shared line; the failed line
  // follows and covers both.
  whole_line(current_line_, QColor(0xFF, 0xF0, 0x90));
  if (marked_line_ > 0 && marked_line_ <= document()->blockCount()) {
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(QColor(0xFF, 0xD0, 0xD0));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(document()->findBlockByNumber(marked_line_ - 1));
    selections.append(mark);
  }
  setExtraSelections(selections);
}

bool TextEditor::event(QEvent* event) {
  // A key the frame's commands use is not the editor's: the frame's shortcut takes it.
  if (event->type() == QEvent::ShortcutOverride && frame_key_ && frame_key_(*static_cast<QKeyEvent*>(event))) {
    // Accepting this event would claim the key for the editor and keep the shortcut from firing.
    // Returning true also bypasses the base class, which accepts editing keys such as Ctrl+C.
    event->ignore();
    return true;
  }
  return QPlainTextEdit::event(event);
}

void TextEditor::keyPressEvent(QKeyEvent* event) {
  // Should a frame key arrive here after all (its command is disabled), the editor does nothing with it.
  if (frame_key_ && frame_key_(*event)) {
    // An ignored key press passes on to the parent widget.
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace tessarin
