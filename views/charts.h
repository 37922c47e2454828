// Charts: the Chart built-ins (ChartNew and its kin, the plot procedures, texts, key, titles, colours, axes,
// ChartQ, ChartQPtInfo, ChartQUnique), the Chart tools' state and the three fonts all charts share, and what the
// desktop uses (a click in the body, the model for drawing and printing).
#pragma once

#include <memory>
#include <optional>

#include "builtin_dispatch.h"
#include "chart_model.h"
#include "font_service.h"
#include "tool_registry.h"

namespace tessarin {

class ChartState final : public ToolState {
 public:
  explicit ChartState(std::unique_ptr<ChartModel> model) : model(std::move(model)) {}
  std::unique_ptr<ChartModel> model;
  bool locked = false;
};

class Charts final : public BuiltinFamily {
 public:
  Charts(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
         ValueStore& store, FontService& fonts);
  ~Charts() override;

  static ChartModel* ModelOf(ToolRecord* tool);
  ChartModel* Model(ToolId id) const { return ModelOf(registry_.Get(id)); }
  ToolRecord* selected() const;
  const ChartFonts& fonts() const { return fonts_; }

  // A chart (in a Form's place when form_number is not 0); null after an error.
  ToolRecord* CreateChart(std::int16_t number, std::int16_t form_number, std::string_view title,
                          std::uint16_t style_word, std::optional<WindowRect> rectangle, int panes);
  // A left-button press at body pixel (x, y): the SetProc hears of it as _Click.
  void Click(ToolId id, int x, int y);

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool ChartNew(const ArgumentList& arguments);
  bool Plot(ChartModel& chart, int number, const ArgumentList& arguments);
  bool ControlPane(ChartModel& chart, const ArgumentList& arguments);
  bool ControlKey(ChartModel& chart, const ArgumentList& arguments);
  bool ControlLabels(ChartModel& chart, const ArgumentList& arguments);
  bool SetColor(ChartModel& chart, const ArgumentList& arguments);
  bool Text(ChartModel& chart, const ArgumentList& arguments);
  bool SetXAxis(ChartModel& chart, const ArgumentList& arguments);
  bool SetXAxis2(ChartModel& chart, const ArgumentList& arguments);
  bool SetXView(ChartModel& chart, const ArgumentList& arguments);
  bool SetYAxis(ChartModel& chart, const ArgumentList& arguments);
  bool ReadIntervals(const ArgumentList& arguments, int first, MessageCode syntax, std::vector<int>* intervals);
  bool ReadDateFormat(ValueId id, MessageCode syntax, std::string* format);
  bool Integer(ValueId id, std::string_view name, long low, long high, MessageCode syntax, long* value);
  bool RealScalar(ValueId id) const;
  bool RealVector(ValueId id) const;
  bool DateVector(ValueId id) const;
  ToolRecord* SelectedOrRaise();
  void OnDestroy(ToolRecord& tool);

  ToolRegistry& registry_;
  ToolCommands& commands_;
  ArgumentChecks& checks_;
  Diagnostics& diagnostics_;
  ValueStore& store_;
  FontService& fonts_service_;
  ChartFonts fonts_;
  ToolId selected_ = 0;
};

}  // namespace tessarin
