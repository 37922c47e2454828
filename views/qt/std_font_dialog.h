// The StdFont dialog on the desktop: face and size lists, the four style boxes and the sample, over the
// controller that holds the dialog's rules.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <array>

#include "fonts.h"
#include "qt_painter.h"

namespace tessarin {

class StdFontDialog final : public QDialog {
  Q_OBJECT
 public:
  StdFontDialog(StdFontController& controller, QtFontDevice& fonts, QWidget* parent = nullptr);

  QListWidget* faces() const { return faces_; }
  QListWidget* sizes() const { return sizes_; }
  QCheckBox* style_box(int index) const { return styles_[static_cast<std::size_t>(index)]; }
  QLabel* sample() const { return sample_; }

  // Runs the dialog modally over the controller: true for OK (Fonts' dialog runner).
  static bool Run(StdFontController& controller, QtFontDevice& fonts, QWidget* parent);

 private:
  void FillSizes();
  void ShowSample();

  StdFontController& controller_;
  QtFontDevice& fonts_;
  QListWidget* faces_;
  QListWidget* sizes_;
  std::array<QCheckBox*, 4> styles_{};
  QLabel* sample_;
  bool filling_ = false;
};

}  // namespace tessarin
