// The debugger's views.
#include "debugger_views.h"


#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "text_encoding.h"

namespace tessarin {

// Qt views over the debugger model, together with a save-file prompt. The strip registers itself
// as the model's observer and rebuilds its buttons, status lamp and stop list from the model in
// Refresh, while the two dialogs read the model as they open, and the names dialog again for each
// listing. Rows of the list widgets serve as indexes into the lists they were filled from, so each
// fill must keep one row per entry, in the same order. The model's texts are in code page 1252 and
// go through FromSystem before a widget shows them; the names filter is converted back on its way
// in.
std::optional<std::string> DialogFileChooser::ChooseSaveFile(std::string_view prompt, std::string_view proposed) {
  // DontConfirmOverwrite keeps the dialog from asking about an existing file, so the returned name
  // may be that of a file already there.
  const QString name = QFileDialog::getSaveFileName(
      parent_, QString::fromUtf8(prompt.data(), static_cast<int>(prompt.size())),
      QString::fromUtf8(proposed.data(), static_cast<int>(proposed.size())),
      QStringLiteral("Programs (*.tsn *.TSN);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
  // A cancelled dialog gives an empty name, which the caller sees as no value.
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

namespace {

// Goes through UTF-8 because QString has no direct call for this code page: byte 0xE9 becomes C3
// A9 and then "é".
QString FromSystem(std::string_view text) {
  const std::string utf8 = Cp1252ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

// Both tables are indexed by the DebuggerButton value less one, so their order must follow the
// enum: kTraceOut is 4 and finds "Out" at index 3.
constexpr const char* kButtonText[8] = {"Go", "Reset", "Step", "Out", "Skip", "In", "Calls", "Names"};
constexpr const char* kButtonTip[8] = {"Go (Ctrl+G)", "Reset Program", "Step",           "Trace Out",
                                       "Skip",        "Trace In",      "Show Call Tree", "Show Variables"};

// The status picture: a lamp whose colour and count of frames tell the state.
QPixmap StatusPixmap(StatusPicture picture) {
  QPixmap pixmap(40, 60);
  // A new pixmap has undefined content, so it is cleared before anything is painted on it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor colour = Qt::lightGray;
  int frames = 0;
  switch (picture) {
    case StatusPicture::kRunning:
      colour = QColor(0, 160, 0);
      break;
    case StatusPicture::kNothing:
      colour = Qt::lightGray;
      break;
    case StatusPicture::kWindowActive:
      colour = QColor(80, 120, 220);
      break;
    case StatusPicture::kOneFrame:
      colour = QColor(230, 160, 0);
      frames = 1;
      break;
    case StatusPicture::kSeveralFrames:
      colour = QColor(230, 160, 0);
      // Three bars stand for "more than one" frame and are not a count of the call depth.
      frames = 3;
      break;
  }
  painter.setBrush(colour);
  painter.setPen(Qt::black);
  painter.drawEllipse(6, 4, 28, 28);
  // The bars start at x = 8, 17 and 26, so the third ends at 32, inside the 40-pixel width.
  for (int i = 0; i < frames; ++i) painter.drawRect(8 + i * 9, 40, 6, 14);
  return pixmap;
}

const char* StatusText(StatusPicture picture) {
  switch (picture) {
    case StatusPicture::kRunning:
      return "Running";
    case StatusPicture::kNothing:
      return "Nothing to run";
    case StatusPicture::kWindowActive:
      return "Ready";
    case StatusPicture::kOneFrame:
      return "Suspended";
    case StatusPicture::kSeveralFrames:
      return "Suspended in a call";
  }
  // Reached only by a value outside the enum; the switch covers every named picture.
  return "";
}

}  // namespace

DebuggerStrip::DebuggerStrip(Debugger& debugger, std::function<void(int)> command, QWidget* parent)
    : QWidget(parent), debugger_(debugger), command_(std::move(command)) {
  setObjectName(QStringLiteral("debuggerStrip"));
  setFixedHeight(67);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 1);
  layout->setSpacing(2);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("debuggerStatus"));
  status_->setFixedSize(40, 62);
  layout->addWidget(status_);
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  for (int i = 0; i < 8; ++i) {
    auto* button = new QPushButton(QString::fromLatin1(kButtonText[i]), this);
    button->setObjectName(QStringLiteral("debuggerButton%1").arg(i + 1));
    button->setToolTip(QString::fromLatin1(kButtonTip[i]));
    button->setFixedSize(43, 32);
    // Without focus, a click on the strip leaves the keyboard in the window the user was working
    // in.
    button->setFocusPolicy(Qt::NoFocus);
    // The index is captured by value because the loop variable is gone by the time of a click.
    connect(button, &QPushButton::clicked, this, [this, i] {
      const auto which = static_cast<DebuggerButton>(i + 1);
      // The model is asked again at the click, since a button's state may have changed after the
      // last Refresh: set_log_active, for one, notifies nobody. The running state goes along
      // because the first button serves as both Go and Stop.
      if (debugger_.ButtonEnabled(which)) command_(CommandOfButton(which, debugger_.running()));
    });
    buttons_[i] = button;
    // The first six fill two rows of three, so index 4 (Skip) lands in row 1, column 1. The last
    // two go to the right of the stop list.
    if (i < 6) grid->addWidget(button, i / 3, i % 3);
  }
  layout->addLayout(grid);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("stopList"));
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setUniformItemSizes(true);
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { debugger_.ShowStopLine(static_cast<std::size_t>(list_->row(item))); });
  layout->addWidget(list_, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(buttons_[6]);
  right->addWidget(buttons_[7]);
  layout->addLayout(right);
  // Registration and the first Refresh come last because Refresh uses the buttons, the status
  // label and the list, which must all exist by then.
  debugger_.set_observer(this);
  Refresh();
}

void DebuggerStrip::Refresh() {
  const bool running = debugger_.running();
  buttons_[0]->setText(running ? QStringLiteral("Stop") : QStringLiteral("Go"));
  for (int i = 0; i < 8; ++i) buttons_[i]->setEnabled(debugger_.ButtonEnabled(static_cast<DebuggerButton>(i + 1)));
  const StatusPicture picture = debugger_.status_picture();
  status_->setPixmap(StatusPixmap(picture));
  status_->setToolTip(QString::fromLatin1(StatusText(picture)));
  const auto& lines = debugger_.stop_list();
  // Clearing deletes the old items, so no item pointer may be kept across a Refresh.
  list_->clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const StopLine& line = lines[i];
    QString text = FromSystem(line.text);
    const std::string mark = debugger_.StopLineMark(i);
    // The mark carries padding blanks, trimmed here for display only; the comparisons below need
    // the untrimmed text, both trailing blanks included.
    if (!mark.empty()) text += QStringLiteral("    ") + QString::fromLatin1(mark.c_str()).trimmed();
    auto* item = new QListWidgetItem(text, list_);
    QFont font = item->font();
    if (line.flags & stop_flag::kSkipped) font.setItalic(true);
    const bool last = i + 1 == lines.size();
    // Only an error on the newest line is bold; older ones keep just the red colour.
    if (last && mark == "(Error)  ") font.setBold(true);
    item->setFont(font);
    if (mark == "(Error)  " || mark == "(Aborted)  ") item->setForeground(Qt::red);
    // Blank separator lines have source 0 and get no tooltip, but they still take a row, which
    // keeps rows equal to stop list indexes.
    if (line.source != 0) {
      const DialogText info = debugger_.StatementInformation(i);
      QStringList tip;
      for (const std::string& piece : info.lines) tip << FromSystem(piece);
      item->setToolTip(tip.join(QLatin1Char('\n')));
    }
  }
  if (list_->count() > 0) list_->scrollToItem(list_->item(list_->count() - 1));
}

CallTreeDialog::CallTreeDialog(Debugger& debugger, QWidget* parent) : QDialog(parent), debugger_(debugger) {
  setWindowTitle(QStringLiteral("Call Tree"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("callTree"));
  for (const std::string& line : debugger_.CallTreeLines()) list_->addItem(FromSystem(line));
  if (list_->count() > 0) list_->setCurrentRow(0);
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* go = buttons->addButton(QStringLiteral("Goto file"), QDialogButtonBox::AcceptRole);
  go->setObjectName(QStringLiteral("gotoFile"));
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // Shared by the button and the double click. The dialog closes only when the frame's source
  // could be shown; otherwise it stays open for another choice.
  auto show = [this] {
    if (list_->currentRow() >= 0 && debugger_.ShowCallFrame(static_cast<std::size_t>(list_->currentRow()))) accept();
  };
  connect(buttons, &QDialogButtonBox::accepted, this, show);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, show);
  resize(460, 220);
}

NamesDialog::NamesDialog(Debugger& debugger, QWidget* parent) : QDialog(parent), debugger_(debugger) {
  setWindowTitle(QStringLiteral("Currently Defined Names"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Filter:"), this), 0, 0);
  filter_ = new QLineEdit(FromSystem(debugger_.filter()), this);
  filter_->setMaxLength(static_cast<int>(Debugger::kFilterLimit));
  filter_->setObjectName(QStringLiteral("filter"));
  layout->addWidget(filter_, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Level:"), this), 1, 0);
  level_ = new QComboBox(this);
  level_->setObjectName(QStringLiteral("level"));
  for (const std::string& line : debugger_.LevelLines()) level_->addItem(FromSystem(line));
  layout->addWidget(level_, 1, 1);
  variables_ = new QCheckBox(QStringLiteral("Variables"), this);
  variables_->setChecked(true);
  // The doubled ampersand shows as one; a single one would mark a shortcut key.
  procedures_ = new QCheckBox(QStringLiteral("Procedures && Functions"), this);
  procedures_->setChecked(true);
  layout->addWidget(variables_, 2, 0);
  layout->addWidget(procedures_, 2, 1);
  names_ = new QListWidget(this);
  names_->setObjectName(QStringLiteral("names"));
  layout->addWidget(names_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  auto* list = new QPushButton(QStringLiteral("List"), this);
  list->setObjectName(QStringLiteral("list"));
  list->setDefault(true);
  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  clear_->setObjectName(QStringLiteral("clear"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(list);
  buttons->addWidget(clear_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 4, 0, 1, 2);
  connect(list, &QPushButton::clicked, this, &NamesDialog::List);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(clear_, &QPushButton::clicked, this, [this] {
    const int row = names_->currentRow();
    // The list is read again only after a successful clear, so a refused one keeps the current
    // row.
    if (row >= 0 && row < static_cast<int>(lines_.size()) && debugger_.ClearName(lines_[row].id)) List();
  });
  connect(names_, &QListWidget::currentRowChanged, this, [this](int row) {
    // The row is -1 when nothing is current, and a line without a value id has nothing to clear.
    clear_->setEnabled(row >= 0 && row < static_cast<int>(lines_.size()) && lines_[row].id != kNoValue);
  });
  connect(names_, &QListWidget::itemDoubleClicked, this, [this] { ShowSelected(); });
  resize(520, 380);
  List();
}

void NamesDialog::List() {
  // The filter is stored in the debugger, so the next dialog opens with it.
  debugger_.filter() = Utf8ToCp1252(filter_->text().toStdString());
  NameLevel level;
  const int chosen = level_->currentIndex();
  if (chosen == 1) level.kind = NameLevel::kGlobal;
  // Entries 0 and 1 are "All" and "Global", so entry 4 means run frame 2. Entry 0 needs no case
  // because kAll is the default.
  if (chosen >= 2) level = {NameLevel::kFrame, chosen - 2};
  // Filled before the widget is cleared, because clearing can signal a row change whose handler
  // reads lines_.
  lines_ = debugger_.ListNames(debugger_.filter(), level, variables_->isChecked(), procedures_->isChecked());
  names_->clear();
  for (const NameLine& line : lines_) {
    QString text = FromSystem(line.name);
    if (!line.description.empty()) text += QLatin1Char('\t') + FromSystem(line.description);
    names_->addItem(text);
  }
  clear_->setEnabled(false);
}

void NamesDialog::ShowSelected() {
  const int row = names_->currentRow();
  if (row < 0 || row >= static_cast<int>(lines_.size())) return;
  const ValueId id = lines_[row].id;
  // An id is tried as a procedure first; an empty title means it is none, and it is then tried as
  // a value. If both come back empty, there is only a beep.
  DialogText text = debugger_.ShowProcedure(id);
  if (text.title.empty()) text = debugger_.ShowValue(id);
  if (text.title.empty()) {
    QApplication::beep();
    return;
  }
  QStringList lines;
  for (const std::string& line : text.lines) lines << FromSystem(line);
  QMessageBox::information(this, FromSystem(text.title), lines.join(QLatin1Char('\n')));
}

}  // namespace tessarin
