// The Charts family.
#include "charts.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "builtin_names.h"
#include "formats.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;
namespace proc = builtin_procedure;

// Carries out the Chart procedures and functions by checking their arguments and changing the
// model of the selected chart. Procedure handles creation and selection first; the other calls
// need a selected, unlocked chart and work on it, often on its current pane. Arguments are mostly
// read into locals and checked before the model changes, so a refused call leaves the chart as it
// was. A change that affects sizes ends in Relayout, one that affects only looks in Repaint. The
// selection is kept as a tool id, set by CreateChart and ChartSelect and cleared when that chart
// is destroyed.
constexpr int kShow = 2;
constexpr int kSize = 4;
constexpr int kClear = 6;
constexpr int kHide = 9;
// These selectors for ChartSetColor are a separate set from the action codes above, so the same
// number can occur in both: 2 is kShow as well as kWhichData.
constexpr int kWhichData = 2;
constexpr int kWhichBackground = 1;
constexpr int kWhichText = 3;

// Codes below -128 are fractions of the available space. ControlPane adds 31000 to get a share of
// 30000, so -31000 is nothing, -16000 is half and -1000 the whole.
bool IsFractionCode(std::int16_t code) { return code < -128; }

// Keeps at most `size` chars; a shorter text comes back whole.
std::string Cut(std::string_view text, std::size_t size) { return std::string(text.substr(0, size)); }

}  // namespace

Charts::Charts(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
               ValueStore& store, FontService& fonts)
    : registry_(registry),
      commands_(commands),
      checks_(checks),
      diagnostics_(diagnostics),
      store_(store),
      fonts_service_(fonts) {
  // The observer captures this object, so it has to be alive whenever the registry destroys a
  // tool.
  registry_.AddDestroyObserver([this](ToolRecord& tool) { OnDestroy(tool); });
}

Charts::~Charts() {
  // The fonts are made with the first chart, so without one the handles are still kNoFont and
  // there is nothing to release.
  for (FontHandle f : {fonts_.axis, fonts_.key, fonts_.title}) {
    if (f != kNoFont) fonts_service_.table().Release(f);
  }
}

ChartModel* Charts::ModelOf(ToolRecord* tool) { return ModelInState<ChartState>(tool, ToolKind::Chart); }

// Looks the id up on each call instead of keeping a pointer. A tool without a chart model counts
// as no selection, so callers that get a tool may use its model directly.
ToolRecord* Charts::selected() const {
  ToolRecord* tool = registry_.Get(selected_);
  return ModelOf(tool) != nullptr ? tool : nullptr;
}

// On null the error has already been raised, so callers just return false.
ToolRecord* Charts::SelectedOrRaise() {
  ToolRecord* chart = selected();
  if (chart == nullptr) diagnostics_.Raise(msg::NoChartSelected);
  return chart;
}

// Runs for tools of every kind, hence the first test. It takes the repaint hook off the model of a
// chart that is going away and forgets the selection if it was this chart.
void Charts::OnDestroy(ToolRecord& tool) {
  if (tool.kind != ToolKind::Chart) return;
  if (ChartModel* model = ModelOf(&tool)) model->set_repaint(nullptr);
  if (tool.id == selected_) selected_ = 0;
}

// Builds the tool and its model, and makes the new chart the selected one. Returns null if the
// registry could not create the tool; the previous selection then stays.
ToolRecord* Charts::CreateChart(std::int16_t number, std::int16_t form_number, std::string_view title,
                                std::uint16_t style_word, std::optional<WindowRect> rectangle, int panes) {
  // The three fonts are made once, shared by all charts, and kept until the destructor releases
  // them.
  if (fonts_.axis == kNoFont) {
    fonts_.axis = fonts_service_.MakeFontFromText("Helv-8");
    fonts_.key = fonts_service_.MakeFontFromText("Helv-8/B");
    fonts_.title = fonts_service_.MakeFontFromText("Courier-10");
  }
  // The frame always has a horizontal scroll bar.
  ToolRecord* tool = registry_.Create(ToolKind::Chart, number, form_number, title,
                                      static_cast<std::uint16_t>(style_word | style::kHorizontalScroll), rectangle);
  if (tool == nullptr) return nullptr;
  auto model = std::make_unique<ChartModel>(panes, fonts_service_.screen(), fonts_);
  const WindowRect geometry = registry_.windows().Geometry(tool->window);
  // The model never gets a size below 1 by 1, even when the window has no area yet.
  model->Resize(std::max(geometry.width, 1), std::max(geometry.height, 1));
  // From here the tool owns the model. The selection follows, because selected() only accepts a
  // tool whose model is in place.
  tool->state = std::make_unique<ChartState>(std::move(model));
  selected_ = tool->id;
  return tool;
}

void Charts::Click(ToolId id, int x, int y) {
  ToolRecord* tool = registry_.Get(id);
  // A click may name a tool that is gone or is no chart; it is then ignored.
  if (ModelOf(tool) == nullptr) return;
  commands_.InvokeEvent(*tool, 2, x, y, /*coordinates=*/true);
}

// The test for kNoValue has to come first, since the descriptor and type are looked up by that id.
// An undefined value or an array is refused.
bool Charts::RealScalar(ValueId id) const {
  return id != kNoValue && store_.desc(id).defined() && !store_.desc(id).is_array() && IsRealType(store_.type(id));
}
bool Charts::RealVector(ValueId id) const {
  return id != kNoValue && store_.desc(id).defined() && store_.desc(id).is_array() && IsRealType(store_.type(id));
}
// Works as RealVector does, but for dates; Plot and SetXAxis use it to tell their argument forms
// apart.
bool Charts::DateVector(ValueId id) const {
  return id != kNoValue && store_.desc(id).defined() && store_.desc(id).is_array() &&
         store_.type(id) == ValueType::DateTime;
}

// Adds the caller's syntax message when the range check fails and passes Raise's result on as the
// failure. Callers therefore return false without raising anything more, and can chain several
// reads with ||.
bool Charts::Integer(ValueId id, std::string_view name, long low, long high, MessageCode syntax, long* value) {
  if (!checks_.IntegerInRange(id, name, low, high, value)) return diagnostics_.Raise(syntax);
  return true;
}

// Sorts calls in stages: stray modifiers are refused, ChartNew and ChartSelect run without a
// selected chart, numbers outside the chart range go to the base class, and the rest works on the
// selected chart.
bool Charts::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  // A new procedure that accepts modifiers has to be listed here, or its modifiers are refused
  // before its own code runs.
  const bool takes_modifiers = number == proc::ChartBar || number == proc::ChartControlKey ||
                               number == proc::ChartControlPane || number == proc::ChartNew ||
                               number == proc::ChartSetColor || number == proc::ChartSetYAxis ||
                               number == proc::ChartControl;
  if (!takes_modifiers && arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
  if (number == proc::ChartNew) return ChartNew(arguments);
  if (number == proc::ChartSelect) {
    ToolRecord* chart = commands_.SelectTool(arguments, ToolKind::Chart, msg::SyntaxChartSelect);
    if (chart == nullptr) return false;
    selected_ = chart->id;
    return true;
  }
  // Relies on the chart procedures being numbered without a break from ChartBar to ChartXYMark.
  if (number < proc::ChartBar || number > proc::ChartXYMark) return BuiltinFamily::Procedure(machine, number, arguments);
  ToolRecord* tool = SelectedOrRaise();
  if (tool == nullptr) return false;
  // SelectedOrRaise has already found a chart model in this state, so the cast is used without a
  // test.
  auto* state = dynamic_cast<ChartState*>(tool->state.get());
  // While the state is locked no procedure below may touch the model. ChartNew and ChartSelect
  // were handled above and are not held up.
  if (state->locked) return diagnostics_.Raise(msg::InternalErrorFCh1);
  ChartModel& chart = *state->model;
  // current_pane counts from 0 and must stay within the panes; ChartSelectPane, which checks the
  // number against the pane count, keeps it so.
  ChartPane& pane = chart.panes[static_cast<std::size_t>(chart.current_pane)];
  const int n = arguments.parameters;
  switch (number) {
    case proc::ChartControl:
      return commands_.ControlTool(*tool, arguments);
    case proc::ChartSetProc:
      return commands_.SetToolProc(tool, nullptr, ToolKind::Chart, arguments);
    case proc::ChartBar:
    case proc::ChartLine:
    case proc::ChartMark:
    case proc::ChartXYLine:
    case proc::ChartXYMark:
      return Plot(chart, number, arguments);
    case proc::ChartSelectPane: {
      long p = 0;
      if (!Integer(arguments.parameter(0), "Pane number", 1, static_cast<long>(chart.panes.size()),
                   msg::SyntaxChartSelectPane, &p)) {
        return false;
      }
      // Callers count panes from 1, the model from 0: pane 1 is stored as 0.
      chart.current_pane = static_cast<int>(p - 1);
      return true;
    }
    case proc::ChartControlPane:
      return ControlPane(chart, arguments);
    case proc::ChartControlGrid: {
      long show = 0, which = 0;
      if (!Integer(arguments.parameter(0), "rsShowHide", -32768, 32767, msg::SyntaxChartControlGrid, &show) ||
          !Integer(arguments.parameter(1), "rsWhich", -32768, 32767, msg::SyntaxChartControlGrid, &which)) {
        return false;
      }
      // Bit 1 selects the vertical lines and bit 2 the horizontal ones, so 3 sets both. Any code
      // other than kShow turns the selected lines off.
      if (which & 1) pane.x_grid = show == kShow;
      if (which & 2) pane.y_grid = show == kShow;
      chart.Repaint();
      return true;
    }
    case proc::ChartControlLabels:
      return ControlLabels(chart, arguments);
    case proc::ChartControlKey:
      return ControlKey(chart, arguments);
    case proc::ChartSetKey: {
      if (n < 1 || n > 2 || !checks_.String(arguments.parameter(0))) return diagnostics_.Raise(msg::SyntaxChartSetKey);
      long type = key_type::kLine;
      if (n == 2 && !Integer(arguments.parameter(1), "rsType", 0, 3, msg::SyntaxChartSetKey, &type)) return false;
      ChartKeyEntry entry;
      entry.type = static_cast<int>(type);
      // The entry copies the chart's present colour, style and marker, so later changes to these
      // settings leave existing key entries alone.
      entry.colour = chart.data_colour;
      if (type == key_type::kLine || type == key_type::kBar) {
        // Packs the style into the high byte and the width into the low byte: style 2 and width 3
        // give 0x0203. DrawKey takes the two apart again.
        entry.style = static_cast<std::uint16_t>(chart.line_style << 8 | chart.line_width);
      } else if (type == key_type::kMarker) {
        entry.style = static_cast<std::uint16_t>(chart.marker);
      }
      try {
        entry.text = std::string(store_.Text(arguments.parameter(0)));
        // Appending is the last step that can run out of memory, so a failure leaves the list of
        // entries as it was.
        chart.keys.push_back(std::move(entry));
      } catch (const std::bad_alloc&) {
        return diagnostics_.Raise(msg::NotEnoughMemoryChartKeyEntry);
      }
      // A hidden key needs no layout now, because ControlKey lays it out when it is shown.
      if (chart.key_shown) chart.LayoutKey();
      chart.Repaint();
      return true;
    }
    case proc::ChartSetTitle: {
      if (n < 1 || n > 2 || !checks_.String(arguments.parameter(0))) return diagnostics_.Raise(msg::SyntaxChartSetTitle);
      long which = placement::kTop;
      if (n == 2 && !Integer(arguments.parameter(1), "rsWhich", -32768, 32767, msg::SyntaxChartSetTitle, &which)) {
        return false;
      }
      const std::string_view text = store_.Text(arguments.parameter(0));
      std::string* title = nullptr;
      // Top and bottom titles share one length limit and the side titles have another. Longer text
      // is cut to fit, not refused.
      std::size_t size = chart_limit::kTopTitle;
      switch (which) {
        case placement::kTop:
          title = &chart.top_title;
          break;
        case placement::kBottom:
          title = &chart.bottom_title;
          break;
        case placement::kLeft:
          title = &chart.left_title;
          size = chart_limit::kSideTitle;
          break;
        case placement::kRight:
          title = &chart.right_title;
          size = chart_limit::kSideTitle;
          break;
        default:
          diagnostics_.Raise(msg::UnrecognizedValueRsWhich1629);
          return diagnostics_.Raise(msg::SyntaxChartSetTitle);
      }
      // Has to be noted before the assignment, since it decides between a new layout and a plain
      // repaint.
      const bool was_empty = title->empty();
      *title = Cut(text, size);
      // Space for a title is only gained or lost when it appears or disappears while titles are
      // shown. Replacing one text with another keeps the layout.
      if ((chart.label_flags & chart_label::kTitle) && was_empty != title->empty()) {
        chart.Relayout();
      } else {
        chart.Repaint();
      }
      return true;
    }
    case proc::ChartSetColor:
      return SetColor(chart, arguments);
    case proc::ChartSetLineStyle: {
      if (n < 1 || n > 2) return diagnostics_.Raise(msg::SyntaxChartSetLineStyle);
      long style = 0;
      if (!Integer(arguments.parameter(0), "rsStyle", 0, 4, msg::SyntaxChartSetLineStyle, &style)) return false;
      // Leaving the width out sets it back to 1; the earlier width is not kept.
      long width = 1;
      if (n == 2) {
        if (!RealScalar(arguments.parameter(1))) return diagnostics_.Raise(msg::SyntaxChartSetLineStyle);
        // Rounds to the nearest whole width: 2.6 becomes 3 and 300 becomes 255. Positive infinity
        // gives 255, while negative infinity and NaN give 0.
        const double w = store_.NumberOf(arguments.parameter(1));
        // A width outside the byte is clamped to it, not cut to its low byte.
        width = std::isfinite(w) ? std::lround(std::clamp(w, 0.0, 255.0)) : (w > 0 ? 255 : 0);
      }
      chart.line_style = static_cast<std::uint8_t>(style);
      chart.line_width = static_cast<std::uint8_t>(width);
      return true;
    }
    case proc::ChartSetMark: {
      long mark = 0;
      // The upper limit has to match the shapes that DrawMarker knows, since it draws any other
      // number as marker 1.
      if (!Integer(arguments.parameter(0), "Marker number", 1, chart_limit::kMarkers, msg::SyntaxChartSetMark, &mark)) {
        return false;
      }
      chart.marker = static_cast<int>(mark);
      return true;
    }
    case proc::ChartText:
      return Text(chart, arguments);
    case proc::ChartSetXAxis:
      return SetXAxis(chart, arguments);
    case proc::ChartSetXAxis2:
      return SetXAxis2(chart, arguments);
    case proc::ChartSetXView:
      return SetXView(chart, arguments);
    case proc::ChartSetYAxis:
      return SetYAxis(chart, arguments);
    default:
      return BuiltinFamily::Procedure(machine, number, arguments);
  }
}

// Reads the chart number, an optional pane count and the modifiers, then lets CreateChart build
// and select the chart. Without a pane count the chart has one pane.
bool Charts::ChartNew(const ArgumentList& arguments) {
  if (arguments.parameters < 1 || arguments.parameters > 2 || arguments.modifiers > 2) {
    return diagnostics_.Raise(msg::SyntaxChartNew);
  }
  long number = 0, panes = 1;
  if (!Integer(arguments.parameter(0), "Chart number", 1, 32767, msg::SyntaxChartNew, &number)) return false;
  if (arguments.parameters == 2 &&
      !Integer(arguments.parameter(1), "# of panes", 1, chart_limit::kPanes, msg::SyntaxChartNew, &panes)) {
    return false;
  }
  std::string title;
  std::uint16_t style = 0;
  // The text passed in is the title to use when the call names none, such as "Chart 5" for chart
  // number 5.
  if (!commands_.NewToolModifiers(arguments, msg::SyntaxChartNew, "Chart " + std::to_string(number), &title, &style)) {
    return false;
  }
  ToolRecord* chart =
      CreateChart(static_cast<std::int16_t>(number), 0, title, style, std::nullopt, static_cast<int>(panes));
  if (chart == nullptr) {
    // The general message is raised only when creation left no error of its own, so a more exact
    // one is not followed by it.
    if (!diagnostics_.ErrorPending()) return diagnostics_.Raise(msg::UnableCreateChart);
    return false;
  }
  return true;
}

// Checks the arguments of the five plot procedures, copies the elements that all vectors have in
// common and hands the copy to the model. The model holds its own data, so later changes to the
// program's variables do not reach the chart.
bool Charts::Plot(ChartModel& chart, int number, const ArgumentList& arguments) {
  // The starting values suit ChartLine and, apart from the syntax message, ChartMark; the other
  // cases override what differs.
  MessageCode syntax = msg::SyntaxChartLine;
  int min_vectors = 1, max_vectors = 2;
  bool dates_allowed = true;
  PlotData data;
  switch (number) {
    case proc::ChartBar:
      syntax = msg::SyntaxChartBar;
      max_vectors = 4;
      data.type = PlotType::Bar;
      break;
    case proc::ChartLine:
      data.type = PlotType::Line;
      break;
    case proc::ChartMark:
      syntax = msg::SyntaxChartMark;
      data.type = PlotType::Mark;
      break;
    case proc::ChartXYLine:
      syntax = msg::SyntaxChartXYLine;
      min_vectors = 2;
      max_vectors = 3;
      dates_allowed = false;
      data.type = PlotType::XYLine;
      break;
    // Procedure sends only five numbers here, so what is left is ChartXYMark.
    default:
      syntax = msg::SyntaxChartXYMark;
      min_vectors = 2;
      max_vectors = 3;
      dates_allowed = false;
      data.type = PlotType::XYMark;
      break;
  }
  if (data.type != PlotType::Bar && arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
  if (arguments.modifiers > 1) return diagnostics_.Raise(syntax);
  int n = arguments.parameters;
  ValueId dates = kNoValue;
  // A date vector is recognised by its type and only in last place. Requiring two parameters
  // leaves at least one value vector. The XY forms do not look for dates, so a date vector there
  // fails the RealVector test.
  if (dates_allowed && n >= 2 && DateVector(arguments.parameter(n - 1))) {
    dates = arguments.parameter(n - 1);
    --n;
  }
  if (n < min_vectors || n > max_vectors) return diagnostics_.Raise(syntax);
  std::vector<ValueId> vectors;
  for (int k = 0; k < n; ++k) {
    if (!RealVector(arguments.parameter(k))) return diagnostics_.Raise(syntax);
    vectors.push_back(arguments.parameter(k));
  }
  if (arguments.modifiers == 1) {
    long width = 0;
    if (!Integer(arguments.modifier(0), "rsWid", 0, 32767, syntax, &width)) return false;
    data.bar_width = static_cast<int>(width);
  }
  // Narrows the widest 16-bit range to the indexes that are valid in every vector: ranges 1 to 10
  // and 3 to 12 leave 3 to 10.
  int first = -32768, last = 32767;
  for (ValueId v : vectors) {
    first = std::max<int>(first, store_.desc(v).start_valid);
    last = std::min<int>(last, store_.desc(v).end_valid);
  }
  if (dates != kNoValue) {
    first = std::max<int>(first, store_.desc(dates).start_valid);
    last = std::min<int>(last, store_.desc(dates).end_valid);
  }
  // Ranges such as 1 to 5 and 8 to 12 give first 8 and last 5, so there is nothing to plot.
  if (first > last) return diagnostics_.Raise(msg::ValidRangesDataPlotIntersect);
  data.first = first;
  data.last = last;
  try {
    for (std::size_t k = 0; k < vectors.size(); ++k) {
      const ValueId v = vectors[k];
      std::span<const double> all = std::as_const(store_).RealElements(v);
      // Elements are counted from the vector's own first valid index. For a vector that starts at
      // 1 and a common range of 3 to 10, copying skips 2 elements and takes 8.
      const int offset = first - store_.desc(v).start_valid;
      data.vectors[k].assign(all.begin() + offset, all.begin() + offset + (last - first + 1));
    }
    if (dates != kNoValue) {
      // Dates get their own offset, because their valid range may start elsewhere than that of the
      // values.
      std::span<const DateTime> all = std::as_const(store_).DateElements(dates);
      const int offset = first - store_.desc(dates).start_valid;
      data.dates.assign(all.begin() + offset, all.begin() + offset + (last - first + 1));
    }
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(msg::NotEnoughMemoryAddPlot);
  }
  return chart.AddPlot(std::move(data), diagnostics_);
}

// Clears the current pane, or sets its place, height and axis side. The pane is changed only after
// all modifiers have been accepted.
bool Charts::ControlPane(ChartModel& chart, const ArgumentList& arguments) {
  if (arguments.parameters != 1) return diagnostics_.Raise(msg::SyntaxChartControlPane);
  long action = 0;
  if (!Integer(arguments.parameter(0), "rsAction", -32768, 32767, msg::SyntaxChartControlPane, &action)) return false;
  if (action != kSize && arguments.modifiers > 0) return diagnostics_.Raise(msg::ModifiersOnlyAllowed_Size1652);
  ChartPane& pane = chart.panes[static_cast<std::size_t>(chart.current_pane)];
  if (action == kClear) {
    chart.ClearPane();
    return true;
  }
  if (action != kSize) {
    diagnostics_.Raise(msg::UnknownControlCode);
    return diagnostics_.Raise(msg::SyntaxChartControlPane);
  }
  if (arguments.modifiers < 2 || arguments.modifiers > 3) return diagnostics_.Raise(msg::SyntaxChartControlPane);
  std::int16_t top = 0, height = 0;
  if (!checks_.Coordinate(arguments.modifier(0), Axis::Vertical, &top) ||
      !checks_.Coordinate(arguments.modifier(1), Axis::Vertical, &height)) {
    return diagnostics_.Raise(msg::SyntaxChartControlPane);
  }
  // A negative height is only allowed as a fraction code or as the default code; other negative
  // codes have no meaning as a size.
  if (height < 0 && !IsFractionCode(height) && height != placement::kDefault) {
    return diagnostics_.Raise(msg::SyntaxChartControlPane);
  }
  // Without a third modifier the axis stays on the side it had.
  int side = pane.axis_side;
  if (arguments.modifiers == 3) {
    long loc = 0;
    if (!Integer(arguments.modifier(2), "rsAxisLoc", -32768, 32767, msg::SyntaxChartControlPane, &loc)) return false;
    // Stored as 0 for no axis, 1 for left and 2 for right, the values that DrawYAxes reads.
    if (loc == placement::kLeft) {
      side = 1;
    } else if (loc == placement::kRight) {
      side = 2;
    } else if (loc == 0) {
      side = 0;
    } else {
      return diagnostics_.Raise(msg::UnknownRsAxisLoc);
    }
  }
  // Snapping compares shares of the height, so it applies only when both codes are fractions.
  if (IsFractionCode(top) && IsFractionCode(height)) {
    // Percentages that nearly meet another pane's edge, the top or the bottom are made to meet it exactly.
    long t = top + 31000L;
    // From here t and b are the top and bottom edges on a scale of 0 to 30000. Codes of -21000 for
    // both give t = 10000 and b = 20000.
    long b = t + (height + 31000L);
    for (std::size_t k = 0; k < chart.panes.size(); ++k) {
      const ChartPane& other = chart.panes[k];
      // The pane itself, hidden panes and panes placed by other codes have no edge on this scale
      // to meet.
      if (static_cast<int>(k) == chart.current_pane || !other.visible || !IsFractionCode(other.top) ||
          !IsFractionCode(other.height)) {
        continue;
      }
      const long ot = other.top + 31000L;
      const long ob = ot + (other.height + 31000L);
      // A difference of one unit comes from rounding percentages. If another pane ends at 9999 and
      // this one starts at 10000, it is moved to 9999, so no gap or overlap is left.
      if (std::labs(t - ob) <= 1) t = ob;
      if (std::labs(b - ot) <= 1) b = ot;
    }
    if (t == 1) t = 0;
    if (b == 29999) b = 30000;
    // Keeps the bottom edge from rising above the top one or passing the full height.
    b = std::clamp(b, t, 30000L);
    top = static_cast<std::int16_t>(t - 31000);
    // The height is taken anew from the edges, since each may have moved by itself: t = 9999 and b
    // = 20000 give 10001, stored as -20999.
    height = static_cast<std::int16_t>(b - t - 31000);
  }
  // Setting the values a pane already has costs no new layout.
  if (top != pane.top || height != pane.height || side != pane.axis_side) {
    pane.top = top;
    pane.height = height;
    pane.axis_side = side;
    chart.Relayout();
  }
  return true;
}

// Shows, hides, empties or places the key. The accepted actions share the layout and repaint at
// the end; a refused one returns before reaching them.
bool Charts::ControlKey(ChartModel& chart, const ArgumentList& arguments) {
  if (arguments.parameters != 1) return diagnostics_.Raise(msg::SyntaxChartControlKey);
  long action = 0;
  if (!Integer(arguments.parameter(0), "rsAction", -32768, 32767, msg::SyntaxChartControlKey, &action)) return false;
  if (action != kSize && arguments.modifiers > 0) return diagnostics_.Raise(msg::ModifiersOnlyAllowed_Size);
  switch (action) {
    case kShow:
      chart.key_shown = true;
      break;
    case kHide:
      chart.key_shown = false;
      break;
    case kClear:
      // Only the entries go. The place, the number of columns and whether the key is shown stay as
      // they are.
      chart.keys.clear();
      break;
    case kSize: {
      if (arguments.modifiers < 2 || arguments.modifiers > 3) return diagnostics_.Raise(msg::SyntaxChartControlKey);
      std::int16_t left = 0, top = 0;
      if (!checks_.Coordinate(arguments.modifier(0), Axis::Horizontal, &left) ||
          !checks_.Coordinate(arguments.modifier(1), Axis::Vertical, &top)) {
        return diagnostics_.Raise(msg::SyntaxChartControlKey);
      }
      // Starts from the present number, so leaving out the third modifier keeps the columns.
      long columns = chart.key_columns;
      if (arguments.modifiers == 3 &&
          !Integer(arguments.modifier(2), "Key columns", 1, chart_limit::kKeyColumns, msg::SyntaxChartControlKey,
                   &columns)) {
        return false;
      }
      // Stored only after all three modifiers have been read, so a bad column count does not leave
      // a half-moved key.
      chart.key_left = left;
      chart.key_top = top;
      chart.key_columns = static_cast<int>(columns);
      break;
    }
    default:
      diagnostics_.Raise(msg::UnknownControlCode);
      return diagnostics_.Raise(msg::SyntaxChartControlKey);
  }
  chart.LayoutKey();
  chart.Repaint();
  return true;
}

bool Charts::ControlLabels(ChartModel& chart, const ArgumentList& arguments) {
  long action = 0, which = 0;
  if (!Integer(arguments.parameter(0), "rsAction", -32768, 32767, msg::SyntaxChartControlLabels, &action) ||
      !Integer(arguments.parameter(1), "rsWhich", -32768, 32767, msg::SyntaxChartControlLabels, &which)) {
    return false;
  }
  // Bits outside the three known ones are dropped without an error, and a call that names none of
  // the three changes no labels.
  const int bits = static_cast<int>(which) & (chart_label::kXAxis | chart_label::kYAxis | chart_label::kTitle);
  if (action == kShow || action == kHide) {
    const int flags = action == kShow ? chart.label_flags | bits : chart.label_flags & ~bits;
    // Showing what is shown or hiding what is hidden changes no flags and needs no layout.
    if (flags != chart.label_flags) {
      chart.label_flags = flags;
      chart.Relayout();
    }
    return true;
  }
  if (action != kClear) return diagnostics_.Raise(msg::UnknownControlCodeD, action);
  // Clearing empties the contents but leaves label_flags alone, so a title set later shows again
  // without another call.
  if (bits & chart_label::kTitle) {
    chart.top_title.clear();
    chart.bottom_title.clear();
    chart.left_title.clear();
    chart.right_title.clear();
  }
  // Gives up the range and dates set by ChartSetXAxis. With the dates gone the axis cannot remain
  // a date axis, so its kind is reset before RecomputeX runs.
  if (bits & chart_label::kXAxis) {
    chart.explicit_x = false;
    chart.axis_dates.clear();
    if (chart.x_kind == XAxisKind::DateTime) chart.x_kind = XAxisKind::None;
    chart.row2 = DateRow{};
    chart.label_rows = 1;
    chart.RecomputeX();
    // Puts the view back on the whole index range.
    chart.SetView(chart.first_index, chart.last_index);
  }
  if (bits & chart_label::kYAxis) {
    // Covers the panes of the whole chart, not just the current one. Panes whose limits were not
    // set explicitly are passed over.
    for (ChartPane& pane : chart.panes) {
      if (!pane.explicit_y) continue;
      pane.explicit_y = false;
      // Puts the axis back as SetYAxis does when called without limits: mode -1, no format of its
      // own and the limits of the data.
      pane.y.mode = -1;
      pane.y.format.clear();
      pane.y.low = pane.y.data_min;
      pane.y.high = pane.y.data_max;
    }
  }
  chart.Relayout();
  return true;
}

// Takes one colour value or three parts, with an optional selector for what to colour; without it
// the data colour is set.
bool Charts::SetColor(ChartModel& chart, const ArgumentList& arguments) {
  const int n = arguments.parameters;
  if ((n != 1 && n != 3) || arguments.modifiers > 1) return diagnostics_.Raise(msg::SyntaxChartSetColor);
  std::vector<ValueId> parts;
  for (int k = 0; k < n; ++k) parts.push_back(arguments.parameter(k));
  std::uint32_t rgb = 0;
  if (!checks_.ColourArgument(parts, &rgb)) return diagnostics_.Raise(msg::SyntaxChartSetColor);
  long which = kWhichData;
  if (arguments.modifiers == 1 &&
      !Integer(arguments.modifier(0), "rsWhich", -32768, 32767, msg::SyntaxChartSetColor, &which)) {
    return false;
  }
  switch (which) {
    case kWhichData:
      chart.data_colour = rgb;
      // No repaint is needed, as key entries and texts already added hold their own copy of the
      // colour. Background and text colour are read when painting and do need one.
      return true;
    case kWhichBackground:
      chart.background = rgb;
      break;
    case kWhichText:
      chart.text_colour = rgb;
      break;
    default:
      return diagnostics_.Raise(msg::UnrecognizedValueRsWhich1617);
  }
  chart.Repaint();
  return true;
}

// Adds one text, or one for each element of three matching arrays, to the current pane. DrawTexts
// later turns the stored coordinates and position code into pixels.
bool Charts::Text(ChartModel& chart, const ArgumentList& arguments) {
  const int n = arguments.parameters;
  if (n < 3 || n > 5) return diagnostics_.Raise(msg::SyntaxChartText);
  const ValueId xs = arguments.parameter(0), ys = arguments.parameter(1), texts = arguments.parameter(2);
  // All three must be arrays or all three scalars; a mix fits neither test and is refused.
  const bool arrays = RealVector(xs) && RealVector(ys) && texts != kNoValue && store_.desc(texts).defined() &&
                      store_.desc(texts).is_array() && store_.type(texts) == ValueType::Alpha;
  const bool scalars = RealScalar(xs) && RealScalar(ys) && texts != kNoValue && store_.desc(texts).defined() &&
                       !store_.desc(texts).is_array() && store_.type(texts) == ValueType::Alpha;
  if (!arrays && !scalars) return diagnostics_.Raise(msg::SyntaxChartText);
  if (arrays) {
    const ValueDesc &dx = store_.desc(xs), &dy = store_.desc(ys), &dt = store_.desc(texts);
    // The elements are paired by index, so the three valid ranges must be the same and not merely
    // equally long.
    if (dx.start_valid != dy.start_valid || dx.end_valid != dy.end_valid || dx.start_valid != dt.start_valid ||
        dx.end_valid != dt.end_valid) {
      return diagnostics_.Raise(msg::ChartTextsRgXRgYAgTextAllHave);
    }
  }
  // Map code 2, the default, means data coordinates and 1 means window coordinates.
  long map = 2;
  if (n >= 4 && !Integer(arguments.parameter(3), "rsMapCode", 1, 2, msg::SyntaxChartText, &map)) return false;
  // Stays empty when the caller gives no position, because the default then depends on the kind of
  // coordinates.
  std::optional<long> position;
  if (n == 5) {
    long code = 0;
    if (!Integer(arguments.parameter(4), "rsPosition", -32768, 32767, msg::SyntaxChartText, &code)) return false;
    const long horizontal[] = {0, placement::kLeft, placement::kRight, placement::kCenter};
    const long vertical[] = {0, placement::kTop, placement::kBottom, placement::kCenter};
    // Valid are the default code and each sum of one horizontal and one vertical part, zero
    // included. DrawTexts takes such a sum apart again.
    bool valid = code == placement::kDefault;
    for (long h : horizontal) {
      for (long v : vertical) valid |= code == h + v;
    }
    if (!valid) return diagnostics_.Raise(msg::InvalidValueRsPosition);
    position = code;
  }
  std::vector<double> x_values, y_values;
  // These views point into the store's text, so the store must not change until the entries below
  // have copied them.
  std::vector<std::string_view> text_values;
  if (arrays) {
    std::span<const double> ax = std::as_const(store_).RealElements(xs), ay = std::as_const(store_).RealElements(ys);
    x_values.assign(ax.begin(), ax.end());
    y_values.assign(ay.begin(), ay.end());
    const ValueDesc& dt = store_.desc(texts);
    for (int k = dt.start_valid; k <= dt.end_valid; ++k) text_values.push_back(store_.GetAlphaElement(texts, k));
  } else {
    x_values = {store_.NumberOf(xs)};
    y_values = {store_.NumberOf(ys)};
    text_values = {store_.Text(texts)};
  }
  ChartPane& pane = chart.panes[static_cast<std::size_t>(chart.current_pane)];
  // Marks where this call's entries begin, so that a failure part-way can cut them off again.
  const std::size_t before = pane.texts.size();
  try {
    pane.texts.reserve(before + x_values.size());
    for (std::size_t k = 0; k < x_values.size(); ++k) {
      ChartTextEntry entry;
      entry.window = map == 1;
      // Copied now, so a later ChartSetColor leaves this text as it is.
      entry.colour = chart.data_colour;
      entry.text = std::string(text_values[k]);
      if (entry.window) {
        const std::int16_t cx = checks_.CoordinateOf(x_values[k], Axis::Horizontal);
        const std::int16_t cy = checks_.CoordinateOf(y_values[k], Axis::Vertical);
        entry.x = cx;
        entry.y = cy;
        if (position) {
          entry.position = static_cast<int>(*position);
        } else {
          // The text is aligned to the edge it is placed at: a text at the right grows leftwards
          // from there and one in the centre is centred on it. Other coordinates give left and,
          // vertically, bottom alignment.
          const int h = (cx == placement::kCenter || cx == placement::kRight) ? cx : placement::kLeft;
          const int v = (cy == placement::kCenter || cy == placement::kTop) ? cy : placement::kBottom;
          entry.position = h + v;
        }
      } else {
        entry.x = x_values[k];
        entry.y = y_values[k];
        // By default the point is the lower left corner, so the text stands above and to the right
        // of it.
        entry.position = position ? static_cast<int>(*position) : placement::kLeft + placement::kBottom;
      }
      pane.texts.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    // Nothing of a call that ran out of memory stays.
    pane.texts.resize(before);
    return diagnostics_.Raise(msg::NotEnoughMemoryChartText);
  }
  chart.Repaint();
  return true;
}

// Reads a date format into `format`, which is written only on success. A text that is too long
// raises the range message and then the caller's syntax message; a bad pattern is reported by
// ValidateFormat alone.
bool Charts::ReadDateFormat(ValueId id, MessageCode syntax, std::string* format) {
  if (!checks_.String(id)) return diagnostics_.Raise(syntax);
  const std::string_view text = store_.Text(id);
  if (text.size() > static_cast<std::size_t>(chart_limit::kFormat)) {
    diagnostics_.RaiseOutOfRange("Length of format", 0, chart_limit::kFormat);
    return diagnostics_.Raise(syntax);
  }
  if (!ValidateFormat(text, ValueType::DateTime, diagnostics_)) return false;
  *format = std::string(text);
  return true;
}

// Reads the parameters from `first` to the end as intervals, coarsest first. On failure the list
// may be partly filled, so callers pass that of a local row.
bool Charts::ReadIntervals(const ArgumentList& arguments, int first, MessageCode syntax, std::vector<int>* intervals) {
  const int count = arguments.parameters - first;
  if (count < 1 || count > chart_limit::kIntervals) {
    return diagnostics_.Raise(msg::ExpectingBetween1DIntervals, chart_limit::kIntervals);
  }
  long previous = 32767;
  intervals->clear();
  for (int k = first; k < arguments.parameters; ++k) {
    long value = 0;
    // The previous value is the upper limit, so intervals may repeat but not grow: 20, 5, 1 is
    // accepted, while 5, 20 fails because 20 is outside 1 to 5.
    if (!Integer(arguments.parameter(k), "Interval", 1, previous, syntax, &value)) return false;
    intervals->push_back(static_cast<int>(value));
    previous = value;
  }
  return true;
}

// Has three forms: no parameters drops the explicit range, two numbers set one, and a date vector
// with a format and intervals makes a date axis. Each of them ends with one label row and the
// whole range in view.
bool Charts::SetXAxis(ChartModel& chart, const ArgumentList& arguments) {
  const int n = arguments.parameters;
  const bool had_two_rows = chart.label_rows == 2;
  if (n == 0) {
    chart.explicit_x = false;
    chart.axis_dates.clear();
    if (chart.x_kind == XAxisKind::DateTime) chart.x_kind = XAxisKind::None;
  } else if (n == 2 && RealScalar(arguments.parameter(0)) && RealScalar(arguments.parameter(1))) {
    const double st = store_.NumberOf(arguments.parameter(0));
    const double end = store_.NumberOf(arguments.parameter(1));
    // Written as a negated comparison so that NaN is refused along with equal or reversed ends.
    if (!(end > st)) return diagnostics_.Raise(msg::ChartSetXAxisRsEndGreaterThanRsStart);
    // The ends are also the index range: they must be 16-bit integers once rounded, not wrapped into them.
    std::int16_t index = 0;
    // The converted value is not used; the calls serve only as a test, and the unrounded ends are
    // stored below.
    if (!checks_.Int16(arguments.parameter(0), &index) || !checks_.Int16(arguments.parameter(1), &index)) {
      return diagnostics_.Raise(msg::SyntaxChartSetXAxis);
    }
    if (chart.x_kind == XAxisKind::DateTime) chart.x_kind = XAxisKind::None;
    chart.axis_dates.clear();
    chart.explicit_x = true;
    chart.explicit_low = st;
    chart.explicit_high = end;
  } else if (n >= 3 && DateVector(arguments.parameter(0))) {
    // Format and intervals are read into a local row, so an error in either leaves the present
    // axis in place.
    DateRow row;
    if (!ReadDateFormat(arguments.parameter(1), msg::SyntaxChartSetXAxis, &row.format)) return false;
    if (!ReadIntervals(arguments, 2, msg::SyntaxChartSetXAxis, &row.intervals)) return false;
    const ValueId dates = arguments.parameter(0);
    std::span<const DateTime> all = std::as_const(store_).DateElements(dates);
    chart.axis_dates.assign(all.begin(), all.end());
    chart.x_kind = XAxisKind::DateTime;
    chart.explicit_x = true;
    // The date vector's own valid range gives the index range, and axis_dates[0] belongs to
    // first_index. XLabels depends on this pairing.
    chart.first_index = store_.desc(dates).start_valid;
    chart.last_index = store_.desc(dates).end_valid;
    chart.row1 = std::move(row);
  } else {
    return diagnostics_.Raise(msg::SyntaxChartSetXAxis);
  }
  // A second row belongs to the dates it was set for, so each new axis starts without one.
  chart.row2 = DateRow{};
  chart.label_rows = 1;
  chart.RecomputeX();
  // Follows RecomputeX, since the count depends on the range just set. At least one index stays
  // visible even when there is no data.
  chart.visible_count = std::max(1, chart.total_count());
  chart.scroll = 0;
  if (had_two_rows) {
    chart.Relayout();
  } else {
    chart.Relayout();
  }
  return true;
}

bool Charts::SetXAxis2(ChartModel& chart, const ArgumentList& arguments) {
  if (chart.x_kind != XAxisKind::DateTime) return diagnostics_.Raise(msg::ChartSetXAxis2OnlyValidWhenXAxis);
  const int n = arguments.parameters;
  if (n == 0) {
    chart.row2 = DateRow{};
    // Removing a row changes the layout only if there was one.
    if (chart.label_rows != 1) {
      chart.label_rows = 1;
      chart.Relayout();
    }
    return true;
  }
  // A second row needs a format and at least one interval, so one parameter can never be enough.
  if (n == 1) return diagnostics_.Raise(msg::SyntaxChartSetXAxis1661);
  DateRow row;
  if (!ReadDateFormat(arguments.parameter(0), msg::SyntaxChartSetXAxis1661, &row.format)) return false;
  if (!ReadIntervals(arguments, 1, msg::SyntaxChartSetXAxis1661, &row.intervals)) return false;
  chart.row2 = std::move(row);
  // A new second row takes height from the body and needs a full layout. Replacing the row keeps
  // the height, so new labels and a repaint are enough.
  if (chart.label_rows != 2) {
    chart.label_rows = 2;
    chart.Relayout();
  } else {
    chart.RecomputeXLabels();
    chart.Repaint();
  }
  return true;
}

bool Charts::SetXView(ChartModel& chart, const ArgumentList& arguments) {
  const int n = arguments.parameters;
  if (n == 0) {
    // No parameters brings the whole index range back into view.
    chart.SetView(chart.first_index, chart.last_index);
    return true;
  }
  if (n != 2) return diagnostics_.Raise(msg::SyntaxChartSetXView);
  if (chart.x_kind == XAxisKind::None) return diagnostics_.Raise(msg::ChartHaveXAxisDataBefore);
  if (chart.x_kind == XAxisKind::Numeric) return diagnostics_.Raise(msg::CannotCallChartSetXViewXyCharts);
  const ValueId a = arguments.parameter(0), b = arguments.parameter(1);
  auto date_scalar = [this](ValueId id) {
    return id != kNoValue && store_.desc(id).defined() && !store_.desc(id).is_array() &&
           store_.type(id) == ValueType::DateTime;
  };
  // Dates are accepted only on a date axis and only for both ends; each is turned into an index.
  // On any axis that gets this far, both ends may also be given as 16-bit indexes.
  if (chart.x_kind == XAxisKind::DateTime && date_scalar(a) && date_scalar(b)) {
    const DateTime da = store_.desc(a).payload.date, db = store_.desc(b).payload.date;
    chart.SetView(IndexOfDate(chart.axis_dates, chart.first_index, da),
                  IndexOfDate(chart.axis_dates, chart.first_index, db));
    return true;
  }
  std::int16_t ia = 0, ib = 0;
  if (!checks_.Int16(a, &ia) || !checks_.Int16(b, &ib)) return diagnostics_.Raise(msg::SyntaxChartSetXView);
  chart.SetView(ia, ib);
  return true;
}

// Sets limits, format, increment and mode for the current pane's y axis. All arguments are checked
// into locals first and applied together at the end.
bool Charts::SetYAxis(ChartModel& chart, const ArgumentList& arguments) {
  const int n = arguments.parameters;
  if ((n != 0 && n != 2) || arguments.modifiers > 3) return diagnostics_.Raise(msg::SyntaxChartSetYAxis);
  ChartPane& pane = chart.panes[static_cast<std::size_t>(chart.current_pane)];
  AxisScale& y = pane.y;
  double low = 0, high = 0;
  if (n == 2) {
    if (!RealScalar(arguments.parameter(0)) || !RealScalar(arguments.parameter(1))) {
      return diagnostics_.Raise(msg::SyntaxChartSetYAxis);
    }
    low = store_.NumberOf(arguments.parameter(0));
    high = store_.NumberOf(arguments.parameter(1));
    // Besides equal, reversed or NaN limits this refuses a span that is not finite: -1e308 to
    // 1e308 are both valid numbers, but their difference overflows.
    if (!(high > low) || !std::isfinite(high - low)) return diagnostics_.Raise(msg::ChartSetYAxisRsHighGreaterThanRsLow);
  }
  // Tells a format that was left out, which stays empty here, from an empty text, which clears the
  // present format.
  std::optional<std::string> format;
  // A modifier can be skipped to reach a later one; it then arrives as kNoValue and counts as not
  // given.
  if (arguments.modifiers >= 1 && arguments.modifier(0) != kNoValue) {
    if (!checks_.String(arguments.modifier(0))) return diagnostics_.Raise(msg::SyntaxChartSetYAxis);
    const std::string_view text = store_.Text(arguments.modifier(0));
    if (!text.empty()) {
      if (text.size() > static_cast<std::size_t>(chart_limit::kFormat)) {
        diagnostics_.RaiseOutOfRange("Length of format", 0, chart_limit::kFormat);
        return diagnostics_.Raise(msg::SyntaxChartSetYAxis);
      }
      if (!ValidateFormat(text, ValueType::Real, diagnostics_)) return false;
    }
    format = std::string(text);
  }
  std::optional<double> increment;
  if (arguments.modifiers >= 2 && arguments.modifier(1) != kNoValue) {
    if (!RealScalar(arguments.modifier(1))) return diagnostics_.Raise(msg::SyntaxChartSetYAxis);
    const double inc = store_.NumberOf(arguments.modifier(1));
    if (!(inc > 0) || !std::isfinite(inc)) return diagnostics_.Raise(msg::RsIncrGreaterThanZero);
    increment = inc;
  }
  std::optional<long> mode;
  if (arguments.modifiers >= 3 && arguments.modifier(2) != kNoValue) {
    long m = 0;
    if (!Integer(arguments.modifier(2), "Y-Axis mode", 0, 3, msg::SyntaxChartSetYAxis, &m)) return false;
    // Mode 3 takes its limits from the same call, so limits set by an earlier one are not enough.
    if (m == 3 && n != 2) return diagnostics_.Raise(msg::ChartSetYAxisNeedsRsLowRsHighRsMode3);
    mode = m;
  }
  if (n == 2) {
    pane.explicit_y = true;
    y.low = low;
    y.high = high;
  } else if (pane.explicit_y) {
    pane.explicit_y = false;
    y.mode = -1;
    y.format.clear();
    y.low = y.data_min;
    y.high = y.data_max;
  }
  // Comes after the reset above, which would otherwise wipe out a format given in the same call.
  if (format) y.format = *format;
  if (increment) y.increment = *increment;
  // An explicit mode wins. Failing that, an increment selects mode 1, and with neither the mode is
  // -1, even if an earlier call had set another.
  y.mode = mode ? static_cast<int>(*mode) : (increment ? 1 : -1);
  chart.Relayout();
  return true;
}

bool Charts::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  if (number != fn::ChartQ && arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
  switch (number) {
    case fn::ChartQ:
      // The selection is passed on as it is, possibly null, and no error is raised here for a
      // missing chart, unlike in ChartQPtInfo.
      return commands_.QueryTool(selected(), ToolKind::Chart, arguments, msg::SyntaxChartQ, result);
    case fn::ChartQUnique:
      return commands_.QueryUnique(ToolKind::Chart, result);
    case fn::ChartQPtInfo: {
      ToolRecord* tool = SelectedOrRaise();
      if (tool == nullptr) return false;
      ChartModel& chart = *ModelOf(tool);
      const int n = arguments.parameters;
      if (n < 2 || n > 3) return diagnostics_.Raise(msg::SyntaxChartQPtInfo);
      std::int16_t cx = 0, cy = 0;
      if (!checks_.Coordinate(arguments.parameter(0), Axis::Horizontal, &cx) ||
          !checks_.Coordinate(arguments.parameter(1), Axis::Vertical, &cy)) {
        return diagnostics_.Raise(msg::SyntaxChartQPtInfo);
      }
      // Stays 0 when no pane is named; the numbers callers can give start at 1, so the two cases
      // cannot be confused.
      long pane = 0;
      if (n == 3 && !Integer(arguments.parameter(2), "Pane number", 1, static_cast<long>(chart.panes.size()),
                             msg::SyntaxChartQPtInfo, &pane)) {
        return false;
      }
      const PixelRect body = chart.layout().body;
      int px = 0, py = 0, w = 0, h = 0;
      // Coordinates are taken relative to the body. The sizes that come back in w and h are not
      // used.
      DecodeCoordinate(body.width(), cx, 0, &px, &w);
      DecodeCoordinate(body.height(), cy, 0, &py, &h);
      const std::array<double, 3> info = chart.PointInfo(px, py, static_cast<int>(pane));
      if (!store_.NewRealArray(result, 3)) return false;
      // The result array counts from 1 and the C++ array from 0, so info[0] goes into element 1.
      for (int k = 0; k < 3; ++k) store_.SetNumericElement(result, k + 1, info[static_cast<std::size_t>(k)]);
      return true;
    }
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

}  // namespace tessarin
