// The Fonts family and the StdFont dialog's model.
#include "fonts.h"

#include <cstdlib>

#include "builtin_names.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;
namespace proc = builtin_procedure;

// Used when the dialog lists printer fonts and the caller gave no sample text. The sample font
// itself is still made on the screen, which is why the wording warns of a difference.
constexpr const char* kPrinterSample = "The appearance of this font may be different on the printer.";

// A decimal integer as the description array holds it: leading blanks and a sign, up to the first other
// character; an empty text is 0. Saturates far outside 16 bits so that the range check fails.
long ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Takes one sign at most: " -12pt" gives -12, while "--5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Clamping at each digit keeps the next multiplication at 10000009 or less, so a text of any
    // length cannot overflow. "99999999" ends as 1000000, which the size and style checks in
    // FontNew both refuse.
    value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    ++i;
  }
  return negative ? -value : value;
}

}  // namespace

// ---- the StdFont dialog's model ----

StdFontController::StdFontController(FontService& fonts, const Texts& texts, bool printer)
    : fonts_(fonts),
      printer_(printer),
      caption_(texts.caption.empty() ? kDefaultCaption : texts.caption),
      ok_(texts.ok.empty() ? "OK" : texts.ok),
      cancel_(texts.cancel.empty() ? "Cancel" : texts.cancel),
      sample_(!texts.sample.empty() ? texts.sample : (printer ? kPrinterSample : kDefaultSample)) {
  faces_ = fonts_.ListFaces(printer_);
  // The face list is sorted.
  std::sort(faces_.begin(), faces_.end());
  // -1 means that nothing is selected. The steps test for it before they index a list, so a device
  // without fonts gives empty lists and no sample font.
  face_ = faces_.empty() ? -1 : 0;
  SizesStep();
}

// The sample font comes from MakeFont, which does not enter it in the shared table, so it is
// deleted directly on the screen device and not released.
StdFontController::~StdFontController() {
  if (sample_font_ != kNoFont) fonts_.screen().DeleteFont(sample_font_);
}

// An index outside the list, such as -1 for no selection, leaves the current face, sizes and
// sample as they are.
void StdFontController::SelectFace(int index) {
  if (index < 0 || index >= static_cast<int>(faces_.size())) return;
  face_ = index;
  SizesStep();
}

void StdFontController::SelectSize(int index) {
  if (index < 0 || index >= static_cast<int>(sizes_.size())) return;
  size_ = index;
  SampleStep();
}

// Exclusive or turns the box on and off: style 1 with bit 2 gives 3, and the same bit again gives
// 1. The mask keeps the style within 0 to 15.
void StdFontController::ToggleStyle(int bit) {
  style_ ^= bit & font_style::kAll;
  SampleStep();
}

// Goes back to the first size whenever the face changes, because the old index may not exist in
// the new face's list. The sample step follows so that list and sample agree.
void StdFontController::SizesStep() {
  sizes_ = face_ >= 0 ? fonts_.ListSizes(faces_[static_cast<std::size_t>(face_)], printer_) : std::vector<int>{};
  size_ = sizes_.empty() ? -1 : 0;
  SampleStep();
}

void StdFontController::SampleStep() {
  if (face_ < 0 || size_ < 0) return;
  const FontHandle font =
      fonts_.MakeFont(faces_[static_cast<std::size_t>(face_)], sizes_[static_cast<std::size_t>(size_)], style_);
  // The new font is made before the old one is deleted. If making it fails, the old sample stays
  // valid and on show, and the selection has still changed.
  if (font == kNoFont) return;
  if (sample_font_ != kNoFont) fonts_.screen().DeleteFont(sample_font_);
  sample_font_ = font;
}

// Element order is face, size, style, which StdFont copies to result elements 1 to 3, for example
// "Helv", "8", "3". A face or size that is not selected stays empty; the style is written even
// when it is 0.
std::vector<std::string> StdFontController::Accept() const {
  std::vector<std::string> result(3);
  if (face_ >= 0) result[0] = faces_[static_cast<std::size_t>(face_)];
  if (size_ >= 0) result[1] = std::to_string(sizes_[static_cast<std::size_t>(size_)]);
  result[2] = std::to_string(style_);
  return result;
}

// ---- the family ----

Fonts::Fonts(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
             FontService& service, StopPoll& poll)
    : registry_(registry),
      commands_(commands),
      checks_(checks),
      diagnostics_(diagnostics),
      service_(service),
      poll_(poll) {
  // OnDestroy is where references are given back and the selection is cleared, so the counts in
  // the shared table depend on this observer being registered.
  registry_.AddDestroyObserver([this](ToolRecord& tool) { OnDestroy(tool); });
  commands_.set_font_hook([this](ToolRecord& tool, std::int16_t number) { return SetToolFont(tool, number); });
}

// Clears the font hook first because it captures this object. Then it gives back one reference for
// each tool that took a font and one for the editor font; the service must still exist at this
// point.
Fonts::~Fonts() {
  commands_.set_font_hook(nullptr);
  for (auto& [tool, font] : tool_fonts_) service_.table().Release(font);
  tool_fonts_.clear();
  if (editor_font_ != kNoFont) service_.table().Release(editor_font_);
}

// Only drops this object's reference; the new font is made at the next editor_font call. Tools
// that took the old editor font as number 0 hold references of their own and keep it.
void Fonts::SetEditorFontText(std::string_view text) {
  editor_font_text_ = text.size() < 4 ? "Helv-8" : std::string(text);
  if (editor_font_ != kNoFont) service_.table().Release(editor_font_);
  editor_font_ = kNoFont;
}

// Makes the font on first use and keeps it. A text that does not parse or gives no font falls back
// to Helv-8; if that fails too, nothing is kept and the next call tries again. The caller gets no
// reference of its own here.
FontHandle Fonts::editor_font() {
  if (editor_font_ == kNoFont) {
    editor_font_ = service_.MakeFontFromText(editor_font_text_);
    if (editor_font_ == kNoFont) editor_font_ = service_.MakeFontFromText("Helv-8");
  }
  return editor_font_;
}

// The selection is kept as an id and looked up each time, so no pointer to a destroyed tool is
// held. The kind is checked as well before the tool is returned.
ToolRecord* Fonts::selected() const {
  ToolRecord* tool = registry_.Get(selected_);
  return tool != nullptr && tool->kind == ToolKind::Font ? tool : nullptr;
}

// On success the caller owns the added reference and must release it, as SetToolFont does when the
// font is replaced or the tool is destroyed.
FontHandle Fonts::FontOfNumber(int number) {
  FontHandle font = kNoFont;
  if (number == 0) {
    font = editor_font();
  } else if (ToolRecord* tool = registry_.Find(ToolKind::Font, static_cast<std::int16_t>(number), 0)) {
    // A Font tool with no font state leaves the handle empty and ends in the same error as an
    // unknown number.
    if (auto* state = dynamic_cast<FontToolState*>(tool->state.get())) font = state->font;
  }
  if (font == kNoFont) {
    diagnostics_.Raise(msg::UnableFindFontD, number);
    return kNoFont;
  }
  service_.table().AddRef(font);
  return font;
}

FontHandle Fonts::FontOfTool(ToolId tool) const {
  auto it = tool_fonts_.find(tool);
  return it != tool_fonts_.end() ? it->second : kNoFont;
}

// The new reference is taken before the old one is released. Setting the same font again therefore
// moves its count from 2 to 3 and back to 2, and never through zero, which would delete it. A
// number that fails leaves the held font untouched.
bool Fonts::SetToolFont(ToolRecord& tool, std::int16_t number) {
  const FontHandle font = FontOfNumber(number);
  if (font == kNoFont) return false;
  FontHandle& held = tool_fonts_[tool.id];
  if (held != kNoFont) service_.table().Release(held);
  held = font;
  return true;
}

// A tool of any kind may hold a font taken by number, so that reference goes first. A Font tool
// then gives up its own as well; if another tool still uses the font, the count falls from 2 to 1
// and the font lives on.
void Fonts::OnDestroy(ToolRecord& tool) {
  if (auto it = tool_fonts_.find(tool.id); it != tool_fonts_.end()) {
    service_.table().Release(it->second);
    tool_fonts_.erase(it);
  }
  if (tool.kind != ToolKind::Font) return;
  if (tool.id == selected_) selected_ = 0;
  if (auto* state = dynamic_cast<FontToolState*>(tool.state.get())) {
    service_.table().Release(state->font);
    state->font = kNoFont;
  }
}

bool Fonts::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  switch (number) {
    case proc::FontControl: {
      // Modifiers are checked case by case because FontNew needs them.
      if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
      ToolRecord* font = selected();
      if (font == nullptr) return diagnostics_.Raise(msg::NoFontSelected);
      std::int16_t action = 0;
      if (arguments.parameters != 1 || !checks_.Int16(arguments.parameter(0), &action)) {
        return diagnostics_.Raise(msg::SyntaxFontControl);
      }
      if (action != tool_action::kClose) return diagnostics_.Raise(msg::UnknownControlCode);
      // The destroy observer resets the selection, so it is not cleared here. The font pointer
      // must not be used after this call.
      registry_.Destroy(font->id);
      return true;
    }
    case proc::FontNew:
      return FontNew(machine, arguments);
    case proc::FontSelect: {
      if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
      ToolRecord* font = commands_.SelectTool(arguments, ToolKind::Font, msg::SyntaxFontSelect);
      // A failed selection keeps the previously selected Font.
      if (font == nullptr) return false;
      selected_ = font->id;
      return true;
    }
    default:
      if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
      return BuiltinFamily::Procedure(machine, number, arguments);
  }
}

bool Fonts::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  switch (number) {
    case fn::StdFont:
      return StdFont(machine, arguments, result);
    case fn::FontQ:
      return commands_.QueryTool(selected(), ToolKind::Font, arguments, msg::SyntaxFontQ, result);
    case fn::FontQUnique: {
      if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
      return commands_.QueryUnique(ToolKind::Font, result);
    }
    default:
      if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

// One modifier is an array holding face, size and style as texts; two or three are the face, the
// size and an optional style that defaults to 0. Everything is checked before a font is made, so a
// refused argument leaves nothing to undo.
bool Fonts::FontNew(Machine& machine, const ArgumentList& arguments) {
  ValueStore& store = machine.store();
  if (arguments.modifiers < 1 || arguments.modifiers > 3) return diagnostics_.Raise(msg::SyntaxFontNew);
  long number = 0;
  if (!checks_.IntegerInRange(arguments.parameter(0), "Font number", 1, 32767, &number)) {
    return diagnostics_.Raise(msg::SyntaxFontNew);
  }
  std::string face;
  long size = 0;
  long style = 0;
  if (arguments.modifiers == 1) {
    const ValueId description = arguments.modifier(0);
    if (!checks_.AlphaArray(description)) return diagnostics_.Raise(msg::SyntaxFontNew);
    const ValueDesc& d = store.desc(description);
    // The elements are read by the numbers 1 to 3 below, so an array of three numbered 0 to 2 is
    // refused.
    if (d.start_valid != 1 || d.end_valid != 3) return diagnostics_.Raise(msg::AvFontDescriptionHaveElements13);
    face = std::string(store.GetAlphaElement(description, 1));
    size = ReadDecimal(store.GetAlphaElement(description, 2));
    style = ReadDecimal(store.GetAlphaElement(description, 3));
  } else {
    if (!checks_.String(arguments.modifier(0))) return diagnostics_.Raise(msg::SyntaxFontNew);
    face = std::string(store.Text(arguments.modifier(0)));
    std::int32_t given = 0;
    if (!checks_.Long32(arguments.modifier(1), &given)) return diagnostics_.Raise(msg::SyntaxFontNew);
    size = given;
    if (arguments.modifiers == 3) {
      if (!checks_.Long32(arguments.modifier(2), &given)) return diagnostics_.Raise(msg::SyntaxFontNew);
      style = given;
    }
  }
  // The sign is ignored here because a negative size asks for draft quality: -12 passes, 0 and
  // 7201 do not.
  if (std::labs(size) < 1 || std::labs(size) > 7200) return diagnostics_.RaiseOutOfRange("Font size", 1, 7200);
  if (style < 0 || style > 15) return diagnostics_.RaiseOutOfRange("Font style", 0, 15);
  if (face.size() > 255) face.resize(255);

  int measured = 0;
  const FontHandle font = service_.MakeFont(face, static_cast<int>(size), static_cast<int>(style), &measured);
  ToolRecord* tool = font == kNoFont ? nullptr
                                     : registry_.Create(ToolKind::Font, static_cast<std::int16_t>(number), 0, face,
                                                        static_cast<std::uint16_t>(style));
  if (tool == nullptr) {
    // The font is not in the shared table yet, so it has to be deleted directly.
    if (font != kNoFont) service_.screen().DeleteFont(font);
    return diagnostics_.Raise(msg::UnableCreateFont);
  }
  // The count of 1 set here is the Font tool's own reference, given back in OnDestroy. The nominal
  // size is the requested one without its sign; the measured size goes into the tool record.
  service_.table().Register(font, static_cast<int>(std::labs(size)));
  auto state = std::make_unique<FontToolState>();
  state->font = font;
  tool->kind_word_a = static_cast<std::int16_t>(measured);
  // Keeps the low 15 bits so that the word is never negative: 0x9005 becomes 0x1005. The full
  // handle is in the tool's state.
  tool->kind_word_b = static_cast<std::int16_t>(font & 0x7FFF);
  registry_.AttachState(*tool, std::move(state));
  selected_ = tool->id;
  return true;
}

bool Fonts::StdFont(Machine& machine, const ArgumentList& arguments, ValueId result) {
  ValueStore& store = machine.store();
  if (scheduled_run_ && scheduled_run_()) return diagnostics_.Raise(msg::UnableSolicitInputScheduledProgram);
  if (!dialog_runner_) return diagnostics_.Raise(msg::UnableSolicitInputBatchMode);
  const AlphaPiece empty{AlphaPiece::Kind::Empty, kNoValue, 0, 3, {}};
  // The result is set to empty elements before the dialog runs, and only OK fills them, so Cancel
  // returns them empty.
  if (!store.ComposeAlphaBlock(result, 1, std::span<const AlphaPiece>(&empty, 1))) return false;
  if (arguments.parameters > 4 || arguments.modifiers > 1) return diagnostics_.Raise(msg::SyntaxStdFont);
  StdFontController::Texts texts;
  std::string* slots[4] = {&texts.caption, &texts.ok, &texts.cancel, &texts.sample};
  for (int i = 0; i < arguments.parameters; ++i) {
    const ValueId text = arguments.parameter(i);
    // A parameter left out keeps its slot empty, and the controller then puts in its default text.
    if (text == kNoValue) continue;
    if (!checks_.String(text)) return diagnostics_.Raise(msg::SyntaxStdFont);
    *slots[i] = std::string(store.Text(text));
  }
  bool printer = false;
  if (arguments.modifiers == 1) {
    std::int16_t flag = 0;
    if (!checks_.Int16(arguments.modifier(0), &flag) || flag != 1) return diagnostics_.Raise(msg::SyntaxStdFont);
    printer = true;
  }
  StdFontController dialog(service_, texts, printer);
  const bool accepted = dialog_runner_(dialog);
  // A stop request is tested before the answer is used, so it wins even over OK.
  if (poll_.StopRequested()) return diagnostics_.ReportStop(/*aborted=*/true);
  if (accepted) {
    const std::vector<std::string> chosen = dialog.Accept();
    for (int i = 0; i < 3; ++i) store.SetAlphaElement(result, i + 1, chosen[static_cast<std::size_t>(i)]);
  }
  // The results of storing the elements are not tested in the loop; a pending error makes the call
  // fail here.
  return !diagnostics_.ErrorPending();
}

}  // namespace tessarin
