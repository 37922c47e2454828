// Fonts: the numbered Font tools (FontNew, FontSelect, FontControl, FontQ, FontQUnique), the fonts other tools take
// by number (_SetFont, and Form items later), the editor font, and the StdFont dialog's model.
//
// A Font tool holds one reference to its font in the shared table; every tool that takes a Font by number holds
// another, so a font outlives the Font tool while anything still uses it. The dialog itself is the desktop's; here is
// the controller it drives (and tests drive directly). Without a desktop StdFont refuses as in batch mode.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builtin_dispatch.h"
#include "font_service.h"
#include "operators.h"
#include "tool_registry.h"

namespace tessarin {

class FontToolState final : public ToolState {
 public:
  FontHandle font = kNoFont;
};

// The model of the StdFont dialog: the face and size lists, the style check boxes and the sample font, with the
// steps that a selection or a click runs.
class StdFontController {
 public:
  static constexpr const char* kDefaultCaption = "Select a font:";
  static constexpr const char* kDefaultSample = "The quick brown fox jumped over the lazy dog.";

  struct Texts {
    std::string caption, ok, cancel, sample;
  };

  StdFontController(FontService& fonts, const Texts& texts, bool printer);
  ~StdFontController();
  StdFontController(const StdFontController&) = delete;
  StdFontController& operator=(const StdFontController&) = delete;

  const std::string& caption() const { return caption_; }
  const std::string& ok_text() const { return ok_; }
  const std::string& cancel_text() const { return cancel_; }
  const std::string& sample_text() const { return sample_; }
  const std::vector<std::string>& faces() const { return faces_; }
  const std::vector<int>& sizes() const { return sizes_; }
  int selected_face() const { return face_; }
  int selected_size() const { return size_; }
  int style() const { return style_; }
  // The font the sample is shown in (owned by the controller).
  FontHandle sample_font() const { return sample_font_; }

  // A selection change in the face list (runs the sizes step), in the size list (the sample step), a click on a
  // style box (toggles it, then the sample step).
  void SelectFace(int index);
  void SelectSize(int index);
  void ToggleStyle(int bit);

  // OK: the face, the size text and the style text; Cancel leaves them empty.
  std::vector<std::string> Accept() const;

 private:
  void SizesStep();
  void SampleStep();

  FontService& fonts_;
  bool printer_;
  std::string caption_, ok_, cancel_, sample_;
  std::vector<std::string> faces_;
  std::vector<int> sizes_;
  int face_ = -1;
  int size_ = -1;
  int style_ = 0;
  FontHandle sample_font_ = kNoFont;
};

class Fonts final : public BuiltinFamily {
 public:
  Fonts(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
        FontService& service, StopPoll& poll);
  ~Fonts() override;

  FontService& service() { return service_; }

  // Runs the StdFont dialog modally over the controller: true for OK. None set: StdFont refuses as in batch mode.
  using DialogRunner = std::function<bool(StdFontController&)>;
  void set_dialog_runner(DialogRunner runner) { dialog_runner_ = std::move(runner); }
  // True while the program runs from the Scheduler (StdFont then refuses).
  void set_scheduled_run(std::function<bool()> scheduled) { scheduled_run_ = std::move(scheduled); }
  // The "EditFont" setting: the editor font is made from it (Helv-8 when shorter than 4 characters).
  void SetEditorFontText(std::string_view text);

  // FontOfNumber: the Font's font with one more reference (0: the editor font); raises "Unable to find Font %d."
  // and gives none for a number that names no Font.
  FontHandle FontOfNumber(int number);
  // The font a tool was given with _SetFont (none: it uses its own).
  FontHandle FontOfTool(ToolId tool) const;
  FontHandle editor_font();
  ToolRecord* selected() const;

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool FontNew(Machine& machine, const ArgumentList& arguments);
  bool StdFont(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool SetToolFont(ToolRecord& tool, std::int16_t number);
  void OnDestroy(ToolRecord& tool);

  ToolRegistry& registry_;
  ToolCommands& commands_;
  ArgumentChecks& checks_;
  Diagnostics& diagnostics_;
  FontService& service_;
  StopPoll& poll_;
  DialogRunner dialog_runner_;
  std::function<bool()> scheduled_run_;
  ToolId selected_ = 0;
  std::string editor_font_text_ = "Helv-8";
  FontHandle editor_font_ = kNoFont;
  std::map<ToolId, FontHandle> tool_fonts_;  // fonts tools took with _SetFont
};

}  // namespace tessarin
