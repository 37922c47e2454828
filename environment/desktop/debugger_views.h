// The debugger's views: the strip (eight buttons, the status picture and the stop list), the call tree dialog and
// the names dialog, over the Debugger model. They only show the model and send it the user's commands.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>

#include "debugger.h"
#include "file_chooser.h"
#include "host.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessarin {

// The models' file dialogs over the host's.
class DialogFileChooser final : public FileChooser {
 public:
  DialogFileChooser(FileDialogs& dialogs, QWidget* parent) : dialogs_(dialogs), parent_(parent) {}
  std::optional<std::string> ChooseOpenFile(std::string_view prompt, std::string_view filter,
                                            std::string_view) override {
    return dialogs_.AskOpenFile(prompt, std::string(filter) + ";;All files (*)");
  }
  // The callers ask "Replace existing file?" themselves, so the dialog does not.
  std::optional<std::string> ChooseSaveFile(std::string_view prompt, std::string_view proposed) override;

 private:
  FileDialogs& dialogs_;
  QWidget* parent_;
};

class DebuggerStrip final : public QWidget, public DebuggerObserver {
  Q_OBJECT
 public:
  // `command` sends a button's command to the frame.
  DebuggerStrip(Debugger& debugger, std::function<void(int)> command, QWidget* parent = nullptr);
  void Refresh();
  void DebuggerChanged() override { Refresh(); }
  QPushButton* button(DebuggerButton which) const { return buttons_[static_cast<int>(which) - 1]; }
  QListWidget* stop_list() const { return list_; }
  QLabel* status() const { return status_; }

 private:
  Debugger& debugger_;
  std::function<void(int)> command_;
  std::array<QPushButton*, 8> buttons_{};
  QLabel* status_ = nullptr;
  QListWidget* list_ = nullptr;
};

class CallTreeDialog final : public QDialog {
  Q_OBJECT
 public:
  CallTreeDialog(Debugger& debugger, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }

 private:
  Debugger& debugger_;
  QListWidget* list_ = nullptr;
};

class NamesDialog final : public QDialog {
  Q_OBJECT
 public:
  NamesDialog(Debugger& debugger, QWidget* parent = nullptr);
  void List();
  QLineEdit* filter() const { return filter_; }
  QComboBox* level() const { return level_; }
  QListWidget* names() const { return names_; }
  QPushButton* clear_button() const { return clear_; }

 private:
  void ShowSelected();
  Debugger& debugger_;
  QLineEdit* filter_ = nullptr;
  QComboBox* level_ = nullptr;
  QCheckBox* variables_ = nullptr;
  QCheckBox* procedures_ = nullptr;
  QListWidget* names_ = nullptr;
  QPushButton* clear_ = nullptr;
  std::vector<NameLine> lines_;
};

}  // namespace tessarin
