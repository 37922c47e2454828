// The desktop host's services.
#include "qt_host.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "text_encoding.h"

namespace tessarin {

// Goes through UTF-8 because QString's std::string conversions read and write UTF-8, not code page
// 1252.
QString ToQString(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }
std::string FromQString(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

namespace {

// Shared by the three questions of QtMessageBoxes. It blocks in the box's own event loop until a
// button is chosen, so other events of the program can run before it returns.
QMessageBox::StandardButton Ask(QWidget* parent, const std::string& caption, std::string_view text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  QMessageBox box(QMessageBox::Question, ToQString(caption), ToQString(text), buttons, parent);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void QtMessageBoxes::AlertBox(std::string_view text, std::string_view caption) {
  // An empty caption falls back to the one the questions use.
  QMessageBox box(QMessageBox::Warning, ToQString(caption.empty() ? std::string_view(caption_) : caption),
                  ToQString(text), QMessageBox::Ok, parent_);
  box.exec();
}

bool QtMessageBoxes::AskYesNo(bool default_no, std::string_view text) {
  return Ask(parent_, caption_, text, QMessageBox::Yes | QMessageBox::No,
             default_no ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

YesNoCancel QtMessageBoxes::AskYesNoCancel(int default_selector, std::string_view text) {
  // The selector is decoded by the shared helper, so 7 presets No here just as it does for any
  // other caller of it.
  const YesNoCancel preset = DefaultYesNoCancel(default_selector);
  const QMessageBox::StandardButton default_button = preset == YesNoCancel::Yes  ? QMessageBox::Yes
                                                     : preset == YesNoCancel::No ? QMessageBox::No
                                                                                 : QMessageBox::Cancel;
  switch (Ask(parent_, caption_, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, default_button)) {
    case QMessageBox::Yes:
      return YesNoCancel::Yes;
    case QMessageBox::No:
      return YesNoCancel::No;
    // Whatever is neither Yes nor No counts as Cancel.
    default:
      return YesNoCancel::Cancel;
  }
}

bool QtMessageBoxes::AskRetryCancel(std::string_view text) {
  return Ask(parent_, caption_, text, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) ==
         QMessageBox::Retry;
}

void QtMessageBoxes::Beep() { QApplication::beep(); }

bool QtInputSource::ReadAnswer(std::string_view caption, std::string_view prompt, std::string* answer) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(ToQString(caption));
  dialog.setLabelText(ToQString(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  // QInputDialog has no length setting of its own, so the limit is put on the line edit inside it,
  // before the dialog is shown.
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(static_cast<int>(kAnswerLimit));
  // On Cancel *answer keeps its former value.
  if (dialog.exec() != QDialog::Accepted) return false;
  *answer = FromQString(dialog.textValue());
  return true;
}

bool QtInputSource::AskTryAgain(std::string_view question) {
  // The title is fixed here; a caption set on QtMessageBoxes does not reach this question.
  return QMessageBox::question(parent_, QStringLiteral("Tessarin"), ToQString(question)) == QMessageBox::Yes;
}

ClipboardStatus QtClipboard::GetText(std::string* text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return ClipboardStatus::Unavailable;
  const QString contents = clipboard->text();
  // A null string means the clipboard offers no text; an empty but non-null one goes on and
  // returns Ok with empty text.
  if (contents.isNull()) return ClipboardStatus::Unavailable;
  // The system's texts end lines in CR LF.
  std::string bytes = FromQString(contents);
  std::string converted;
  converted.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a line feed without a carriage return before it gains one: "a\nb" becomes "a\r\nb",
    // while "a\r\nb" stays as it is. The i == 0 test guards the look back at the first byte.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) converted += '\r';
    converted += bytes[i];
  }
  *text = std::move(converted);
  return ClipboardStatus::Ok;
}

ClipboardStatus QtClipboard::SetText(std::string_view text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return ClipboardStatus::Unavailable;
  QString contents = ToQString(text);
  // The reverse of GetText, so other programs get plain LF line ends; a lone CR is left in place.
  contents.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  clipboard->setText(contents);
  return ClipboardStatus::Ok;
}

// The chosen path is returned as UTF-8, not code page 1252, so a name with characters outside that
// page still opens the right file. No choice gives nullopt.
std::optional<std::string> QtFileDialogs::AskOpenFile(std::string_view caption, std::string_view filter) {
  const QString name = QFileDialog::getOpenFileName(parent_, ToQString(caption), QString(), ToQString(filter));
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

std::optional<std::string> QtFileDialogs::AskSaveFile(std::string_view caption, std::string_view filter,
                                                      std::string_view suggested) {
  // The suggested name is read as UTF-8, like the returned path, whereas caption and filter are
  // code page 1252.
  const QString name = QFileDialog::getSaveFileName(parent_, ToQString(caption),
                                                    QString::fromStdString(std::string(suggested)), ToQString(filter));
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

void QtMessageLoop::Poll() {
  // The interpreter asks every so many statements; waiting events are handled at most every few milliseconds.
  const std::uint64_t now = clock_.TickCount();
  // With the last poll at 1000, a call at 1024 returns at once and one at 1025 handles events.
  if (now - last_poll_ < kPollIntervalMs) return;
  // Stamped before the events run, so a handler that calls Poll again within the interval returns
  // at once instead of nesting.
  last_poll_ = now;
  QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(kPollIntervalMs));
}

void QtMessageLoop::PollNow() {
  // Skips the interval test but still moves the stamp, so the next Poll holds off for a full
  // interval.
  last_poll_ = clock_.TickCount();
  QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(kPollIntervalMs));
}

void QtMessageLoop::Wait(std::chrono::milliseconds time, const std::function<bool()>& stop) {
  const std::uint64_t end = clock_.TickCount() + static_cast<std::uint64_t>(time.count());
  for (;;) {
    // Asked before the clock is read, so even a zero wait consults stop once, and a stop raised by
    // an event handler ends the wait on the next round.
    if (stop && stop()) return;
    const std::uint64_t now = clock_.TickCount();
    if (now >= end) return;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(std::min<std::uint64_t>(end - now, 50)));
  }
}

// The frame is the common parent of boxes, input and dialogs, each holding it in a QPointer that
// turns null if the frame is destroyed first. The message loop keeps a reference to clock_, so
// clock_ must stay declared before loop_ to outlive it.
QtHost::QtHost(QMdiArea& area, QWidget* frame)
    : windows_(area), boxes_(frame), input_(frame), dialogs_(frame) {}

}  // namespace tessarin
