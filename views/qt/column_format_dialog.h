// The column format dialog of a Sheet ("Column format"): the formats of the column's type in a combo box that
// also takes a new format, a sample of the variable formatted with it, OK and Cancel. OK with a text that is not a
// valid format shows "Invalid format." and keeps the dialog open.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <functional>

#include "sheet_model.h"

namespace tessarin {

class ColumnFormatDialog final : public QDialog {
  Q_OBJECT
 public:
  // `model` gives the sheet's model each time it is needed (null once the sheet has gone).
  ColumnFormatDialog(std::function<SheetModel*()> model, int column, FormatLists& formats, QWidget* parent = nullptr);

  QComboBox* formats() const { return combo_; }
  QLabel* sample() const { return sample_; }
  void accept() override;

 private:
  void ShowSample();

  std::function<SheetModel*()> model_;
  int column_;
  FormatLists& lists_;
  QComboBox* combo_;
  QLabel* sample_;
};

}  // namespace tessarin
