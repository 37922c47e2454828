// Printing for the modes without windows (--run and --batch): the printer of the user profile's [windows] device
// (a printer queue, else PDF files), with Qt brought up offscreen only when something is printed and ended after
// the session. Declare it before the session, so that it outlives it.
#pragma once

#include <string>

#include "session.h"
#ifdef TESSARIN_HAS_QT_PRINTER
#include "profile.h"
#include "qt_printer.h"
#include "settings.h"
#endif

namespace tessarin {

class RunPrinting {
 public:
  RunPrinting() {
#ifdef TESSARIN_HAS_QT_PRINTER
    const std::string settings = DefaultSettingsPath();
    const std::size_t slash = settings.find_last_of('/');
    ProfileFile profile((slash == std::string::npos ? std::string() : settings.substr(0, slash + 1)) +
                        kUserProfileFileName);
    if (profile.Load()) printers_.set_selection({profile.GetString("windows", "device", "")});
#endif
  }
  ~RunPrinting() {
#ifdef TESSARIN_HAS_QT_PRINTER
    ShutDownGuiApplication();
#endif
  }
  void Attach(Session& session) {
#ifdef TESSARIN_HAS_QT_PRINTER
    session.set_printers(&printers_);
#else
    (void)session;
#endif
  }

 private:
#ifdef TESSARIN_HAS_QT_PRINTER
  QtPrinters printers_;
#endif
};

}  // namespace tessarin
