// The Find, Replace and Where dialogs.
#include "edit_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "qt_host.h"

namespace tessarin {

// Builds the questions of the editing commands and turns the user's answers into plain values. The
// find dialog copies the given settings into its widgets; its buttons close it through Finish,
// which records the outcome before it ends the dialog, and Settings then reads the widgets back
// over the copy it started from. The widgets that only the replace form needs stay null in the
// plain form, so code that reads them tests the pointer first. The line and replacement questions
// run their own dialogs and return once the user has answered.
FindDialog::FindDialog(const FindSettings& settings, bool replace, QWidget* parent)
    : QDialog(parent), replace_(replace), start_(settings) {
  setWindowTitle(replace ? tr("Replace") : tr("Find"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout();
  find_ = new QLineEdit(ToQString(settings.find_text));
  find_->setMaxLength(static_cast<int>(kFindFieldLimit));
  find_->setObjectName(QStringLiteral("findText"));
  fields->addRow(tr("Fi&nd what:"), find_);
  if (replace) {
    replacement_ = new QLineEdit(ToQString(settings.replace_text));
    replacement_->setMaxLength(static_cast<int>(kFindFieldLimit));
    replacement_->setObjectName(QStringLiteral("replaceText"));
    fields->addRow(tr("Re&place with:"), replacement_);
  }
  layout->addLayout(fields);

  auto* scope = new QGroupBox(tr("Scope"));
  auto* scope_layout = new QVBoxLayout(scope);
  const char* names[] = {"&Entire file", "From &insertion point", "Within current &selection"};
  for (int i = 0; i < 3; ++i) {
    scopes_[i] = new QRadioButton(tr(names[i]));
    scope_layout->addWidget(scopes_[i]);
  }
  // The scope's numeric value picks the button, and Settings turns the index back into a
  // FindScope, so the order of the labels above must follow the order of the enum.
  scopes_[static_cast<int>(settings.scope)]->setChecked(true);
  layout->addWidget(scope);

  case_sensitive_ = new QCheckBox(tr("&Case sensitive"));
  case_sensitive_->setChecked(settings.case_sensitive);
  by_word_ = new QCheckBox(tr("By &word"));
  by_word_->setChecked(settings.by_word);
  layout->addWidget(case_sensitive_);
  layout->addWidget(by_word_);
  if (replace) {
    confirm_ = new QCheckBox(tr("C&onfirm each replace"));
    confirm_->setChecked(settings.confirm_each);
    layout->addWidget(confirm_);
  }

  auto* buttons = new QDialogButtonBox();
  QPushButton* ok = buttons->addButton(replace ? tr("Replace &Next") : tr("&Find"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { Finish(replace_ ? Outcome::ReplaceNext : Outcome::Find); });
  if (replace) {
    QPushButton* all = buttons->addButton(tr("Replace &All"), QDialogButtonBox::ActionRole);
    all->setObjectName(QStringLiteral("replaceAll"));
    connect(all, &QPushButton::clicked, this, [this] { Finish(Outcome::ReplaceAll); });
  }
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  connect(cancel, &QPushButton::clicked, this, [this] { Finish(Outcome::Cancel); });
  layout->addWidget(buttons);
  find_->selectAll();
  find_->setFocus();
}

FindSettings FindDialog::Settings() const {
  // Starting from the copy keeps what has no widget here: the plain find form leaves the
  // replacement text and the confirm choice as they were, so a later Replace still has them.
  FindSettings settings = start_;
  settings.find_text = FromQString(find_->text());
  if (replacement_ != nullptr) settings.replace_text = FromQString(replacement_->text());
  for (int i = 0; i < 3; ++i) {
    if (scopes_[i]->isChecked()) settings.scope = static_cast<FindScope>(i);
  }
  settings.case_sensitive = case_sensitive_->isChecked();
  settings.by_word = by_word_->isChecked();
  if (confirm_ != nullptr) settings.confirm_each = confirm_->isChecked();
  return settings;
}

void FindDialog::Finish(Outcome outcome) {
  // The outcome is stored before the dialog ends, because the caller reads it as soon as exec()
  // returns. Escape does not come through here; outcome_ then still has its initial value, Cancel.
  outcome_ = outcome;
  if (outcome == Outcome::Cancel) {
    reject();
  } else {
    accept();
  }
}

std::optional<int> AskWhere(int caret_line, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QObject::tr("Where"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(QObject::tr("&At line:"));
  auto* number = new QLineEdit(QString::number(caret_line));
  number->setObjectName(QStringLiteral("lineNumber"));
  // The validator also lets zero and negative numbers through, so the caller has to check the
  // range. The line edit is its parent and deletes it.
  number->setValidator(new QIntValidator(-999999, 999999, number));
  label->setBuddy(number);
  row->addWidget(label);
  row->addWidget(number);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox();
  QPushButton* go = buttons->addButton(QObject::tr("&Goto"), QDialogButtonBox::AcceptRole);
  go->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  number->selectAll();
  number->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  bool ok = false;
  const int line = number->text().toInt(&ok);
  // An empty field or a lone minus sign is no number, and is answered like Cancel.
  if (!ok) return std::nullopt;
  return line;
}

ReplaceAnswer AskReplaceSelection(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QObject::tr("Replace"), QObject::tr("Replace selection?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setWindowModality(Qt::ApplicationModal);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return ReplaceAnswer::Yes;
    case QMessageBox::No:
      return ReplaceAnswer::No;
    // Escape and closing the box end up here too, as the box has a Cancel button.
    default:
      return ReplaceAnswer::Cancel;
  }
}

}  // namespace tessarin
