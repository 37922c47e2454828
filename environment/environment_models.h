// The development environment's models over one session, wired together: the source table's environment side,
// the program windows with the File commands, the debugger and the batch test runner. The desktop frame and
// `tessarin --batch` each make one; the frame's views show them, the batch mode only runs the runner.
#pragma once

#include "batch_runner.h"
#include "debugger.h"
#include "file_chooser.h"
#include "message_boxes.h"
#include "program_sources.h"
#include "program_windows.h"
#include "session.h"

namespace tessarin {

class EnvironmentModels {
 public:
  // The file dialogs come from `chooser`, questions and alerts from `boxes` (the session's own message boxes).
  EnvironmentModels(Session& session, FileChooser& chooser, MessageBoxes& boxes)
      : sources_(session.interpreter(), session.report()),
        windows_(sources_, session.report(), chooser),
        debugger_(session.interpreter(), session.report(), session.logs(), sources_, windows_, boxes,
                  session.formats()),
        batch_(debugger_, session.interpreter(), session.report(), session.logs(), boxes) {
    batch_.set_batch_mode_hook([&session](bool on) { session.procedures().set_batch_mode(on); });
  }

  ProgramSources& sources() { return sources_; }
  ProgramWindows& windows() { return windows_; }
  Debugger& debugger() { return debugger_; }
  BatchRunner& batch() { return batch_; }

 private:
  ProgramSources sources_;
  ProgramWindows windows_;
  Debugger debugger_;
  BatchRunner batch_;
};

}  // namespace tessarin
