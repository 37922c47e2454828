// Printing through QPrinter.
#include "qt_printer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "qt_painter.h"

namespace tessarin {

namespace {

// Prints through Qt, either to a configured printer queue or, when there is none, into a PDF file.
// Start brings up a Qt application if needed, settles the destination and calls Begin. The caller
// then draws through painter(), calls NewPage between pages and ends with Finish or Abort. A PDF
// grows in a temporary file and takes the target's name in Finish, so an aborted job leaves an
// earlier document in place.
constexpr int kResolution = 300;

// geometry() and painter() need a successful Begin, which creates the objects they use. open_ is
// true from there until Finish or Abort, and the destructor aborts a job that is still open.
class QtPrintJob final : public PrintJob {
 public:
  QtPrintJob() : fonts_(kResolution) {}
  ~QtPrintJob() override {
    if (open_) Abort();
  }

  bool Begin(std::string_view document_name, const std::string& queue, const std::string& file) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setResolution(kResolution);
    printer_->setDocName(QString::fromStdString(std::string(document_name)));
    printer_->setFullPage(false);
    if (!queue.empty()) {
      printer_->setPrinterName(QString::fromStdString(queue));
      destination_ = queue;
    } else {
      // The PDF goes to a temporary file in the target's folder, renamed over the target when complete.
      target_ = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
      // Qt replaces the Xs to make a unique name. Sharing the target's folder keeps both names on
      // one file system, which rename requires.
      temporary_ = std::make_unique<QTemporaryFile>(target_ + ".XXXXXX");
      temporary_->setAutoRemove(true);
      if (!temporary_->open()) {
        error_ = "Unable to print.";
        return false;
      }
      // The name is all that is needed from here on, as the printer opens the file by it.
      temporary_->close();
      printer_->setOutputFormat(QPrinter::PdfFormat);
      printer_->setOutputFileName(temporary_->fileName());
      destination_ = target_.toStdString();
    }
    // On failure open_ stays false, so there is nothing to abort, and auto-remove clears the
    // temporary file along with the job.
    if (!painter_.begin(printer_.get())) {
      error_ = "Unable to start print job.";
      return false;
    }
    open_ = true;
    qt_painter_ = std::make_unique<QtPainter>(painter_, fonts_);
    return true;
  }

  PageGeometry geometry() const override {
    PageGeometry g;
    // The area inside the margins, in device pixels: 8 printable inches at 300 per inch make 2400.
    const QRect page = printer_->pageLayout().paintRectPixels(printer_->resolution());
    g.width = page.width();
    g.height = page.height();
    g.dpi_x = printer_->resolution();
    g.dpi_y = printer_->resolution();
    g.colour = printer_->colorMode() == QPrinter::Color;
    return g;
  }
  Painter& painter() override { return *qt_painter_; }
  FontDevice& fonts() override { return fonts_; }

  bool NewPage() override { return printer_->newPage(); }

  // Returns false if the job is not open, so a second call has no effect. With a umask of 022 the
  // finished PDF gets mode 0644.
  bool Finish() override {
    if (!open_) return false;
    open_ = false;
    qt_painter_.reset();
    // Ending the painter writes out the rest of the document, so it has to come before the size
    // check and the rename.
    const bool ended = painter_.end();
    if (!temporary_) return ended;
    const QString written = temporary_->fileName();
    if (!ended || QFileInfo(written).size() == 0) {
      error_ = "Unable to print.";
      QFile::remove(written);
      return false;
    }
    // Replaces the earlier file only now that the new one is complete.
    if (std::rename(written.toLocal8Bit().constData(), target_.toLocal8Bit().constData()) != 0) {
      error_ = "Unable to print.";
      QFile::remove(written);
      return false;
    }
    // The file now bears the target's name, so nothing is left to delete under the old one.
    temporary_->setAutoRemove(false);
    // A temporary file is private to its owner; the document gets the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(target_.toLocal8Bit().constData(), 0666 & ~mask);
    return true;
  }

  void Abort() override {
    if (!open_) return;
    open_ = false;
    qt_painter_.reset();
    // Must come before end(), which would otherwise complete the job and hand it to the queue.
    if (!temporary_) printer_->abort();
    painter_.end();
    if (temporary_) QFile::remove(temporary_->fileName());
  }

  std::string error() const override { return error_; }
  std::string destination() const override { return destination_; }

 private:
  // Members are destroyed in reverse order, so the painter goes before the printer it draws on,
  // and qt_painter_ before the painter and fonts it refers to.
  std::unique_ptr<QPrinter> printer_;
  QPainter painter_;
  QtFontDevice fonts_;
  std::unique_ptr<QtPainter> qt_painter_;
  std::unique_ptr<QTemporaryFile> temporary_;
  QString target_;
  std::string destination_;
  std::string error_;
  bool open_ = false;
};

}  // namespace

namespace {
QGuiApplication* g_application = nullptr;  // the one brought up here, if any
}  // namespace

// An application that already exists is used as it is, and a platform chosen in the environment is
// kept.
void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // No display is needed to print or draw into images.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's own notes (about the session's runtime folder and the like) are not the program's output.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  });
  // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "tessarin";
  static char* argv[] = {name, nullptr};
  g_application = new QGuiApplication(argc, argv);
}

// Deletes only an application made here; with one from elsewhere the pointer is null and nothing
// happens. Print jobs must be gone by then.
void ShutDownGuiApplication() {
  delete g_application;
  g_application = nullptr;
}

// Returns null on failure, with the reason in error_, which is cleared at the start so that it
// speaks of the latest attempt.
std::unique_ptr<PrintJob> QtPrinters::Start(std::string_view document_name, std::string_view title) {
  EnsureGuiApplication();
  error_.clear();
  std::string queue = PrinterQueueOf(selection_);
  if (!queue.empty()) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(queue));
    if (info.isNull()) queue.clear();  // not a configured queue: print to a file
  }
  auto job = std::make_unique<QtPrintJob>();
  if (!job->Begin(document_name, queue, queue.empty() ? PdfFileFor(selection_, title) : std::string())) {
    error_ = job->error();
    return nullptr;
  }
  return job;
}

}  // namespace tessarin
