// The column format dialog.
#include "column_format_dialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "text_encoding.h"

namespace tessarin {

namespace {
// Lets the user pick or type a format for one column, with a sample that follows each change of
// the text, and applies it to the sheet on OK. The model works in CP1252 and the controls in
// QString, so text crosses through ToQt and FromQt.
QString ToQt(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }
std::string FromQt(const QString& text) { return Utf8ToCp1252(text.toStdString()); }
}  // namespace

ColumnFormatDialog::ColumnFormatDialog(std::function<SheetModel*()> model, int column, FormatLists& formats,
                                       QWidget* parent)
    : QDialog(parent), model_(std::move(model)), column_(column), lists_(formats) {
  setWindowTitle("Column format");
  auto* layout = new QVBoxLayout(this);
  combo_ = new QComboBox(this);
  combo_->setEditable(true);
  combo_->lineEdit()->setMaxLength(255);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  layout->addWidget(combo_);
  layout->addWidget(new QLabel("Sample:", this));
  sample_ = new QLabel(this);
  sample_->setMinimumWidth(200);
  layout->addWidget(sample_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  if (SheetModel* m = model_()) {
    for (const std::string& format : m->ColumnFormats(column_)) combo_->addItem(ToQt(format));
    const int choice = m->ColumnFormatChoice(column_);
    // A choice outside the list leaves the first format current, as the combo box selected it when
    // it was added.
    if (choice >= 0 && choice < combo_->count()) combo_->setCurrentIndex(choice);
  }
  // Connected after the list is filled, so filling it computes no samples; the call below shows
  // the first one.
  connect(combo_, &QComboBox::currentTextChanged, this, [this] { ShowSample(); });
  ShowSample();
}

void ColumnFormatDialog::ShowSample() {
  SheetModel* m = model_();
  sample_->setText(m != nullptr ? ToQt(m->FormatSample(column_, FromQt(combo_->currentText()))) : QString());
}

// The OK button's connection to the virtual QDialog::accept arrives here. Only the base call at
// the end closes the dialog as accepted, and a sheet that has gone closes it as cancelled.
void ColumnFormatDialog::accept() {
  SheetModel* m = model_();
  if (m == nullptr) {
    reject();
    return;
  }
  if (m->ApplyColumnFormat(column_, FromQt(combo_->currentText()), lists_)) QDialog::accept();
}

}  // namespace tessarin
