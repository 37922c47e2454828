// The Find, Replace and Where dialogs of program windows and Logs, and the question asked before each
// replacement of a confirmed Replace All.
#pragma once

#include <QDialog>
#include <optional>

#include "editor_text.h"

class QLineEdit;
class QRadioButton;
class QCheckBox;

namespace tessarin {

class FindDialog final : public QDialog {
  Q_OBJECT
 public:
  enum class Outcome { Cancel, Find, ReplaceNext, ReplaceAll };
  // `replace`: the Replace dialog (with the replacement field, the confirm box and Replace All).
  FindDialog(const FindSettings& settings, bool replace, QWidget* parent);
  // The dialog's settings as the user left them (stored by the caller for OK and Replace All only).
  FindSettings Settings() const;
  Outcome outcome() const { return outcome_; }

 private:
  void Finish(Outcome outcome);

  bool replace_;
  FindSettings start_;
  QLineEdit* find_ = nullptr;
  QLineEdit* replacement_ = nullptr;
  QRadioButton* scopes_[3] = {};
  QCheckBox* case_sensitive_ = nullptr;
  QCheckBox* by_word_ = nullptr;
  QCheckBox* confirm_ = nullptr;
  Outcome outcome_ = Outcome::Cancel;
};

// Dialog 4: "At line:" preset with the caret's line. The number typed, or nullopt for Cancel.
std::optional<int> AskWhere(int caret_line, QWidget* parent);

// "Replace selection?" with Yes, No and Cancel.
enum class ReplaceAnswer { Yes, No, Cancel };
ReplaceAnswer AskReplaceSelection(QWidget* parent);

}  // namespace tessarin
