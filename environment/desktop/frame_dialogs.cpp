// The frame's small windows.
#include "frame_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "message_format.h"
#include "qt_host.h"

namespace tessarin {

// Holds the small windows around the frame and the drawing helpers they share. Fonts are described
// by short strings that one function parses, and the boxes and the banner use it for their labels.
// The error box, the About box and the window list are dialogs that end at a click or a button,
// while the banner is a child widget that the frame places and removes. The help window loads its
// keyword index once, when it is made, and its page requests then go through a check that the
// page's file exists, except for keyword lookups.
QFont FontFromDescription(std::string_view description) {
  std::string_view face = description;
  std::string_view rest;
  // "Helv-10/B" splits into the face "Helv" and the rest "10/B", which gives size 10 and the style
  // letter B. Without a dash the whole text is the face, the size falls back to 8 and no style is
  // set.
  if (std::size_t dash = description.find('-'); dash != std::string_view::npos) {
    face = description.substr(0, dash);
    rest = description.substr(dash + 1);
  }
  // Reading stops at the first character that is not a digit, or once the value has reached 1000,
  // so a long number cannot overflow: "123456" gives 1234.
  int size = 0;
  std::size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && size < 1000) size = size * 10 + (rest[i++] - '0');
  std::string_view styles;
  if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) styles = rest.substr(slash + 1);
  QString family = ToQString(face);
  // The comparisons use the name as it came in, so a family replaced by one line is not looked at
  // again by the next.
  const QString lower = family.toLower();
  if (lower == QLatin1String("helv") || lower == QLatin1String("helvetica")) family = QStringLiteral("DejaVu Sans");
  if (lower == QLatin1String("courier")) family = QStringLiteral("DejaVu Sans Mono");
  if (lower == QLatin1String("tms rmn")) family = QStringLiteral("DejaVu Serif");
  QFont font(family, size > 0 ? size : 8);
  for (char c : styles) {
    if (c == 'B' || c == 'b') font.setBold(true);
    if (c == 'I' || c == 'i') font.setItalic(true);
    if (c == 'U' || c == 'u') font.setUnderline(true);
    if (c == 'S' || c == 's') font.setStrikeOut(true);
  }
  return font;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1F, 0x4E, 0x9A));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The letter and the corners scale with the tile: at 16 pixels the letter is 12 high, at 48 it
    // is 36 with a corner radius of 8.
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("T"));
    icon.addPixmap(pixmap);
  }
  return icon;
}

ErrorBox::ErrorBox(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title + QStringLiteral(" Error"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("errorText"));
  label->setFont(FontFromDescription("Helv-8"));
  // Error text may contain characters such as < and &; as plain text they are shown as they are
  // and not read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setMinimumWidth(320);
  layout->addWidget(label);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Ok)->setFocus();
}

// The label leaves mouse presses alone, so a click on the text reaches the dialog as well.
void ErrorBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) accept();
}

StartUpBanner::StartUpBanner(QWidget* frame) : QFrame(frame) {
  setObjectName(QStringLiteral("startUpBanner"));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  // Clicks go through the banner to whatever lies under it, so the click that makes it go still
  // does its work.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  auto* name = new QLabel(QStringLiteral("Tessarin"));
  name->setFont(FontFromDescription("Helv-10/B"));
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  for (MessageCode code : {msg::TessarinInteractiveProgrammingEnvironment, msg::ProgramsWrittenProgramWindowsRunGo,
                           msg::ChooseHelpLanguageReference, msg::Ready}) {
    auto* line = new QLabel(ToQString(LoadMessage(code)));
    line->setFont(FontFromDescription("Helv-8"));
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
  }
  auto* version = new QLabel(QStringLiteral("Version 1.0"));
  version->setFont(FontFromDescription("Helv-8"));
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(version);
  adjustSize();
}

// Needs a parent widget. A banner of 300 by 120 in a frame of 1024 by 720 goes to (362, 300). It
// is raised because the frame's other children would otherwise be able to cover it.
void StartUpBanner::Centre() {
  adjustSize();
  QWidget* frame = parentWidget();
  move((frame->width() - width()) / 2, (frame->height() - height()) / 2);
  raise();
}

namespace {

// The animated About box: the product name's colour runs round the colour wheel every 50 ms until it closes.
class AboutBox final : public QDialog {
 public:
  AboutBox(QWidget* parent, bool animated) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Tessarin"));
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel();
    icon->setPixmap(ApplicationIcon().pixmap(48, 48));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    name_ = new QLabel(QStringLiteral("Tessarin"));
    name_->setFont(FontFromDescription("Helv-14/B"));
    column->addWidget(name_);
    column->addWidget(new QLabel(QStringLiteral("Version 1.0")));
    column->addWidget(new QLabel(ToQString(LoadMessage(msg::TessarinInteractiveProgrammingEnvironment))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    layout->addLayout(column);
    if (animated) {
      auto* timer = new QTimer(this);
      connect(timer, &QTimer::timeout, this, [this] {
        // Steps of 6 from 220 pass 358 and go on at 4, so the hue stays within 0 to 359 and a full
        // turn takes 60 ticks, or three seconds.
        hue_ = (hue_ + 6) % 360;
        name_->setStyleSheet(QStringLiteral("color: %1").arg(QColor::fromHsv(hue_, 200, 160).name()));
      });
      timer->start(50);
    }
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) accept();
  }

 private:
  QLabel* name_;
  int hue_ = 220;
};

}  // namespace

void ShowAboutBox(QWidget* parent, bool plain) {
  AboutBox box(parent, !plain);
  box.exec();
}

// The result is an index into `titles`, since the rows keep that order. With `active` negative no
// row is marked; pressing OK with no current row gives -1, just like Cancel.
int AskSelectWindow(const std::vector<QString>& titles, int active, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Select Window"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget();
  list->setObjectName(QStringLiteral("windowList"));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    list->addItem(static_cast<int>(i) == active ? titles[i] + QStringLiteral(" <--") : titles[i]);
  }
  if (active >= 0) list->setCurrentRow(active);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

HelpWindow::HelpWindow(QString folder) : folder_(std::move(folder)) {
  setWindowTitle(QStringLiteral("Tessarin Help"));
  browser_ = new QTextBrowser();
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  // Links between the pages can be relative, as they are looked up in the help folder.
  browser_->setSearchPaths({folder_});
  browser_->setOpenLinks(true);
  setCentralWidget(browser_);
  auto* bar = addToolBar(QStringLiteral("Help"));
  bar->setMovable(false);
  bar->addAction(QStringLiteral("&Contents"), this, &HelpWindow::ShowContents);
  bar->addAction(QStringLiteral("&Back"), browser_, &QTextBrowser::backward);
  resize(640, 520);
  QFile index(folder_ + QStringLiteral("/keywords.txt"));
  // Without the file the index stays empty and ShowKeyword answers false for every word.
  if (index.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QTextStream in(&index);
    while (!in.atEnd()) {
      const QStringList parts = in.readLine().split(QLatin1Char('\t'));
      bool ok = false;
      if (parts.size() == 2) {
        const int topic = parts[1].trimmed().toInt(&ok);
        // Lines without exactly one TAB, or with a topic that is not a number, are passed over.
        // For a keyword listed twice the first line counts, since emplace does not overwrite.
        if (ok) keywords_.emplace(parts[0].trimmed().toLower(), topic);
      }
    }
  }
}

void HelpWindow::ShowPage(const QString& file) {
  if (!QFile::exists(folder_ + QLatin1Char('/') + file)) {
    // The names are escaped because they become part of the HTML. Both go into one arg() call, so
    // a "%2" inside the folder's name is not taken for a place to fill.
    browser_->setHtml(QStringLiteral("<h2>Help is not available</h2><p>The help folder <tt>%1</tt> has no page "
                                     "<tt>%2</tt>.</p>")
                          .arg(folder_.toHtmlEscaped(), file.toHtmlEscaped()));
  } else {
    browser_->setSource(QUrl::fromLocalFile(folder_ + QLatin1Char('/') + file));
  }
  show();
  raise();
  activateWindow();
}

void HelpWindow::ShowContents() { ShowPage(QStringLiteral("index.html")); }
void HelpWindow::ShowTopic(int topic) { ShowPage(QString::number(topic) + QStringLiteral(".html")); }
void HelpWindow::ShowUsingHelp() { ShowPage(QStringLiteral("usinghelp.html")); }

// An unknown keyword returns before the window is shown or its page changed, which lets the caller
// show something else instead.
bool HelpWindow::ShowKeyword(const QString& keyword) {
  auto it = keywords_.find(keyword.toLower());
  if (it == keywords_.end()) return false;
  // The topic's page, at the keyword's own place in it.
  QUrl page = QUrl::fromLocalFile(folder_ + QLatin1Char('/') + QString::number(it->second) + QStringLiteral(".html"));
  // The fragment is lower-cased, so the anchors in the pages must be lower case to be found.
  page.setFragment(keyword.toLower());
  browser_->setSource(page);
  show();
  raise();
  activateWindow();
  return true;
}

QString HelpWindow::current_page() const { return browser_->source().fileName(); }

}  // namespace tessarin
