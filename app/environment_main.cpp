// The environment's windows: `tessarin` and `tessarin FILE.tsn ...` come here (the tessarin program hands over
// to this one, so that `tessarin --run` never loads the desktop libraries). Options: --ini PATH names the
// settings file; every other argument is a program file to run at start-up.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_dialogs.h"
#include "frame_window.h"
#include "settings.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// The help pages beside the program (help/), else those of the source tree it was built from.
std::string HelpFolder() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
  if (QFileInfo::exists(beside + QStringLiteral("/index.html"))) return beside.toStdString();
  return TESSARIN_SOURCE_HELP;
}

}  // namespace

int main(int argc, char** argv) {
  tessarin::FrameWindow::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ini") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tessarin: --ini needs a settings file\n");
        return 2;
      }
      options.settings_path = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tessarin: unknown argument: %s\n", arg.c_str());
      return 2;
    } else {
      options.program_files.push_back(arg);
    }
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "tessarin: no display to open the environment on; use tessarin --run FILE.tsn\n");
    return 2;
  }
  if (options.settings_path.empty()) options.settings_path = tessarin::DefaultSettingsPath();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tessarin"));
  QApplication::setFont(tessarin::FontFromDescription("Helv-9"));
  QApplication::setWindowIcon(tessarin::ApplicationIcon());
  options.help_folder = HelpFolder();
  tessarin::FrameWindow frame(std::move(options));
  frame.Start();
  return QApplication::exec();
}
