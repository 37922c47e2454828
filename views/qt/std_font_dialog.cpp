// The StdFont dialog.
#include "std_font_dialog.h"

#include <QGridLayout>
#include <QPushButton>

#include "text_encoding.h"

namespace tessarin {

namespace {
// Lets the user choose a face, a size and styles for a font, with the choices held in a
// controller. Each change goes to the controller first, and the sample is then shown in the font
// the controller has. A new face also refills the size list, with filling_ keeping the list's own
// signals from being taken for choices.
QString ToQt(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }
}  // namespace

StdFontDialog::StdFontDialog(StdFontController& controller, QtFontDevice& fonts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), controller_(controller), fonts_(fonts) {
  setWindowTitle(ToQt(controller.caption()));
  auto* layout = new QGridLayout(this);
  // The window is frameless and has no title bar, so the caption is shown as a label across the
  // top.
  layout->addWidget(new QLabel(ToQt(controller.caption()), this), 0, 0, 1, 3);
  faces_ = new QListWidget(this);
  sizes_ = new QListWidget(this);
  sizes_->setMaximumWidth(70);
  layout->addWidget(faces_, 1, 0, 4, 1);
  layout->addWidget(sizes_, 1, 1, 4, 1);
  // The order matters, because a box's index gives its style bit: Bold 1, Italics 2, Underline 4,
  // Strikeout 8.
  const char* names[4] = {"Bold", "Italics", "Underline", "Strikeout"};
  for (int i = 0; i < 4; ++i) {
    styles_[static_cast<std::size_t>(i)] = new QCheckBox(names[i], this);
    layout->addWidget(styles_[static_cast<std::size_t>(i)], 1 + i, 2);
    connect(styles_[static_cast<std::size_t>(i)], &QCheckBox::toggled, this, [this, i] {
      controller_.ToggleStyle(1 << i);
      ShowSample();
    });
  }
  sample_ = new QLabel(ToQt(controller.sample_text()), this);
  sample_->setFrameStyle(QFrame::Box | QFrame::Plain);
  sample_->setWordWrap(true);
  sample_->setMinimumHeight(48);
  layout->addWidget(sample_, 5, 0, 1, 3);
  auto* ok = new QPushButton(ToQt(controller.ok_text()), this);
  auto* cancel = new QPushButton(ToQt(controller.cancel_text()), this);
  ok->setDefault(true);
  layout->addWidget(ok, 6, 1);
  layout->addWidget(cancel, 6, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  for (const std::string& face : controller.faces()) faces_->addItem(ToQt(face));
  // Set before the handlers are connected, so the starting choice is not sent back to the
  // controller.
  faces_->setCurrentRow(controller.selected_face());
  FillSizes();
  connect(faces_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_ || row < 0) return;
    // The face is selected first, because FillSizes then reads the sizes and the selected size
    // from the controller.
    controller_.SelectFace(row);
    FillSizes();
  });
  connect(sizes_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_ || row < 0) return;
    controller_.SelectSize(row);
    ShowSample();
  });
}

void StdFontDialog::FillSizes() {
  // Clearing and filling the list changes its current row, and the handler would pass those rows
  // on as sizes the user picked.
  filling_ = true;
  sizes_->clear();
  for (int size : controller_.sizes()) sizes_->addItem(QString::number(size));
  sizes_->setCurrentRow(controller_.selected_size());
  filling_ = false;
  // The row set above was muted, so the sample has to be refreshed here.
  ShowSample();
}

void StdFontDialog::ShowSample() {
  // When the controller has no font, the sample keeps the one it showed last.
  if (controller_.sample_font() != kNoFont) sample_->setFont(fonts_.FontOf(controller_.sample_font()));
}

// Blocks until the dialog closes. The choices stay in the controller, so only OK or not is
// returned.
bool StdFontDialog::Run(StdFontController& controller, QtFontDevice& fonts, QWidget* parent) {
  StdFontDialog dialog(controller, fonts, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace tessarin
