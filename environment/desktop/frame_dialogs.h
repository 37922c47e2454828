// The frame's small windows: the error box, the start-up banner, the About box, the window list and the help
// window.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

class QTextBrowser;
class QListWidget;

namespace tessarin {

// The font of a font description ("Helv-8", "Courier-10/B"): Helv is DejaVu Sans, Courier DejaVu Sans Mono,
// Tms Rmn DejaVu Serif; any other face is asked for by its name.
QFont FontFromDescription(std::string_view description);

// The product's icon: a white T on a blue tile.
QIcon ApplicationIcon();

// The error box: caption "<title> Error", the run's error text, OK. OK, Escape or a click on its body close it.
class ErrorBox final : public QDialog {
  Q_OBJECT
 public:
  ErrorBox(const QString& title, const QString& text, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The start-up banner: a framed child of the frame, centred on it, that goes at the first key or click.
class StartUpBanner final : public QFrame {
  Q_OBJECT
 public:
  explicit StartUpBanner(QWidget* frame);
  void Centre();
  // Frame timer ticks left before it goes.
  int ticks_left = 2;
};

// The About box; `plain` without the animation.
void ShowAboutBox(QWidget* parent, bool plain);

// "Select Window": every tool, the active one marked and preselected. The chosen index, or -1.
int AskSelectWindow(const std::vector<QString>& titles, int active, QWidget* parent);

// The help window: HTML pages of the help folder, named by topic number ("8000.html"), with "index.html" as
// the contents and "keywords.txt" (name, TAB, topic on each line) as the keyword index.
class HelpWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit HelpWindow(QString folder);
  void ShowContents();
  void ShowTopic(int topic);
  // False when the keyword is not in the index.
  bool ShowKeyword(const QString& keyword);
  void ShowUsingHelp();
  QString current_page() const;

 private:
  void ShowPage(const QString& file);
  QString folder_;
  QTextBrowser* browser_;
  std::map<QString, int> keywords_;  // lower-cased keyword -> topic
};

}  // namespace tessarin
