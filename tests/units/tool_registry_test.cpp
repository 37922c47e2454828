// The tool registry and the actions every tool family shares: numbering and lookup, coordinate codes and
// placement, frames, clearing by kind (with observers that change the table while it is walked), and the Select,
// Q, Control and SetProc actions on a real session's value store and interpreter.
#include "tool_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "argument_checks.h"
#include "headless_message_boxes.h"
#include "headless_tool_windows.h"
#include "message_table.h"
#include "recording_diagnostics.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

// A tool state that counts the Clear All commands it receives.
class CountingState final : public ToolState {
 public:
  // The counter belongs to the test that passes it in and the state only keeps the pointer, so
  // ClearAll may run only while that int is alive.
  explicit CountingState(int* clears) : clears_(clears) {}
  void ClearAll() override { ++*clears_; }

 private:
  int* clears_;
};

constexpr std::int16_t kDefault = placement::kDefault;

// The code Coordinate gives a fraction f of the parent.
std::int16_t FractionCode(double f) { return static_cast<std::int16_t>(static_cast<long>(f * 30000 + 0.5) - 31000); }

// The fixture drives the registry directly, with no session behind it. A test steers the headless
// windows (visibility, metrics, area size, refused creation) and then looks at the registry's
// records and at the texts it reported.
class ToolRegistryTest : public ::testing::Test {
 protected:
  // With no rectangle the registry chooses the position itself, by its cascade. With one, the tool
  // goes exactly there and is marked as placed. The result is null when the tool could not be
  // made.
  ToolRecord* Make(ToolKind kind, int number, int form = 0, std::uint16_t style_word = style::kDefaultTool,
                   std::optional<WindowRect> rectangle = std::nullopt) {
    return registry.Create(kind, static_cast<std::int16_t>(number), static_cast<std::int16_t>(form), "tool", style_word,
                           rectangle);
  }
  ToolRecord* Find(ToolKind kind, int number, int form = 0) {
    return registry.Find(kind, static_cast<std::int16_t>(number), static_cast<std::int16_t>(form));
  }
  // The tool must not be null, and its record must still exist: the window handle is read from it.
  WindowRect Rect(const ToolRecord* tool) { return windows.Geometry(tool->window); }

  RecordingDiagnostics diagnostics;
  HeadlessToolWindows windows;
  // Declared last because it is built from the windows and the diagnostics. Members are destroyed
  // in reverse order, so the registry goes while both of them still exist.
  ToolRegistry registry{windows, diagnostics};
};

// ---- numbering and lookup ----

TEST_F(ToolRegistryTest, ANewToolOnANumberInUseReplacesTheOneInTheSamePlaceOnly) {
  std::vector<ToolId> destroyed;
  registry.AddDestroyObserver([&](ToolRecord& tool) { destroyed.push_back(tool.id); });
  ToolRecord* form = Make(ToolKind::Form, 1, 0, style::kDefaultForm);
  ToolRecord* first = Make(ToolKind::Log, 3);
  ToolRecord* inside = Make(ToolKind::Log, 3, 1, style::kDefaultTool, WindowRect{0, 0, 50, 50});
  ToolRecord* sheet = Make(ToolKind::Sheet, 3);
  ASSERT_TRUE(form && first && inside && sheet);
  // The id and the window handle are copied now because the next Make on Log 3 destroys this
  // record. After that, `first` must not be read again.
  const ToolId first_id = first->id;
  const WindowHandle first_window = first->window;

  ToolRecord* second = Make(ToolKind::Log, 3);
  ASSERT_NE(second, nullptr);
  // One entry means one tool went: the Log 3 inside Form 1 and the Sheet 3 were not reported,
  // although they carry the same number.
  EXPECT_EQ(destroyed, std::vector<ToolId>{first_id});
  // The replacement has an id of its own, so an old id finds nothing rather than the new tool.
  EXPECT_EQ(registry.Get(first_id), nullptr);
  EXPECT_FALSE(windows.Exists(first_window));
  EXPECT_EQ(Find(ToolKind::Log, 3), second);
  EXPECT_EQ(Find(ToolKind::Log, 3, 1), inside);
  EXPECT_EQ(Find(ToolKind::Sheet, 3), sheet);
}

// Four tools that share numbers in different ways show that a lookup needs kind, number and form
// to agree. Log 3 exists both at the top (form 0) and in Form 1, while Log 3 in Form 2 and Sheet 3
// in Form 1 must come back as null, not as the nearest match.
TEST_F(ToolRegistryTest, FindToolTellsKindNumberAndFormApart) {
  ToolRecord* form = Make(ToolKind::Form, 1, 0, style::kDefaultForm);
  ToolRecord* top = Make(ToolKind::Log, 3);
  ToolRecord* inside = Make(ToolKind::Log, 3, 1, style::kDefaultTool, WindowRect{0, 0, 40, 40});
  ToolRecord* sheet = Make(ToolKind::Sheet, 3);
  struct Case {
    ToolKind kind;
    int number;
    int form;
    ToolRecord* expected;
  };
  const Case cases[] = {
      {ToolKind::Log, 3, 0, top},       {ToolKind::Log, 3, 1, inside},  {ToolKind::Sheet, 3, 0, sheet},
      {ToolKind::Form, 1, 0, form},     {ToolKind::Log, 3, 2, nullptr}, {ToolKind::Chart, 3, 0, nullptr},
      {ToolKind::Sheet, 3, 1, nullptr}, {ToolKind::Log, 0, 0, nullptr}, {ToolKind::Log, 4, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + " " + std::to_string(c.number) + " form " + std::to_string(c.form));
    EXPECT_EQ(Find(c.kind, c.number, c.form), c.expected);
  }
  // A tool cannot be made inside a Form that does not exist, and a Form takes its tools with it.
  EXPECT_EQ(Make(ToolKind::Sheet, 1, 2, style::kDefaultTool, WindowRect{0, 0, 10, 10}), nullptr);
  std::vector<ToolKind> order;
  registry.AddDestroyObserver([&](ToolRecord& tool) { order.push_back(tool.kind); });
  registry.Destroy(form->id);
  // The Log inside is reported before its Form, so an observer that hears of the inner tool is not
  // told first that the Form has gone. Log 3 at the top has form 0 and is not touched.
  EXPECT_EQ(order, (std::vector<ToolKind>{ToolKind::Log, ToolKind::Form}));
  EXPECT_EQ(Find(ToolKind::Log, 3, 1), nullptr);
  EXPECT_EQ(Find(ToolKind::Log, 3), top);
}

TEST_F(ToolRegistryTest, UniqueNumbersSkipTakenNumbersAndAreSharedAcrossKinds) {
  Make(ToolKind::Log, 1);
  Make(ToolKind::Log, 2);
  Make(ToolKind::Log, 5);
  // Logs 1 and 2 are stepped over. Asking for a number makes no tool: no Log 3 exists after this
  // call, and what keeps 3 from being given out again is the counter alone.
  EXPECT_EQ(registry.NextUnique(ToolKind::Log), 3);
  EXPECT_EQ(registry.NextUnique(ToolKind::Sheet), 4);  // the counter is shared: not 1
  EXPECT_EQ(registry.NextUnique(ToolKind::Log), 6);    // 5 is a Log already
  EXPECT_EQ(registry.NextUnique(ToolKind::Sheet), 7);  // a Sheet may take what Logs have, but the counter has moved on

  // Clearing some kinds keeps the counter; clearing everything starts it again.
  registry.ClearTools(ClearFlagOf(ToolKind::Log));
  // The last number given was 7, so the next is 8 even though no Log is left and every lower
  // number would be free for one.
  EXPECT_EQ(registry.NextUnique(ToolKind::Log), 8);
  registry.ClearTools(-1);
  EXPECT_EQ(registry.NextUnique(ToolKind::Log), 1);
}

TEST_F(ToolRegistryTest, UniqueNumbersWrapAfter32767AndSkipNumbersInUse) {
  std::int16_t last = 0;
  // No Chart is made in this loop, so no number is ever in use and each call moves the counter by
  // one. 32767 calls from the start therefore end exactly on the largest value a 16-bit number can
  // hold.
  for (int i = 0; i < 32767; ++i) last = registry.NextUnique(ToolKind::Chart);
  EXPECT_EQ(last, 32767);
  Make(ToolKind::Chart, 1);
  Make(ToolKind::Chart, 2);
  // After 32767 the search goes on at 1, not at a negative number. Charts 1 and 2 have been made
  // since, so 3 is the first one free.
  EXPECT_EQ(registry.NextUnique(ToolKind::Chart), 3);
  EXPECT_TRUE(diagnostics.texts.empty());
}

TEST_F(ToolRegistryTest, UniqueNumberSearchEndsWhenEveryNumberOfTheKindIsTaken) {
  // The loop variable is an int, since a 16-bit one could not pass 32767 to end the loop. Each
  // tool must really be made: one gap would give the search below a number to find.
  for (int n = 1; n <= 32767; ++n) ASSERT_NE(Make(ToolKind::File, n, 0, 0), nullptr);
  // 0 stands for no number. The search has to stop after one full round, because with all 32767
  // numbers in use it would otherwise never end.
  EXPECT_EQ(registry.NextUnique(ToolKind::File), 0);
  EXPECT_EQ(diagnostics.texts, "Not enough memory to complete the operation.");
  diagnostics.texts.clear();
  // Other kinds still get numbers.
  EXPECT_GT(registry.NextUnique(ToolKind::Log), 0);
  EXPECT_TRUE(diagnostics.texts.empty());
}

TEST_F(ToolRegistryTest, CreationFailureLeavesNoRecord) {
  windows.set_refuse_creation(true);
  EXPECT_EQ(Make(ToolKind::Log, 4), nullptr);
  // Creation is allowed again before the lookups, so what they show comes from the failed Create
  // alone. The empty tool list also rules out a half-made record left under some other number.
  windows.set_refuse_creation(false);
  EXPECT_EQ(Find(ToolKind::Log, 4), nullptr);
  EXPECT_TRUE(registry.Tools().empty());
}

// ---- coordinate codes ----

TEST(ToolCoordinates, DecodeCoordinateFollowsTheCodeTable) {
  // The two `before` values are what the tool had already; they go in through the same pointers
  // that bring the result out. The 7 and 8 in most rows are values that no other rule would
  // produce, so a kept value is easy to tell from a computed one.
  struct Case {
    const char* what;
    int extent;
    std::int16_t position_code;
    std::int16_t size_code;
    int position_before;
    int size_before;
    int position;
    int size;
  };
  // A fraction code is the fraction times 30000, less 31000: 0.25 becomes 7500 - 31000 = -23500,
  // and in a parent of 1000 gives 250. For the pair of thirds in 1024, the near edge 341.33 rounds
  // to 341 and the far edge 682.67 to 683, so the size is 342, where a third rounded alone would
  // give 341. An edge code needs the size first: _Right is 1000 - 100 = 900, and with a size of
  // 300 in a parent of 100 it is -200.
  const Case cases[] = {
      {"pixels", 1000, 10, 20, 7, 8, 10, 20},
      {"fraction position, pixel size", 1000, FractionCode(0.25), 100, 7, 8, 250, 100},
      {"pixel position, fraction size", 1000, 5, FractionCode(0.5), 7, 8, 5, 500},
      {"a fraction rounds half up", 999, 0, FractionCode(0.5), 7, 8, 0, 500},
      {"the whole parent", 1000, 0, FractionCode(1.0), 7, 8, 0, 1000},
      {"_Left", 1000, placement::kLeft, 100, 7, 8, 0, 100},
      {"_Top", 1000, placement::kTop, 100, 7, 8, 0, 100},
      {"_Right", 1000, placement::kRight, 100, 7, 8, 900, 100},
      {"_Bottom", 1000, placement::kBottom, 100, 7, 8, 900, 100},
      {"_Center", 1000, placement::kCenter, 100, 7, 8, 450, 100},
      {"_Right against the kept size", 1000, placement::kRight, kDefault, 7, 300, 700, 300},
      {"placement codes as sizes fill the parent", 1000, 0, placement::kCenter, 7, 8, 0, 1000},
      {"_Default keeps the position", 1000, kDefault, 100, 7, 8, 7, 100},
      {"_Default keeps the size", 1000, 3, kDefault, 7, 8, 3, 8},
      {"_Default keeps both", 1000, kDefault, kDefault, 7, 8, 7, 8},
      {"a fraction pair rounds both edges", 1024, FractionCode(1.0 / 3), FractionCode(1.0 / 3), 7, 8, 341, 342},
      {"a size larger than the parent is not clamped", 100, placement::kRight, 300, 7, 8, -200, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables have to be filled before the call, because _Default leaves them as they are.
    int position = c.position_before;
    int size = c.size_before;
    DecodeCoordinate(c.extent, c.position_code, c.size_code, &position, &size);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(size, c.size);
  }
}

// Position and size are not rounded separately. The far edge is rounded from the sum of both
// fractions, so it falls on the same pixel as the near edge of the next tool, which is given the
// same fraction.
TEST(ToolCoordinates, FractionPairsShareTheirRoundedEdgesSoAdjacentToolsLeaveNoGaps) {
  for (int extent : {1000, 1024, 704, 333, 7}) {
    for (int parts : {3, 7, 9}) {
      SCOPED_TRACE(std::to_string(extent) + " in " + std::to_string(parts));
      // Tools side by side: each starts where the previous one ends, in fractions of the parent.
      int expected_left = 0;
      for (int k = 0; k < parts; ++k) {
        // Edges are cut in whole units of 1/30000, and the size code is the difference of two such
        // edges. Near and size therefore add up to exactly the next near; sizes computed one by
        // one as 30000 / parts would drift, as with 7 parts of 4285, which make only 29995.
        const int near = k * 30000 / parts;
        const int far = (k + 1) * 30000 / parts;
        // Starting from -1, a value that is not written shows up in the checks below.
        int position = -1;
        int size = -1;
        DecodeCoordinate(extent, static_cast<std::int16_t>(near - 31000), static_cast<std::int16_t>(far - near - 31000),
                         &position, &size);
        EXPECT_EQ(position, expected_left);
        // Zero is a proper result when there are more parts than pixels. For an extent of 7 in 9
        // parts, the third tool runs from 6666 to 10000 units, which is 1.56 to 2.33 pixels; both
        // edges round to 2 and the size is 0.
        EXPECT_GE(size, 0);
        expected_left = position + size;
      }
      // The last far edge is 30000 units, the whole parent, so the row has to end on the extent
      // itself with no pixel lost or added.
      EXPECT_EQ(expected_left, extent);
    }
  }
}

// The numbers a program uses have ranges with different meanings, so a pixel count cannot always
// be reported as it is. 1 would be read as the whole parent, therefore pixel 1 is reported as 1.1.
// Counts from 30000 up become 29999.999, just below the range where 30001, for example, means one
// inch. Negative positions are reported as 0.
TEST(ToolCoordinates, ReportedPixelsReadBackAsTheSamePixels) {
  struct Case {
    int pixels;
    double reported;
  };
  const Case cases[] = {{-5, 0.0},        {0, 0.0},           {1, 1.1},          {2, 2.0},
                        {29999, 29999.0}, {30000, 29999.999}, {40000, 29999.999}};
  for (const Case& c : cases) EXPECT_EQ(ReportedPixels(c.pixels), c.reported) << c.pixels;

  // What a program reads back as a position, it can pass in again and get the same pixel.
  RecordingDiagnostics diagnostics;
  ValueStore store(diagnostics);
  ArgumentChecks checks(store, diagnostics);
  for (int pixels : {1, 2, 17, 1023, 29999}) {
    // 1.1 has to come back as pixel 1, and the other values as themselves. 1 and 29999 are the two
    // ends of the range where a pixel has a number that can be passed in again.
    EXPECT_EQ(checks.CoordinateOf(ReportedPixels(pixels), Axis::Horizontal), pixels) << pixels;
  }
}

// ---- frames and placement ----

TEST(ToolFrames, FrameAndSystemMenuFollowTheStyleWord) {
  namespace f = window_frame;
  struct Case {
    std::uint16_t style_word;
    bool active;
    unsigned frame;
  };
  // In these rows the minimize and maximize boxes come only with an active tool, and being active
  // is not enough: style 0 has just its thin border. The size style alone brings a maximize box
  // without a minimize box, and the default Form has a minimize box without a maximize box.
  const Case cases[] = {
      {style::kDefaultTool, false, f::kCaption | f::kSizingBorder},
      {style::kDefaultTool, true, f::kCaption | f::kSizingBorder | f::kMaximizeBox | f::kMinimizeBox},
      {style::kDefaultForm, false, f::kDialogFrame},
      {style::kDefaultForm, true, f::kDialogFrame | f::kMinimizeBox},
      {0, true, f::kThinBorder},
      {style::kSize, true, f::kThinBorder | f::kSizingBorder | f::kMaximizeBox},
      {style::kTitle | style::kVerticalScroll | style::kHorizontalScroll, false, f::kCaption | f::kScrollBars},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameForStyle(c.style_word, c.active), c.frame) << c.style_word << (c.active ? " active" : "");
  }

  // With only the fourth flag set, everything is offered but Restore, which has no use on a tool
  // that is neither minimized nor maximized.
  const SystemMenuItems normal = SystemMenuFor(style::kDefaultTool, false, false, false, true, false);
  EXPECT_TRUE(normal.size && normal.move && normal.minimize && normal.maximize && normal.close && normal.next_window);
  EXPECT_FALSE(normal.restore);
  const SystemMenuItems minimized = SystemMenuFor(style::kDefaultTool, true, false, false, false, false);
  EXPECT_TRUE(minimized.move && minimized.restore && minimized.maximize);
  EXPECT_FALSE(minimized.size || minimized.minimize || minimized.next_window);
  // The second and third flags are set together here, so this row fixes their joint effect and
  // does not tell which of the two removes which item.
  const SystemMenuItems running = SystemMenuFor(style::kDefaultTool, false, true, true, true, false);
  EXPECT_FALSE(running.close || running.maximize || running.move || running.size);
  // The last flag takes away Minimize, Close and the step to the next window, although the fourth
  // flag is set as in the first menu. Size and Maximize stay.
  const SystemMenuItems refusing = SystemMenuFor(style::kDefaultTool, false, false, false, true, true);
  EXPECT_FALSE(refusing.minimize || refusing.close || refusing.next_window);
  EXPECT_TRUE(refusing.size && refusing.maximize);
}

TEST_F(ToolRegistryTest, NewToolsCascadeOverTheToolsWithACaptionThatShow) {
  const FrameMetrics m = HeadlessToolWindows::kDefaultMetrics;
  // A step moves a new tool right by one border and one caption button, and down by one caption
  // and one border less 2 pixels, so the caption of the tool beneath stays in view.
  const int step_x = m.frame_border_width + m.caption_button_width;
  const int step_y = m.caption_height + m.frame_border_height - 2;
  auto left_top = [&](const ToolRecord* tool) {
    const WindowRect r = Rect(tool);
    return std::pair<int, int>(r.left, r.top);
  };
  ToolRecord* first = Make(ToolKind::Sheet, 1);
  EXPECT_EQ(left_top(first), std::pair(0, 0));
  // A tool counts for the cascade only once it shows, and Create does not show it. Without this
  // call the second Sheet would land on 0, 0 as well.
  windows.Show(first->window, true);
  ToolRecord* second = Make(ToolKind::Sheet, 2);
  EXPECT_EQ(left_top(second), std::pair(step_x, step_y));
  windows.Show(second->window, true);
  ToolRecord* hidden = Make(ToolKind::Sheet, 3);
  // Two captioned tools show by now, so the position is two steps in. This Sheet itself is left
  // hidden on purpose and must not count for the later ones.
  EXPECT_EQ(left_top(hidden), std::pair(2 * step_x, 2 * step_y));
  // Hidden, minimized and caption-less tools do not count.
  ToolRecord* untitled = Make(ToolKind::Form, 4, 0, style::kDefaultForm);
  windows.Show(untitled->window, true);
  windows.Minimize(first->window);
  // Of the four tools made so far only Sheet 2 still counts: Sheet 1 is minimized, Sheet 3 hidden
  // and Form 4 has no caption. One counted tool gives one step, which is the place Sheet 2 itself
  // has.
  EXPECT_EQ(left_top(Make(ToolKind::Sheet, 5)), std::pair(step_x, step_y));
  // A given rectangle is used as it is, and marks the tool placed.
  ToolRecord* given = Make(ToolKind::Sheet, 6, 0, style::kDefaultTool, WindowRect{300, 200, 10, 10});
  EXPECT_EQ(Rect(given), (WindowRect{300, 200, 10, 10}));
  EXPECT_TRUE(given->style_word & style::kPlaced);
  EXPECT_FALSE(second->style_word & style::kPlaced);
}

TEST_F(ToolRegistryTest, CascadeStartsAgainAtTheLeftWhenTheColumnsAreUsedUp) {
  const FrameMetrics m = HeadlessToolWindows::kDefaultMetrics;
  const int step_x = m.frame_border_width + m.caption_button_width;
  // New tools are three quarters of the area wide, so this area has room for two columns.
  const int area_width = 4 * step_x + 2;
  // With a step s the area is 4s + 2 wide and a tool takes 3s + 1 of it in whole pixels. The s + 1
  // left over holds one full step, and with the column at the left edge that makes two. The
  // assertion guards the test against metrics for which this would not hold.
  ASSERT_EQ((area_width - area_width * 3 / 4) / step_x + 1, 2);
  windows.set_area_extent({area_width, 704});
  std::vector<int> lefts;
  for (int n = 1; n <= 4; ++n) {
    ToolRecord* tool = Make(ToolKind::Chart, n);
    lefts.push_back(Rect(tool).left);
    // Each tool must show before the next is made, since the column depends on how many do. The
    // third tool finds two showing and two columns, and so begins again at the left.
    windows.Show(tool->window, true);
  }
  EXPECT_EQ(lefts, (std::vector<int>{0, step_x, 0, step_x}));

  // No step at all still places tools, at the left.
  FrameMetrics flat = m;
  // With both widths zero the step is zero too, and a column count that divides by the step, as
  // the assertion above does, has no result. The tool must still be made, at left 0.
  flat.frame_border_width = 0;
  flat.caption_button_width = 0;
  windows.set_metrics(flat);
  EXPECT_EQ(Rect(Make(ToolKind::Chart, 9)).left, 0);
}

TEST_F(ToolRegistryTest, PredefinedLogsShareTheAreaTopAndBottom) {
  const FrameMetrics m = HeadlessToolWindows::kDefaultMetrics;
  // The least useful height of a Log: caption, horizontal scroll bar, border, three lines of text
  // and 5 pixels to spare.
  const int least = m.caption_height + m.horizontal_scroll_height + m.frame_border_height + 3 * m.text_line_height + 5;
  ToolRecord* print_log = Make(ToolKind::Log, -1);
  ToolRecord* error_log = Make(ToolKind::Log, -2);
  struct Case {
    int area_height;
    int log_height;
  };
  // Each Log gets a third of the area, but not less than the least height and not more than the
  // area. In the second row a third would be least - 10, so least is used. In the third the area
  // itself is smaller than that, so both Logs take its full height and cover each other.
  const Case cases[] = {{704, 704 / 3}, {least * 3 - 30, least}, {least - 10, least - 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area_height);
    windows.set_area_extent({800, c.area_height});
    registry.PlacePredefinedLogs();
    EXPECT_EQ(Rect(error_log), (WindowRect{0, 0, 800, c.log_height}));
    EXPECT_EQ(Rect(print_log), (WindowRect{0, c.area_height - c.log_height, 800, c.log_height}));
  }
  // A placed or minimized Log keeps its rectangle.
  const WindowRect error_before = Rect(error_log);
  const WindowRect print_before = Rect(print_log);
  // Each Log is held back for a different reason: this one by the placed mark alone, the other by
  // being minimized. The area changes after that, so a Log that was laid out again would show it.
  error_log->style_word |= style::kPlaced;
  windows.Minimize(print_log->window);
  windows.set_area_extent({500, 600});
  registry.PlacePredefinedLogs();
  EXPECT_EQ(Rect(error_log), error_before);
  // The Log is minimized, so its normal rectangle is compared, the one it goes back to when
  // restored.
  EXPECT_EQ(windows.NormalGeometry(print_log->window), print_before);
}

// ---- clearing ----

TEST_F(ToolRegistryTest, ClearToolsActsOnTheKindsItsFlagsName) {
  int print_clears = 0;
  int error_clears = 0;
  int scheduler_clears = 0;
  ToolRecord* print_log = Make(ToolKind::Log, -1);
  print_log->state = std::make_unique<CountingState>(&print_clears);
  ToolRecord* error_log = Make(ToolKind::Log, -2);
  error_log->state = std::make_unique<CountingState>(&error_clears);
  ToolRecord* scheduler = Make(ToolKind::Scheduler, 1);
  scheduler->state = std::make_unique<CountingState>(&scheduler_clears);
  Make(ToolKind::Program, 1);
  Make(ToolKind::Log, 1);
  Make(ToolKind::Sheet, 2);
  Make(ToolKind::Form, 3, 0, style::kDefaultForm);
  Make(ToolKind::Log, 1, 3, style::kDefaultTool, WindowRect{0, 0, 9, 9});
  Make(ToolKind::Chart, 4);
  Make(ToolKind::Font, 5);
  // Values unlike those a clear leaves behind, so that the reset to a tab spacing of 16 and to
  // font 0 can be seen.
  print_log->kind_word_b = 40;
  print_log->font = 5;

  registry.ClearTools(ClearFlagOf(ToolKind::Log));
  EXPECT_EQ(Find(ToolKind::Log, 1), nullptr);
  EXPECT_NE(Find(ToolKind::Log, 1, 3), nullptr);  // inside a Form: goes with the Form only
  EXPECT_NE(Find(ToolKind::Sheet, 2), nullptr);
  // The same record, not a new one under the same number: a predefined Log is emptied through its
  // state and keeps its identity.
  EXPECT_EQ(Find(ToolKind::Log, -1), print_log);
  EXPECT_EQ(print_clears, 1);
  EXPECT_EQ(error_clears, 1);
  EXPECT_EQ(print_log->kind_word_b, 16);
  EXPECT_EQ(print_log->font, 0);

  // Flags of several kinds can be joined in one call. The Scheduler is treated like the predefined
  // Logs: its state is cleared once and its record stays.
  registry.ClearTools(ClearFlagOf(ToolKind::Form) | ClearFlagOf(ToolKind::Scheduler));
  EXPECT_EQ(Find(ToolKind::Form, 3), nullptr);
  EXPECT_EQ(Find(ToolKind::Log, 1, 3), nullptr);
  EXPECT_EQ(Find(ToolKind::Scheduler, 1), scheduler);
  EXPECT_EQ(scheduler_clears, 1);

  // -1 has every bit set and so names every kind. Even then the Program tool, the Scheduler and
  // the predefined Logs stay.
  registry.ClearTools(-1);
  EXPECT_EQ(Find(ToolKind::Sheet, 2), nullptr);
  EXPECT_EQ(Find(ToolKind::Chart, 4), nullptr);
  EXPECT_EQ(Find(ToolKind::Font, 5), nullptr);
  EXPECT_NE(Find(ToolKind::Program, 1), nullptr);
  EXPECT_NE(Find(ToolKind::Log, -2), nullptr);

  // Shutting down removes what an ordinary clear only empties, the predefined Logs and the
  // Scheduler. The Program tool stays even now.
  registry.ClearTools(-1, /*shutting_down=*/true);
  EXPECT_EQ(Find(ToolKind::Log, -1), nullptr);
  EXPECT_EQ(Find(ToolKind::Scheduler, 1), nullptr);
  EXPECT_NE(Find(ToolKind::Program, 1), nullptr);
}

TEST_F(ToolRegistryTest, ClearToolsSurvivesObserversThatChangeTheTable) {
  ToolRecord* log = Make(ToolKind::Log, 1);
  ToolRecord* sheet = Make(ToolKind::Sheet, 2);
  ToolRecord* board = Make(ToolKind::Board, 6);
  // The ids are copied first because all three records are gone by the time the results are
  // compared.
  const ToolId log_id = log->id;
  const ToolId sheet_id = sheet->id;
  const ToolId board_id = board->id;
  std::vector<ToolId> observed;
  registry.AddDestroyObserver([&](ToolRecord& tool) {
    observed.push_back(tool.id);
    // Only the first Log's end sets off the changes below. The observer is called again from
    // inside the Destroy calls that follow, and those calls must stop here after noting the id.
    if (tool.id != log_id) return;
    // While the first tool goes, another one of the cleared kinds, one of a kept kind and the tool itself are
    // destroyed, and a new Log is made.
    registry.Destroy(sheet_id);
    registry.Destroy(board_id);
    // This tool is already on its way out when it is destroyed again. The second request must
    // neither tell the observers again nor end the record twice, which is why its id is expected
    // once.
    registry.Destroy(log_id);
    Make(ToolKind::Log, 9);
  });
  registry.ClearTools(ClearFlagOf(ToolKind::Log) | ClearFlagOf(ToolKind::Sheet));
  // The Sheet was still ahead of the walk when the observer destroyed it, so the walk has to
  // notice that it is gone and not report it again. The Board comes last although its kind was not
  // named: the observer destroyed it by id.
  EXPECT_EQ(observed, (std::vector<ToolId>{log_id, sheet_id, board_id}));
  EXPECT_EQ(registry.Get(log_id), nullptr);
  EXPECT_EQ(registry.Get(sheet_id), nullptr);
  EXPECT_EQ(registry.Get(board_id), nullptr);
  // The Log made during the walk was not part of it.
  EXPECT_NE(Find(ToolKind::Log, 9), nullptr);
  // The window of Log 9 is the one left, so every destroyed record took its window with it, the
  // nested ones included.
  EXPECT_EQ(windows.window_count(), 1);
}

// ---- the shared actions, on a session's store and interpreter ----

class ToolCommandsTest : public ::testing::Test {
 protected:
  // The commands work on the session's own registry and value store, but their messages go to this
  // fixture's diagnostics. A failed direct call is therefore read with TakeMessages, while an
  // error in a program run by the session is found in error_log.
  ToolCommandsTest()
      : session(print_log, error_log, boxes),
        checks(session.interpreter().store(), diagnostics),
        commands(session.tools(), checks, diagnostics, session.interpreter().store(), session.set_proc_runner()) {}
  // The destructor body runs before any member is destroyed, so the session's store is still there
  // to take the values back.
  ~ToolCommandsTest() override {
    for (ValueId id : values_) store().FreeIfIntermediate(id);
  }

  ValueStore& store() { return session.interpreter().store(); }
  ToolRegistry& registry() { return session.tools(); }
  HeadlessToolWindows& windows() { return session.windows(); }

  // Values made by these helpers are temporaries of the store that no variable owns. Keep notes
  // each one, and it stays usable until the test ends.
  ValueId Real(double x) { return Keep(store().NewReal(x)); }
  ValueId Text(const std::string& text) { return Keep(store().NewAlpha(text)); }
  ValueId Result() { return Keep(store().NewInteger(0)); }
  ValueId Keep(ValueId id) {
    values_.push_back(id);
    return id;
  }
  ValueId Named(const char* name) { return store().LookupName(name, -1, ValueStore::Lookup::FindOnly); }
  // Gives -1 for a name that is unknown or has no value yet, so a test should not use -1 as a
  // value it expects.
  double Global(const char* name) {
    const ValueId id = Named(name);
    return id == kNoValue || !store().desc(id).defined() ? -1 : store().NumberOf(id);
  }

  // An argument list: parameters, then modifiers (kNoValue for an empty argument).
  ArgumentList Args(std::initializer_list<ValueId> parameters, std::initializer_list<ValueId> modifiers = {}) {
    // The entries are stored in the fixture and not in a local vector, so a list that merely
    // refers to them stays valid after this function returns. A deque does not move its elements
    // when one is added at the end, so lists made earlier are not disturbed.
    std::vector<OperandEntry>& entries = lists_.emplace_back();
    for (ValueId id : parameters) entries.push_back(id);
    // The marker is there even when no modifiers follow, and neither count includes it. Args({a,
    // b}, {c}) gives the entries a, b, marker, c with the counts 2 and 1.
    entries.push_back(kModifierMarker);
    for (ValueId id : modifiers) entries.push_back(id);
    return ArgumentList{entries, static_cast<int>(parameters.size()), static_cast<int>(modifiers.size())};
  }

  ToolRecord* Make(ToolKind kind, int number, int form = 0, std::uint16_t style_word = style::kDefaultTool,
                   std::optional<WindowRect> rectangle = std::nullopt) {
    return registry().Create(kind, static_cast<std::int16_t>(number), static_cast<std::int16_t>(form), "Tool title",
                             style_word, rectangle);
  }
  // Reading also empties the texts, so each case is compared with its own messages only. Several
  // messages from one call arrive joined by " | ".
  std::string TakeMessages() {
    std::string texts = diagnostics.texts;
    diagnostics.texts.clear();
    return texts;
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  // Declared before the checks and the commands, which are built from its store, its tools and its
  // SetProc runner, and so also destroyed after them.
  Session session;
  RecordingDiagnostics diagnostics;
  ArgumentChecks checks;
  ToolCommands commands;

 private:
  std::vector<ValueId> values_;
  std::deque<std::vector<OperandEntry>> lists_;
};

TEST_F(ToolCommandsTest, SelectToolFindsByNumberAndFormAndNamesWhatIsMissing) {
  ToolRecord* form = Make(ToolKind::Form, 2, 0, style::kDefaultForm);
  ToolRecord* inside = Make(ToolKind::Sheet, 3, 2, style::kDefaultTool, WindowRect{0, 0, 20, 20});
  ASSERT_TRUE(form && inside);
  EXPECT_EQ(commands.SelectTool(Args({Real(3), Real(2)}), ToolKind::Sheet, msg::SyntaxSheetQ), inside);
  EXPECT_EQ(commands.SelectTool(Args({Real(2)}), ToolKind::Form, msg::SyntaxFormQ), form);
  EXPECT_EQ(TakeMessages(), "");

  struct Case {
    ToolKind kind;
    std::vector<double> numbers;
    std::string message;
  };
  // The form is named in the message only when the call gave one. Too many numbers are a matter of
  // syntax and not of a missing tool: a Form takes its own number alone, the other kinds a number
  // and a form. The syntax text is the one the caller passed in, here FormQ's even for a Sheet.
  const Case cases[] = {
      {ToolKind::Sheet, {3}, "Unable to find Sheet 3."},
      {ToolKind::Sheet, {3, 5}, "Unable to find Sheet 3 in Form 5."},
      {ToolKind::Log, {9}, "Unable to find Log 9."},
      {ToolKind::Chart, {1, 2}, "Unable to find Chart 1 in Form 2."},
      {ToolKind::Form, {2, 1}, "Syntax: rg = FormQ(rsAction [; rsFormNum])"},
      {ToolKind::Sheet, {1, 2, 3}, "Syntax: rg = FormQ(rsAction [; rsFormNum])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<ValueId> ids;
    for (double n : c.numbers) ids.push_back(Real(n));
    std::vector<OperandEntry> entries(ids.begin(), ids.end());
    // Built by hand because Args takes a braced list, which cannot be filled from numbers known
    // only at run time.
    entries.push_back(kModifierMarker);
    ArgumentList list{entries, static_cast<int>(ids.size()), 0};
    EXPECT_EQ(commands.SelectTool(list, c.kind, msg::SyntaxFormQ), nullptr);
    EXPECT_EQ(TakeMessages(), c.message);
  }
  EXPECT_EQ(commands.SelectTool(Args({Text("x")}), ToolKind::Log, msg::SyntaxLogQ), nullptr);
  EXPECT_NE(TakeMessages(), "");
}

TEST_F(ToolCommandsTest, QueryToolRefusesWrongActionsAndModifiers) {
  // The same current tool is passed for every case, whatever its kind, so each refusal comes from
  // the action, the modifiers and the kind asked about.
  ToolRecord* current = Make(ToolKind::Log, 3);
  const std::string syntax = " | Syntax: rg = LogQ(rsAction [; rsLogNum [, rsFormNum]])";
  struct Case {
    ToolKind kind;
    int action;
    std::vector<double> modifiers;
    std::string message;
  };
  // Number and form may be given for a Log, a number alone for a Form or a Font, and nothing for
  // the Scheduler. _Selected asks about the current tool and so takes no modifier at all. Menu has
  // neither _Style nor _Size, and Dde has no _Size.
  const Case cases[] = {
      {ToolKind::Log, tool_action::kSelected, {3}, "Unable to process modifiers when rsAction is _Selected."},
      {ToolKind::Log, tool_action::kExists, {1, 2, 3}, "Too many modifiers." + syntax},
      {ToolKind::Form, tool_action::kExists, {1, 2}, "Too many modifiers." + syntax},
      {ToolKind::Font, tool_action::kExists, {1, 2}, "Too many modifiers." + syntax},
      {ToolKind::Scheduler, tool_action::kExists, {1}, "Too many modifiers." + syntax},
      {ToolKind::Log, 5, {}, "Unrecognized value for rsAction." + syntax},
      {ToolKind::Log, 0, {}, "Unrecognized value for rsAction." + syntax},
      {ToolKind::Menu, tool_action::kStyle, {}, "Unrecognized value for rsAction." + syntax},
      {ToolKind::Menu, tool_action::kSize, {}, "Unrecognized value for rsAction." + syntax},
      {ToolKind::Dde, tool_action::kSize, {}, "Unrecognized value for rsAction." + syntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<OperandEntry> entries{Real(c.action), kModifierMarker};
    for (double m : c.modifiers) entries.push_back(Real(m));
    ArgumentList list{entries, 1, static_cast<int>(c.modifiers.size())};
    EXPECT_FALSE(commands.QueryTool(current, c.kind, list, msg::SyntaxLogQ, Result()));
    EXPECT_EQ(TakeMessages(), c.message);
  }
}

TEST_F(ToolCommandsTest, QueryToolAnswersForTheCurrentOrTheNamedTool) {
  Make(ToolKind::Form, 2, 0, style::kDefaultForm);
  // The rectangle is chosen for what _Size reports: left 1 comes out as 1.1 and width 30000 as
  // 29999.999, while 2 and 40 stay as they are.
  ToolRecord* inside = Make(ToolKind::Log, 4, 2, style::kTitle | style::kClose, WindowRect{1, 2, 30000, 40});
  ToolRecord* font = Make(ToolKind::Font, 6, 0, 0);
  font->kind_word_a = 12;
  ToolRecord* form = registry().Find(ToolKind::Form, 2, 0);

  auto query = [&](ToolRecord* current, ToolKind kind, int action, std::initializer_list<ValueId> modifiers) {
    const ValueId result = Result();
    EXPECT_TRUE(commands.QueryTool(current, kind, Args({Real(action)}, modifiers), msg::SyntaxLogQ, result))
        << diagnostics.texts;
    return result;
  };
  auto number = [&](ValueId id) { return store().NumberOf(id); };
  auto elements = [&](ValueId id) {
    std::span<const double> e = std::as_const(store()).RealElements(id);
    return std::vector<double>(e.begin(), e.end());
  };
  auto undefined = [&](ValueId id) { return !store().desc(id).defined(); };

  // A form left out means the top level, not the form of the current tool. So Log 4 is found with
  // form 2 and not found in the next line, even though it is the current tool there.
  EXPECT_EQ(number(query(nullptr, ToolKind::Log, tool_action::kExists, {Real(4), Real(2)})), 1);
  EXPECT_EQ(number(query(inside, ToolKind::Log, tool_action::kExists, {Real(4)})), 0);
  // This test makes no Menu and no Dde tool, yet Menu -3 and Dde -1 are said to exist and Menu -6
  // is not.
  EXPECT_EQ(number(query(nullptr, ToolKind::Menu, tool_action::kExists, {Real(-3)})), 1);
  EXPECT_EQ(number(query(nullptr, ToolKind::Menu, tool_action::kExists, {Real(-6)})), 0);
  EXPECT_EQ(number(query(nullptr, ToolKind::Dde, tool_action::kExists, {Real(-1)})), 1);

  // A tool inside a Form answers with two elements, its number and its form; one at the top
  // answers with a single number. With no current tool the query still succeeds and leaves its
  // result undefined.
  EXPECT_EQ(elements(query(inside, ToolKind::Log, tool_action::kSelected, {})), (std::vector<double>{4, 2}));
  EXPECT_EQ(number(query(form, ToolKind::Form, tool_action::kSelected, {})), 2);
  EXPECT_TRUE(undefined(query(nullptr, ToolKind::Log, tool_action::kSelected, {})));

  // 9 is the title and close styles alone. The rectangle given at creation also marked the tool as
  // placed, but that mark is kept out of the answer.
  EXPECT_EQ(number(query(nullptr, ToolKind::Log, tool_action::kStyle, {Real(4), Real(2)})), 9);
  // A tool that is not there is no error for a query. _Style and _Size leave the result undefined,
  // _Title gives empty text and _Hwnd gives 0.
  EXPECT_TRUE(undefined(query(nullptr, ToolKind::Log, tool_action::kStyle, {Real(5)})));

  EXPECT_EQ(elements(query(inside, ToolKind::Log, tool_action::kSize, {})),
            (std::vector<double>{1.1, 2, 29999.999, 40}));
  // A Font has no window rectangle to report; its size is the number kept in kind_word_a.
  EXPECT_EQ(number(query(nullptr, ToolKind::Font, tool_action::kSize, {Real(6)})), 12);
  EXPECT_TRUE(undefined(query(nullptr, ToolKind::Sheet, tool_action::kSize, {Real(6)})));

  EXPECT_EQ(store().Text(query(inside, ToolKind::Log, tool_action::kTitle, {})), "Tool title");
  EXPECT_EQ(store().Text(query(nullptr, ToolKind::Log, tool_action::kTitle, {Real(8)})), "");
  EXPECT_EQ(number(query(inside, ToolKind::Log, tool_action::kHwnd, {})), inside->window);
  EXPECT_EQ(number(query(nullptr, ToolKind::Log, tool_action::kHwnd, {Real(8)})), 0);
}

TEST_F(ToolCommandsTest, ControlToolRefusesWhatTheToolCannotDo) {
  Make(ToolKind::Form, 2, 0, style::kDefaultForm);
  // This Log has a title and a close box but nothing that lets it be sized, which is why both
  // _Maximize and _Minimize are refused on it.
  ToolRecord* plain = Make(ToolKind::Log, 3, 0, style::kTitle | style::kClose);
  ToolRecord* sheet = Make(ToolKind::Sheet, 4);
  ToolRecord* inside = Make(ToolKind::Chart, 5, 2, style::kDefaultTool, WindowRect{0, 0, 10, 10});
  struct Case {
    ToolRecord* tool;
    int action;
    std::vector<ValueId> modifiers;
    std::string message;
  };
  // Each row breaks one rule. _Size takes two or four values, so three are refused. _Print takes
  // at most five, the flags and a rectangle. A Log accepts print flags of 3 but not 4 or 8, while
  // a Sheet accepts 63 and not 64. The message that printing is not available comes after the
  // arguments have been checked, so in the last _Print rows it shows that they were accepted.
  const std::vector<Case> cases = {
      {plain, tool_action::kMaximize, {}, "Unable to maximize the tool."},
      {plain, tool_action::kMinimize, {}, "Unable to minimize the tool."},
      {inside, tool_action::kSize, {Real(1.1), Real(1.1)}, "rsAction is not valid for a Form item."},
      {inside, tool_action::kMaximize, {}, "rsAction is not valid for a Form item."},
      {inside, tool_action::kRestore, {}, "rsAction is not valid for a Form item."},
      {inside, tool_action::kMinimize, {}, "rsAction is not valid for a Form item."},
      {sheet,
       tool_action::kSize,
       {Real(10), Real(10), Real(10)},
       "Parameter syntax: (_Size; rsLeft, rsTop [, rsWidth, rsHeight])"},
      {sheet,
       tool_action::kSize,
       {Real(10), Real(10), Real(10), Real(-5)},
       "Unable to use a number less than zero as a width or height. | "
       "Parameter syntax: (_Size; rsLeft, rsTop [, rsWidth, rsHeight])"},
      {sheet, tool_action::kClose, {Real(1)}, "Unknown modifier(s)."},
      {sheet, tool_action::kShow, {Real(1)}, "Unknown modifier(s)."},
      {sheet, tool_action::kClear, {Real(1)}, "Unknown modifier(s)."},
      {sheet, tool_action::kSetTabs, {Real(8)}, "_SetTabs is only allowed on Logs."},
      {plain, tool_action::kSetTabs, {}, "Parameter syntax: (_SetTabs; rsTabEvery)"},
      {plain, tool_action::kSetTabs, {Real(placement::kCenter)}, "Parameter syntax: (_SetTabs; rsTabEvery)"},
      {sheet, tool_action::kSetFont, {Real(1), Real(2)}, "Parameter syntax: (_SetFont; rsFontNum)"},
      {sheet, tool_action::kSetFont, {Real(5)}, "Unable to find Font 5."},
      {plain, tool_action::kPrint, {Real(8)}, "Unable to process _Print rsStyleFlags."},
      {plain, tool_action::kPrint, {Real(4)}, "Unable to process _Print rsStyleFlags."},
      {plain, tool_action::kPrint, {Text("x")}, "Unable to process _Print rsStyleFlags."},
      {sheet, tool_action::kPrint, {Real(64)}, "Unable to process _Print rsStyleFlags."},
      {plain,
       tool_action::kPrint,
       {Real(1), Real(2), Real(3), Real(4), Real(5), Real(6)},
       "Parameter syntax: (_Print [; [rsFlags[,]] [rsLeft, rsTop [, rsWidth, rsHeight]] ])"},
      {plain,
       tool_action::kPrint,
       {Real(1), Real(2), Real(3), Real(4), Real(-5)},
       "Unable to use a number less than zero as a width or height. | "
       "Parameter syntax: (_Print [; [rsFlags[,]] [rsLeft, rsTop [, rsWidth, rsHeight]] ])"},
      {plain, tool_action::kPrint, {Real(3), Real(10), Real(10)}, "Printing is not available in this version."},
      {sheet, tool_action::kPrint, {Real(63)}, "Printing is not available in this version."},
      {plain, tool_action::kPrint, {Real(placement::kDefault)}, "Printing is not available in this version."},
      {plain, 77, {}, "Unknown control code."},
  };
  const WindowRect plain_before = windows().Geometry(plain->window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<OperandEntry> entries{Real(c.action), kModifierMarker};
    entries.insert(entries.end(), c.modifiers.begin(), c.modifiers.end());
    ArgumentList list{entries, 1, static_cast<int>(c.modifiers.size())};
    EXPECT_FALSE(commands.ControlTool(*c.tool, list));
    EXPECT_EQ(TakeMessages(), c.message);
  }
  // Nothing changed on the way.
  EXPECT_FALSE(windows().IsMaximized(plain->window) || windows().IsMinimized(plain->window));
  EXPECT_EQ(windows().Geometry(plain->window), plain_before);
  // The _Close with an unknown modifier was refused as a whole. Its modifiers are checked before
  // the action is carried out.
  EXPECT_EQ(registry().Find(ToolKind::Sheet, 4, 0), sheet);
  EXPECT_EQ(sheet->font, 0);

  // A family with actions of its own gets the ones the common set does not have.
  int unhandled = -1;
  // With a place for the code, an unknown action is no longer an error: the call succeeds, reports
  // nothing and hands 77 back for the family to deal with.
  EXPECT_TRUE(commands.ControlTool(*sheet, Args({Real(77)}), nullptr, &unhandled));
  EXPECT_EQ(unhandled, 77);
  EXPECT_TRUE(commands.ControlTool(*sheet, Args({Real(tool_action::kHide)}), nullptr, &unhandled));
  // 0 says the common set has dealt with the action. It is written even on success, so a code from
  // an earlier call cannot be mistaken for this one's.
  EXPECT_EQ(unhandled, 0);
}

TEST_F(ToolCommandsTest, SizeShowHideAndRestoreMoveAndActivateTools) {
  // The family's defaults for left, top, width and height, as codes: the width is kept, and the
  // height is half the area.
  const std::int16_t defaults[4] = {10, 20, kDefault, FractionCode(0.5)};
  ToolRecord* first = Make(ToolKind::Sheet, 1);
  ToolRecord* second = Make(ToolKind::Sheet, 2);
  const WindowRect second_before = windows().Geometry(second->window);

  // _Show on a tool not yet placed applies the family's default codes first.
  ASSERT_TRUE(commands.ControlTool(*first, Args({Real(tool_action::kShow)}), defaults)) << diagnostics.texts;
  const WindowExtent area = windows().AreaExtent(kNoWindow);
  // The width is the three quarters every cascaded tool starts with, since the default code for it
  // is _Default. Left, top and height come from the family's codes.
  EXPECT_EQ(windows().Geometry(first->window), (WindowRect{10, 20, area.width * 3 / 4, area.height / 2}));
  EXPECT_TRUE(windows().IsVisible(first->window));
  EXPECT_EQ(windows().ActiveWindow(), first->window);
  EXPECT_TRUE(windows().Frame(first->window) & window_frame::kMaximizeBox);

  // A placed tool keeps its rectangle when shown; the tool shown last is the active one and has the boxes.
  ASSERT_TRUE(commands.ControlTool(*second, Args({Real(tool_action::kSize)}, {Real(kDefault), Real(5)})));
  ASSERT_TRUE(commands.ControlTool(*second, Args({Real(tool_action::kShow)}), defaults));
  EXPECT_EQ(windows().Geometry(second->window),
            (WindowRect{second_before.left, 5, second_before.width, second_before.height}));
  EXPECT_EQ(windows().ActiveWindow(), second->window);
  EXPECT_FALSE(windows().Frame(first->window) & window_frame::kMaximizeBox);
  EXPECT_TRUE(windows().Frame(second->window) & window_frame::kMaximizeBox);

  // _Hide passes activation on.
  ASSERT_TRUE(commands.ControlTool(*second, Args({Real(tool_action::kHide)})));
  EXPECT_FALSE(windows().IsVisible(second->window));
  EXPECT_EQ(windows().ActiveWindow(), first->window);

  // _Size on a minimized tool is kept for its restore, and _Restore uses it once.
  ASSERT_TRUE(commands.ControlTool(*first, Args({Real(tool_action::kMinimize)})));
  EXPECT_TRUE(windows().IsMinimized(first->window));
  ASSERT_TRUE(
      commands.ControlTool(*first, Args({Real(tool_action::kSize)}, {Real(100), Real(50), Real(200), Real(150)})));
  // A minimized tool has no normal rectangle on the screen to change, so the new one waits in the
  // record.
  EXPECT_EQ(first->restore, (WindowRect{100, 50, 200, 150}));
  ASSERT_TRUE(commands.ControlTool(*first, Args({Real(tool_action::kRestore)})));
  EXPECT_FALSE(windows().IsMinimized(first->window));
  EXPECT_EQ(windows().Geometry(first->window), (WindowRect{100, 50, 200, 150}));
  // A width of 0 says that no rectangle is waiting. Without this reset a later _Restore would move
  // the tool back to 100, 50 over anything done in between.
  EXPECT_EQ(first->restore.width, 0);

  ASSERT_TRUE(commands.ControlTool(*first, Args({Real(tool_action::kMaximize)})));
  EXPECT_TRUE(windows().IsMaximized(first->window));
  EXPECT_EQ(windows().Geometry(first->window), (WindowRect{0, 0, area.width, area.height}));
}

TEST_F(ToolCommandsTest, CloseHidesAndEmptiesPredefinedLogsAndDestroysOtherTools) {
  ASSERT_TRUE(session.RunProgramText("t.tsn", "PRINT \"kept?\"\nLogNew(3)\nLogControl(_Show)"));
  ToolRecord* print_log = registry().Find(ToolKind::Log, -1, 0);
  ToolRecord* log = registry().Find(ToolKind::Log, 3, 0);
  ASSERT_TRUE(print_log && log);
  windows().Show(print_log->window, false);
  EXPECT_FALSE(Logs::TextOf(*print_log).empty());
  ASSERT_TRUE(commands.ControlTool(*print_log, Args({Real(tool_action::kClose)})));
  // The predefined Log keeps its record, so code holding this pointer can go on using it. Only its
  // window is hidden and its text dropped.
  EXPECT_EQ(registry().Find(ToolKind::Log, -1, 0), print_log);
  EXPECT_FALSE(windows().IsVisible(print_log->window));
  EXPECT_TRUE(Logs::TextOf(*print_log).empty());

  ASSERT_TRUE(commands.ControlTool(*log, Args({Real(tool_action::kClose)})));
  EXPECT_EQ(registry().Find(ToolKind::Log, 3, 0), nullptr);
}

TEST_F(ToolCommandsTest, SizeModifiersInAProgramPlaceTheToolAgainstTheArea) {
  const WindowExtent area = windows().AreaExtent(kNoWindow);
  // Sizes above 30000 are in inches: 30001 is one inch, so its height in pixels is the vertical
  // resolution.
  const int inch = session.builtins().checks().screen().vertical_pixels_per_inch;
  struct Case {
    const char* modifiers;
    WindowRect rect;
  };
  // Every case starts from left 100, top 40 and a size of 200 by 150. In the first row _Default
  // keeps 100, 50 is pixels, 0.5 is half the width and 30001 one inch. The edge names are worked
  // out with the kept size, as in width - 200. In "1.1, 1.1, 1, 1" the same digit has two
  // meanings: 1.1 is pixel 1, while 1 is the whole area.
  const Case cases[] = {
      {"_Default, 50, 0.5, 30001", {100, 50, area.width / 2, inch}},
      {"_Right, _Bottom", {area.width - 200, area.height - 150, 200, 150}},
      {"_Center, 0", {(area.width - 200) / 2, 0, 200, 150}},
      {"1.1, 1.1, 1, 1", {1, 1, area.width, area.height}},
      {"_Left, _Top, 0.25, 0.25", {0, 0, area.width / 4, area.height / 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifiers);
    // LogNew(3) replaces the Log of the case before and the first _Size gives it a known
    // rectangle, so no case depends on the one before it.
    ASSERT_TRUE(session.RunProgramText(
        "t.tsn",
        std::string("LogNew(3)\nLogControl(_Size; 100, 40, 200, 150)\nLogControl(_Size; ") + c.modifiers + ")"))
        << (error_log.lines.empty() ? "" : error_log.lines.back());
    // Looked up again after each run, because the run has replaced the record.
    ToolRecord* log = registry().Find(ToolKind::Log, 3, 0);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(windows().Geometry(log->window), c.rect);
    EXPECT_TRUE(log->style_word & style::kPlaced);
  }

  // What LogQ(_Size) reports places the tool where it was.
  ASSERT_TRUE(session.RunProgramText("t.tsn",
                                     "LogNew(3)\nLogControl(_Size; 1.1, 2, 300, 30312.5)\nv = LogQ(_Size)\n"
                                     "LogControl(_Size; 50, 50, 10, 10)\nLogControl(_Size; v[1], v[2], v[3], v[4])"));
  // The height 30312.5 is 312.5 inches, which is 30000 pixels at 96 to the inch. LogQ reports it
  // as 29999.999 and the left edge 1 as 1.1. Passed back in, they must be rounded to the nearest
  // pixel: cutting off the fraction would give 29999.
  EXPECT_EQ(windows().Geometry(registry().Find(ToolKind::Log, 3, 0)->window), (WindowRect{1, 2, 300, 30000}));
}

TEST_F(ToolCommandsTest, TabsAndFontsAreKeptInTheRecord) {
  ToolRecord* log = Make(ToolKind::Log, 3);
  ToolRecord* sheet = Make(ToolKind::Sheet, 4);
  log->kind_word_b = 16;
  const int unit = windows().Metrics().dialog_base_unit;
  struct Case {
    double modifier;
    int units;
  };
  // A tab distance in pixels is kept in quarters of the dialog base unit, rounded to the nearest.
  // With a base unit of 8, 32 pixels are (4 + 128) / 8 = 16 units. A distance of 0 would come to 0
  // units and is raised to 1, the smallest spacing kept.
  const Case cases[] = {
      {placement::kDefault, 16}, {32, (unit / 2 + 4 * 32) / unit}, {100, (unit / 2 + 4 * 100) / unit}, {1.1, 1}, {0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    ASSERT_TRUE(commands.ControlTool(*log, Args({Real(tool_action::kSetTabs)}, {Real(c.modifier)})))
        << diagnostics.texts;
    EXPECT_EQ(log->kind_word_b, c.units);
  }
  // A fraction is of the tool's own width.
  const int width = windows().Geometry(log->window).width;
  ASSERT_TRUE(commands.ControlTool(*log, Args({Real(tool_action::kSetTabs)}, {Real(0.1)})));
  // A tenth of the width is first rounded to whole pixels, with (width + 5) / 10, and then turned
  // into units like the distances above. Rounding once at the end could give another result.
  EXPECT_EQ(log->kind_word_b, (unit / 2 + 4 * ((width + 5) / 10)) / unit);

  Make(ToolKind::Font, 2, 0, 0);
  ASSERT_TRUE(commands.ControlTool(*sheet, Args({Real(tool_action::kSetFont)}, {Real(2)})));
  EXPECT_EQ(sheet->font, 2);
  // For a Sheet the font number is also written to kind_word_b. The same step on a Log would
  // overwrite its tab spacing, so the kind has to be looked at first.
  EXPECT_EQ(sheet->kind_word_b, 2);
  const std::int16_t tabs = log->kind_word_b;
  ASSERT_TRUE(commands.ControlTool(*log, Args({Real(tool_action::kSetFont)}, {Real(2)})));
  EXPECT_EQ(log->font, 2);
  EXPECT_EQ(log->kind_word_b, tabs);  // a Log keeps its tab spacing there
  // 0 takes the font away and needs no Font 0 to exist.
  ASSERT_TRUE(commands.ControlTool(*sheet, Args({Real(tool_action::kSetFont)}, {Real(0)})));
  EXPECT_EQ(sheet->font, 0);
}

TEST_F(ToolCommandsTest, ToolStylesAreCheckedBeforeTheyAreUsed) {
  struct Case {
    ValueId argument;
    std::string message;  // empty: accepted
  };
  // The order of the checks shows at 127 and 128: 127 is in range and fails for mixing _Frame with
  // the others, while 128 is out of range and fails for that. Text is not turned into a number,
  // and an argument left out is refused rather than taken as a default style.
  const Case cases[] = {
      {Real(0), ""},
      {Real(style::kDefaultTool), ""},
      {Real(style::kDefaultForm), ""},
      {Real(style::kFrame | style::kClose | style::kHotClick), ""},
      {Real(10), "Unable to mix _Title or _Size styles with _Frame style."},
      {Real(6), "Unable to mix _Title or _Size styles with _Frame style."},
      {Real(127), "Unable to mix _Title or _Size styles with _Frame style."},
      {Real(128), "Unable to process rsStyle value."},
      {Real(-1), "Unable to process rsStyle value."},
      {Text("29"), "Unable to process rsStyle value."},
      {kNoValue, "Unable to process rsStyle value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // 999 is no style that could be accepted, so a match further down means the value was really
    // written.
    std::uint16_t parsed = 999;
    EXPECT_EQ(commands.ParseToolStyle(c.argument, &parsed), c.message.empty());
    EXPECT_EQ(TakeMessages(), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(parsed, store().NumberOf(c.argument));
    }
  }
}

TEST_F(ToolCommandsTest, SetProcTakesMacrosAndGlobalProceduresOfTheRightShape) {
  ASSERT_TRUE(
      session.RunProgramText("t.tsn",
                             "PROC One(v)\nEND PROC\nPROC Two(v, t)\nEND PROC\nPROC Four(a, b, c, d)\nEND PROC\n"
                             "PROC FourM(a, b, c, d; m)\nEND PROC\nFUNC Fn(v)\n  RETURN 1\nEND FUNC\n"));
  const ValueId one = Named("One");
  ASSERT_NE(one, kNoValue);
  struct Case {
    ToolKind kind;
    bool all_formats;
    ValueId argument;
    std::string message;  // empty: accepted
  };
  const std::string global = "The parameter specified in the SetProc must be a global procedure or a macro name.";
  // The kind decides the shape: one parameter for Log, Chart and Form, two for Sheet and Board,
  // four for Dde, and four with one modifier when all_formats is set. The match is exact in both
  // directions, so Four is refused with all_formats and FourM without it. A function or a plain
  // number is not a procedure at all and gets the general message.
  const Case cases[] = {
      {ToolKind::Log, false, one, ""},
      {ToolKind::Chart, false, one, ""},
      {ToolKind::Sheet, false, Named("Two"), ""},
      {ToolKind::Board, false, Named("Two"), ""},
      {ToolKind::Dde, false, Named("Four"), ""},
      {ToolKind::Dde, true, Named("FourM"), ""},
      {ToolKind::Sheet, false, one,
       "Procedure One, if used in this SetProc, must be declared with 2 parameters and no modifiers."},
      {ToolKind::Form, false, Named("Two"),
       "Procedure Two, if used in this SetProc, must be declared with 1 parameter and no modifiers."},
      {ToolKind::Dde, false, Named("FourM"),
       "Procedure FourM, if used in this SetProc, must be declared with 4 parameters and no modifiers."},
      {ToolKind::Dde, true, Named("Four"),
       "Procedure Four, if used in this SetProc, must be declared with 4 parameters and 1 modifier."},
      {ToolKind::Log, false, Named("Fn"), global},
      {ToolKind::Log, false, Real(3), global},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRecord* tool = Make(c.kind, 7, 0, 0);
    ASSERT_NE(tool, nullptr);
    // A value from before, so that a refusal can be seen to keep it and a success to replace it.
    // The macro name is the part that must vanish when a procedure is accepted, since a tool has
    // one or the other.
    tool->set_proc = SetProcValue{kNoValue, 0, "previous"};
    EXPECT_EQ(commands.SetToolProc(tool, nullptr, c.kind, Args({c.argument}), c.all_formats), c.message.empty());
    EXPECT_EQ(TakeMessages(), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(tool->set_proc.procedure, c.argument);
      // The serial is stored beside the id, because the id alone could not tell this procedure
      // from another value that is given the same id later.
      EXPECT_EQ(tool->set_proc.serial, store().serial(c.argument));
      EXPECT_TRUE(tool->set_proc.macro.empty());
    } else {
      EXPECT_EQ(tool->set_proc.macro, "previous");  // a refused SetProc leaves the previous one
    }
  }

  // Macros, removal, and the fallback slot when there is no tool.
  ToolRecord* log = Make(ToolKind::Log, 8);
  ASSERT_TRUE(commands.SetToolProc(log, nullptr, ToolKind::Log, Args({Text("events.tsn")})));
  EXPECT_EQ(log->set_proc.macro, "events.tsn");
  ASSERT_TRUE(commands.SetToolProc(log, nullptr, ToolKind::Log, Args({Text("")})));
  EXPECT_TRUE(log->set_proc.empty());
  // Set again because the call before has emptied it; otherwise the next check would hold whether
  // or not the call did its work.
  log->set_proc.macro = "x.tsn";
  ASSERT_TRUE(commands.SetToolProc(log, nullptr, ToolKind::Log, Args({kNoValue})));
  EXPECT_TRUE(log->set_proc.empty());
  SetProcValue fallback;
  // With no tool the value goes to the slot passed in, under the same checks of shape.
  ASSERT_TRUE(commands.SetToolProc(nullptr, &fallback, ToolKind::Dde, Args({Named("Four")})));
  EXPECT_EQ(fallback.procedure, Named("Four"));

  // A procedure local to a running procedure is refused.
  EXPECT_FALSE(session.RunProgramText(
      "t.tsn", "PROC Outer\n  PROC Inner(v)\n  END PROC\n  LogSetProc(Inner)\nEND PROC\nLogNew(3)\nOuter"));
  ASSERT_FALSE(error_log.lines.empty());
  // The whole list is searched because the session may print further lines around this message, so
  // its place is not fixed.
  EXPECT_NE(std::find(error_log.lines.begin(), error_log.lines.end(), global), error_log.lines.end());
}

TEST_F(ToolCommandsTest, EventsReachTheSetProcAndMayCloseTheirOwnTool) {
  ASSERT_TRUE(session.RunProgramText("t.tsn",
                                     "PROC Note(v)\n  code = v[1]\n  tool = v[3]\n  flag = v[4]\n  value = v[5]\n"
                                     "  v[7] = keep\nEND PROC\n"
                                     "PROC Closer(v)\n  LogSelect(v[3])\n  LogControl(_Close)\nEND PROC\n"
                                     "keep = 0\nLogNew(3)\nLogSetProc(Note)\nLogNew(4)\nLogSetProc(Closer)"));
  ToolRecord* noted = registry().Find(ToolKind::Log, 3, 0);
  ToolRecord* closing = registry().Find(ToolKind::Log, 4, 0);
  ASSERT_TRUE(noted && closing);

  // The event array carries the code in v[1], the tool's number in v[3], the flag of its kind in
  // v[4] and the value in v[5]. The procedure answers through v[7], here the 0 in keep. That 0
  // comes back as false: the event has been handled and the usual action should not follow.
  EXPECT_FALSE(commands.InvokeEvent(*noted, 5, 42));
  EXPECT_EQ(Global("code"), 5);
  EXPECT_EQ(Global("tool"), 3);
  EXPECT_EQ(Global("flag"), ClearFlagOf(ToolKind::Log));
  EXPECT_EQ(Global("value"), 42);

  // The user's close goes only when the SetProc does not handle it.
  const ToolId noted_id = noted->id;
  commands.UserClose(noted_id);
  EXPECT_NE(registry().Get(noted_id), nullptr);
  // Globals and tools outlive a run, so this separate program changes the keep that Note reads at
  // the next event. With 1 in v[7] the close goes ahead.
  ASSERT_TRUE(session.RunProgramText("t.tsn", "keep = 1"));
  commands.UserClose(noted_id);
  EXPECT_EQ(registry().Get(noted_id), nullptr);

  // A SetProc that closes its own tool: the tool is gone afterwards, and nothing touches it again.
  const ToolId closing_id = closing->id;
  commands.InvokeEvent(*closing, 2);
  EXPECT_EQ(registry().Get(closing_id), nullptr);
  ASSERT_TRUE(session.RunProgramText("t.tsn", "LogNew(4)\nLogSetProc(Closer)"));
  const ToolId again = registry().Find(ToolKind::Log, 4, 0)->id;
  // Here the tool is gone before UserClose gets the answer to its event. It has to look the id up
  // again before closing anything, since the record it started from no longer exists.
  commands.UserClose(again);
  EXPECT_EQ(registry().Get(again), nullptr);

  // A procedure cleared since is dropped from the tool at the next event.
  ASSERT_TRUE(session.RunProgramText("t.tsn", "LogNew(5)\nLogSetProc(Note)\nCLEAR Note"));
  ToolRecord* dropped = registry().Find(ToolKind::Log, 5, 0);
  ASSERT_NE(dropped, nullptr);
  // With no procedure left to call, the answer is true, the same as from one that lets the usual
  // action go on. Emptying the record spares later events the same search.
  EXPECT_TRUE(commands.InvokeEvent(*dropped, 5));
  EXPECT_TRUE(dropped->set_proc.empty());
}

}  // namespace
}  // namespace tessarin
