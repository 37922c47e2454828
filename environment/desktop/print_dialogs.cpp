// Printing from the frame.
#include "print_dialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "profile.h"
#include "session.h"
#include "settings.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

// Lets the user choose a print device, prints one tool at a time and offers a stop dialog while a
// job runs. The choice travels as one line of the form device,driver,port: the setup dialog reads
// it to select an entry and builds it again on OK, and FramePrinting stores it in the printer
// selection it lends to the session. FramePrinting is also the print engine's monitor, so its job
// callbacks show and hide the stop dialog and report whether Stop was pressed. Selection changes
// and job transitions end in the `changed` callback.
constexpr int kLineRole = Qt::UserRole;
const QString kPdfDevice = QStringLiteral("PDF");

// The index counts from zero and a missing field gives an empty string: in "PDF,PDF,/tmp/a.pdf"
// index 2 is the path, in an empty line it is empty.
QString Field(const QString& line, int index) { return line.section(QLatin1Char(','), index, index).trimmed(); }

}  // namespace

PrinterSetupDialog::PrinterSetupDialog(const std::string& device_line, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("printerSetup"));
  setWindowTitle(QStringLiteral("Printer Setup"));
  auto* layout = new QVBoxLayout(this);
  setMinimumWidth(460);
  auto* printer_label = new QLabel(QStringLiteral("&Printer:"), this);
  layout->addWidget(printer_label);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("printers"));
  list_->setMaximumHeight(8 * list_->fontMetrics().height());
  printer_label->setBuddy(list_);
  layout->addWidget(list_);
  const QString current = QString::fromStdString(device_line);
  const QString current_device = Field(current, 0);
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    auto* item = new QListWidgetItem(name + QStringLiteral(" on CUPS"), list_);
    // The queue name is both device and port, so a queue Office is stored as "Office,CUPS,Office"
    // and device_line() returns it unchanged.
    item->setData(kLineRole, name + QStringLiteral(",CUPS,") + name);
    if (name == current_device) list_->setCurrentItem(item);
  }
  auto* pdf = new QListWidgetItem(QStringLiteral("Print to PDF file"), list_);
  // Only the marker is stored, because the port of this entry is the file name typed below;
  // device_line() joins the two.
  pdf->setData(kLineRole, kPdfDevice);
  // Reached when the device line is empty, names PDF or names a queue that is not listed; the PDF
  // entry then makes sure something is selected.
  if (list_->currentItem() == nullptr) list_->setCurrentItem(pdf);

  auto* file_row = new QHBoxLayout();
  auto* file_label = new QLabel(QStringLiteral("&File name:"), this);
  file_ = new QLineEdit(this);
  file_->setObjectName(QStringLiteral("pdfFile"));
  file_label->setBuddy(file_);
  const QString port = Field(current, 2);
  // A queue's port is not a file name, so the field is filled only from a port that ends in .pdf.
  file_->setText(port.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? port : QString());
  browse_ = new QPushButton(QStringLiteral("&Browse..."), this);
  file_row->addWidget(file_label);
  file_row->addWidget(file_, 1);
  file_row->addWidget(browse_);
  layout->addLayout(file_row);
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Print to PDF file"), file_->text(),
                                                      QStringLiteral("PDF files (*.pdf)"));
    if (!name.isEmpty()) file_->setText(name);
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(list_, &QListWidget::currentItemChanged, this, [this] { SelectionChanged(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  // The initial selection was made before the signal was connected, so the enabled states are set
  // once by hand.
  SelectionChanged();
}

void PrinterSetupDialog::SelectionChanged() {
  const bool pdf = list_->currentItem() != nullptr && list_->currentItem()->data(kLineRole).toString() == kPdfDevice;
  file_->setEnabled(pdf);
  browse_->setEnabled(pdf);
}

// An empty result means no entry, which FramePrinting::configured() takes as no printer. Read it
// after accept(), which has completed the PDF name; before that the name is as typed.
std::string PrinterSetupDialog::device_line() const {
  if (list_->currentItem() == nullptr) return {};
  const QString line = list_->currentItem()->data(kLineRole).toString();
  if (line != kPdfDevice) return line.toStdString();
  return (kPdfDevice + QStringLiteral(",PDF,") + file_->text().trimmed()).toStdString();
}

// Both OK and a double click on an entry end here, since accept() is virtual. A refused PDF name
// returns without closing, so the dialog stays open for a correction.
void PrinterSetupDialog::accept() {
  if (list_->currentItem() != nullptr && list_->currentItem()->data(kLineRole).toString() == kPdfDevice) {
    QString name = file_->text().trimmed();
    // The device line separates its fields with commas, so the file name cannot hold one.
    if (name.isEmpty() || name.contains(QLatin1Char(','))) {
      QMessageBox::warning(this, windowTitle(),
                           name.isEmpty() ? QStringLiteral("Please give the name of the PDF file to print to.")
                                          : QStringLiteral("The file name cannot contain a comma."));
      file_->setFocus();
      return;
    }
    // "report" becomes "report.pdf", while "Report.PDF" stays as it is. The constructor relies on
    // this suffix to recognise the file name when the dialog is opened again.
    if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
    // The path is fixed now, so a later change of the current directory does not move the output.
    file_->setText(QFileInfo(name).absoluteFilePath());
  }
  QDialog::accept();
}

AbortPrintDialog::AbortPrintDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("abortPrint"));
  setWindowTitle(QString::fromLatin1(kApplicationName));
  // While it is shown the rest of the environment takes no input.
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("%1 Printing").arg(QString::fromLatin1(kApplicationName)), this);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  auto* grid = new QHBoxLayout();
  grid->addWidget(new QLabel(QStringLiteral("Document:"), this));
  document_ = new QLabel(this);
  document_->setObjectName(QStringLiteral("document"));
  grid->addWidget(document_, 1);
  layout->addLayout(grid);
  auto* page_row = new QHBoxLayout();
  page_row->addWidget(new QLabel(QStringLiteral("Page:"), this));
  page_ = new QLabel(this);
  page_->setObjectName(QStringLiteral("page"));
  page_row->addWidget(page_, 1);
  layout->addLayout(page_row);
  auto* stop = new QPushButton(QStringLiteral("Stop Printing"), this);
  stop->setObjectName(QStringLiteral("stopPrinting"));
  stop->setDefault(true);
  layout->addWidget(stop, 0, Qt::AlignCenter);
  // The click only records the wish; the dialog stays up until JobHidden(), and the flag is read
  // through StopPressed().
  connect(stop, &QPushButton::clicked, this, [this] {
    stop_pressed_ = true;
    page_->setText(QStringLiteral("Cancelling..."));
  });
}

void AbortPrintDialog::Show(const QString& title, const QString& page) {
  document_->setText(title);
  // After Stop was pressed a further page must not overwrite "Cancelling...".
  if (!stop_pressed_) page_->setText(page);
  if (!isVisible()) {
    show();
    raise();
  }
}

// The session keeps pointers to this object and its printers, and the destructor uses the session
// again, so the session must outlive this object.
FramePrinting::FramePrinting(QWidget* frame, Session& session, const std::string& user_profile_path,
                             std::function<void()> changed)
    : frame_(frame), session_(session), changed_(std::move(changed)) {
  ProfileFile profile(user_profile_path);
  if (profile.Load()) printers_.set_selection({profile.GetString("windows", "device", "")});
  session_.set_printers(&printers_);
  session_.print_engine().set_monitor(this);
}

// Both registrations are withdrawn before the members go. The dialog is a child of the frame; if
// the frame has already deleted it, the QPointer is null and the delete does nothing.
FramePrinting::~FramePrinting() {
  session_.print_engine().set_monitor(nullptr);
  session_.set_printers(nullptr);
  delete abort_.data();
}

bool FramePrinting::printing() const { return session_.print_engine().printing(); }

// The job runs on a cleared run report, so an error text found afterwards is its own, and the
// earlier report is put back before the message box opens.
bool FramePrinting::Print(ToolRecord& tool) {
  ErrorReport& report = session_.report();
  const RunReport saved = report.SaveRunReport();
  report.ClearRunReport();
  const bool printed = session_.tool_printing().MenuPrint(tool);
  // A copy, because RestoreRunReport() replaces the report it is read from.
  const std::string error = report.run_report().error_text;
  report.RestoreRunReport(saved);
  // Outside a run a failure is not pending anywhere: its text is what tells.
  if (!error.empty()) report.AlertBox(0, error);
  if (changed_) changed_();
  return printed && error.empty();
}

bool FramePrinting::Setup() {
  PrinterSetupDialog dialog(device_line(), frame_);
  // Cancel leaves the selection alone and skips the callback; OK counts as a change even for the
  // same entry.
  if (dialog.exec() != QDialog::Accepted) return false;
  // The selection holds for the session; the profile keeps the user's own device line.
  printers_.set_selection({dialog.device_line()});
  if (changed_) changed_();
  return true;
}

void FramePrinting::JobShown(std::string_view title, std::string_view page_text) {
  // A missing or hidden dialog marks the start of a job. Only then is the stop flag cleared;
  // clearing it on later calls would lose a press made between two pages.
  const bool fresh = abort_.isNull() || !abort_->isVisible();
  if (abort_.isNull()) abort_ = new AbortPrintDialog(frame_);
  // Must precede Show(), which leaves the page label alone while the flag is set.
  if (fresh) abort_->Reset();
  abort_->Show(QString::fromStdString(Cp1252ToUtf8(title)), QString::fromStdString(std::string(page_text)));
  if (fresh && changed_) changed_();
}

// The dialog is hidden, not deleted, and JobShown() uses it again for the next job.
void FramePrinting::JobHidden() {
  if (!abort_.isNull()) abort_->hide();
  if (changed_) changed_();
}

bool FramePrinting::StopPressed() {
  // Delivers a waiting click on Stop Printing before the flag is read. Other event handlers can
  // run inside this call too, so the dialog pointer is tested only afterwards.
  QCoreApplication::processEvents();
  return !abort_.isNull() && abort_->stop_pressed();
}

}  // namespace tessarin
