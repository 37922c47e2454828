// The environment's statement procedures: INPUT's splitting of an answer and its handling of the variables,
// IDLE's early returns and stop, the random generator's sequence, SHELL's checks and starts, and RESET.
#include "statement_procedures.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "headless_message_boxes.h"
#include "process_start.h"
#include "random_generator.h"
#include "recording_log.h"
#include "scanner.h"
#include "session.h"

namespace tessarin {
namespace {

// The two helpers build the expected values of the split. The flag says which member counts, and
// the other one gets a neutral content, 0.0 or an empty text.
InputValue Real(double x) { return InputValue{true, x, ""}; }
InputValue Alpha(std::string text) { return InputValue{false, 0.0, std::move(text)}; }

// Each row pins one splitting rule. Blanks before a piece are dropped but those after an unquoted
// text stay, so "  hello world " gives "hello world ". A piece is a number only as a whole:
// "12abc" and "1 2" remain texts, as do "inf", "nan" and 1e999, which exceeds the range of a
// double. Text between a closing quote and the next comma is ignored. Commas decide the count: an
// empty answer is one empty text, and the comma ending "1, 2," begins a third value, hence TooMany
// for two.
TEST(SplitInputValues, SplitsAtCommasIntoRealsAndTexts) {
  struct Case {
    const char* text;
    int count;
    InputSplit split;
    std::vector<InputValue> values;  // compared only when the split is Ok
  };
  const Case cases[] = {
      {"3, \"abc\"", 2, InputSplit::Ok, {Real(3), Alpha("abc")}},
      {"  -2.5e1  ,+7", 2, InputSplit::Ok, {Real(-25), Real(7)}},
      {"12abc", 1, InputSplit::Ok, {Alpha("12abc")}},
      {"1 2", 1, InputSplit::Ok, {Alpha("1 2")}},
      {"  hello world ", 1, InputSplit::Ok, {Alpha("hello world ")}},
      {"\"a, b\" ignored, 4", 2, InputSplit::Ok, {Alpha("a, b"), Real(4)}},
      {"\"open quote, runs on", 1, InputSplit::Ok, {Alpha("open quote, runs on")}},
      {"", 1, InputSplit::Ok, {Alpha("")}},
      {"x,,y", 3, InputSplit::Ok, {Alpha("x"), Alpha(""), Alpha("y")}},
      {"inf, nan", 2, InputSplit::Ok, {Alpha("inf"), Alpha("nan")}},
      {"+-1, -.5", 2, InputSplit::Ok, {Alpha("+-1"), Real(-0.5)}},
      {"1e999", 1, InputSplit::Ok, {Alpha("1e999")}},
      {"1", 2, InputSplit::TooFew, {}},
      {"", 2, InputSplit::TooFew, {}},
      {"1, 2, 3", 2, InputSplit::TooMany, {}},
      {"1, 2,", 2, InputSplit::TooMany, {}},
      {"\"a\" x, \"b\"", 1, InputSplit::TooMany, {}},
  };
  for (const Case& c : cases) {
    std::vector<InputValue> values;
    EXPECT_EQ(SplitInputValues(c.text, c.count, &values), c.split) << c.text;
    if (c.split == InputSplit::Ok) {
      EXPECT_EQ(values, c.values) << c.text;
    }
  }
}

// A generator that was never seeded must behave like one seeded with 1, and a seed must replace
// the state completely, whatever was drawn before. Hence the expected sequence starts from state 1
// and is compared with both generators.
TEST(RandomGenerator, FollowsTheCongruenceAndSeedsWithoutSign) {
  // The sequence computed independently, in 64-bit arithmetic reduced by hand.
  auto expected_draws = [](std::uint64_t state, int n) {
    std::vector<int> draws;
    for (int i = 0; i < n; ++i) {
      // The state is below 2^32 and the factor below 2^18, so the product fits in 64 bits and the
      // remainder is exact. From state 1 the next state is 214013 + 2531011 = 2745024, and the
      // draw is 2745024 / 65536 = 41.
      state = (state * 214013 + 2531011) % 4294967296ull;
      draws.push_back(static_cast<int>((state / 65536) % 32768));
    }
    return draws;
  };
  auto draws = [](RandomGenerator& g, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(g.Draw());
    return out;
  };
  RandomGenerator fresh;
  std::vector<int> startup = draws(fresh, 8);
  EXPECT_EQ(startup, expected_draws(1, 8));
  RandomGenerator reseeded;
  // This draw moves the state away from its startup value; without it, a Seed that did nothing
  // would pass as well.
  reseeded.Draw();
  reseeded.Seed(1);
  EXPECT_EQ(draws(reseeded, 8), startup);
  RandomGenerator negative;
  negative.Seed(-1);
  // A negative seed is taken as its unsigned 16-bit pattern: -1 becomes 65535 and -32768 becomes
  // 32768. Extending the sign to 32 bits would change the upper half of the state and so the
  // draws.
  EXPECT_EQ(negative.state(), 65535u);
  EXPECT_EQ(draws(negative, 8), expected_draws(65535, 8));
  negative.Seed(-32768);
  EXPECT_EQ(draws(negative, 8), expected_draws(32768, 8));
}

// Quotes group characters without ending a word, so x"y z" is the single word "xy z". An empty
// pair of quotes still yields an empty word, whereas blanks alone yield none.
TEST(SplitCommandWords, HonoursDoubleQuotes) {
  EXPECT_EQ(SplitCommandWords("  ls   -l\t/tmp "), (std::vector<std::string>{"ls", "-l", "/tmp"}));
  EXPECT_EQ(SplitCommandWords("echo \"two words\" x\"y z\""), (std::vector<std::string>{"echo", "two words", "xy z"}));
  EXPECT_EQ(SplitCommandWords("a \"\" b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitCommandWords("   ").empty());
}

// Answers queued by a test; the end of the queue is Cancel.
class QueuedInput final : public InputSource {
 public:
  bool ReadAnswer(std::string_view caption, std::string_view prompt, std::string* answer) override {
    // Caption and prompt are recorded before the queue is examined, so a cancelled question counts
    // as asked too.
    captions.emplace_back(caption);
    prompts.emplace_back(prompt);
    if (answers.empty()) {
      // The stop is requested before the return, so it is already pending when the caller sees the
      // Cancel.
      if (stop_on_cancel != nullptr) stop_on_cancel->RequestStop();
      return false;
    }
    *answer = answers.front();
    answers.pop_front();
    return true;
  }
  bool AskTryAgain(std::string_view question) override {
    questions.emplace_back(question);
    // With no reply queued the answer is no, which keeps a test from retrying without end.
    bool yes = !retries.empty() && retries.front();
    if (!retries.empty()) retries.pop_front();
    return yes;
  }
  std::deque<std::string> answers;
  std::deque<bool> retries;
  std::vector<std::string> captions, prompts, questions;
  // Not owned; while it is null, an exhausted queue is a plain Cancel without a stop.
  Session* stop_on_cancel = nullptr;
};

class SessionRun : public ::testing::Test {
 protected:
  // The session is the last member, so the logs, boxes and input it is given are constructed
  // before it and destroyed after it.
  SessionRun() : session(print_log, error_log, boxes) { session.set_input_source(&input); }

  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  QueuedInput input;
  Session session;
};

TEST_F(SessionRun, InputAssignsRealsAndTextsAndPassesPromptAndCaption) {
  input.answers = {"3, \"abc\""};
  EXPECT_TRUE(Run("INPUT \"Size\", \"Box\"; w, h\r\nPRINT w * 2\r\nPRINT h + \"!\"\r\n")) << LastError();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000", "abc!"}));
  EXPECT_EQ(input.captions, (std::vector<std::string>{"Box"}));
  EXPECT_EQ(input.prompts, (std::vector<std::string>{"Size"}));
}

TEST_F(SessionRun, InputWithoutPromptAsksForTheNumberOfValues) {
  input.answers = {"1, 2, 3"};
  EXPECT_TRUE(Run("INPUT a, b, c\r\nPRINT a + b + c\r\n")) << LastError();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000"}));
  EXPECT_EQ(input.prompts, (std::vector<std::string>{"Expecting 3 values."}));
  EXPECT_EQ(input.captions, (std::vector<std::string>{"Tessarin"}));
}

TEST_F(SessionRun, InputRetriesAfterTooFewAndTooManyValues) {
  // One value is too few for a and b, three are too many, and the third answer gives 4 * 5 = 20.
  // Each rejected answer uses up one of the two queued retries.
  input.answers = {"1", "1, 2, 3", "4, 5"};
  input.retries = {true, true};
  EXPECT_TRUE(Run("INPUT a, b\r\nPRINT a * b\r\n")) << LastError();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    20.0000"}));
  ASSERT_EQ(input.questions.size(), 2u);
  EXPECT_EQ(input.questions[0],
            "Expecting 2 input values separated by commas.  Too few values were entered.  Would you like to try "
            "again?");
  EXPECT_EQ(input.questions[1],
            "Expecting 2 input values separated by commas.  Too many values were entered.  Would you like to try "
            "again?");
}

// Old values are not freed before the answer is known: a refused retry or a Cancel leaves them as they were.
TEST_F(SessionRun, InputKeepsTheOldValuesWhenNoAnswerIsAccepted) {
  input.answers = {"1"};
  input.retries = {false};
  EXPECT_FALSE(Run("a = 7\r\nb = \"old\"\r\nINPUT a, b\r\n"));
  EXPECT_EQ(LastError(), "The number of values entered did not match the number of values requested.");

  // The first run consumed the only answer, so the second INPUT meets an empty queue and is
  // cancelled. A Cancel without a stop is no error: the program goes on and prints the old values.
  error_log.lines.clear();
  EXPECT_TRUE(Run("a = 7\r\nb = \"old\"\r\nINPUT a, b\r\nPRINT a; b\r\n")) << LastError();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     7.0000old"}));
}

TEST_F(SessionRun, InputCancelledWithAStopPendingAbortsTheRun) {
  // The Cancel now comes with a stop, so the run ends as aborted and PRINT is not reached.
  input.stop_on_cancel = &session;
  EXPECT_FALSE(Run("a = 7\r\nINPUT a\r\nPRINT \"after\"\r\n"));
  EXPECT_TRUE(session.report().run_report().outcome_aborted);
  EXPECT_TRUE(print_log.lines.empty());
}

TEST_F(SessionRun, InputRefusesWhatItCannotChange) {
  struct Case {
    const char* program;
    const char* message;
  };
  const Case cases[] = {
      {"INPUT 5; a\r\n", "Syntax: INPUT [asPrompt [, asCaption];] [v1 [, .. vN]]"},
      {"INPUT \"p\", 2; a\r\n", "Syntax: INPUT [asPrompt [, asCaption];] [v1 [, .. vN]]"},
      {"INPUT \"p\", \"c\", \"d\"; a\r\n", "Syntax: INPUT [asPrompt [, asCaption];] [v1 [, .. vN]]"},
      {"a = 1\r\nINPUT a + 1\r\n", "Unable to change scratch: real scalar."},
  };
  for (const Case& c : cases) {
    error_log.lines.clear();
    // The queue is set to one answer for each row; finding it still there afterwards proves that
    // the refusal came before any question. In the last row a + 1 is a computed value, not a
    // variable that could receive input.
    input.answers = {"9"};
    EXPECT_FALSE(Run(c.program)) << c.program;
    EXPECT_EQ(LastError(), c.message) << c.program;
    EXPECT_EQ(input.answers.size(), 1u) << "nothing is asked: " << c.program;
  }
}

TEST_F(SessionRun, InputWithoutVariablesShowsThePrompt) {
  // With no variables to fill, both statements go to the message box and not to the input source.
  // The bare INPUT runs second, so the last alert shows the default text.
  EXPECT_TRUE(Run("INPUT \"Ready?\", \"Cap\";\r\nINPUT\r\n")) << LastError();
  EXPECT_EQ(boxes.alert_count(), 2);
  EXPECT_EQ(boxes.last_alert_text(), "Press ENTER when ready.");
  EXPECT_TRUE(input.prompts.empty());
}

TEST_F(SessionRun, ShellChecksItsArgumentsAndStartsTheCommand) {
  struct Case {
    const char* statement;
    const char* message;  // nullptr: succeeds
  };
  // The style has two separate checks: 7 is a valid 16-bit number but not an accepted style, while
  // 40000 already fails the number range and gives that message instead.
  const Case cases[] = {
      {"SHELL \"true\"", nullptr},
      {"SHELL \"true\", 16", nullptr},
      {"SHELL \"exit 0\", -1", nullptr},
      {"SHELL \"true\", 7", "The value of rsAppStyle is not valid."},
      {"SHELL \"true\", 40000", "Number is out of range -32768..32767."},
      {"SHELL \"no-such-program-tessarin-test\"", "Unable to complete the SHELL command."},
      {"SHELL \"\"", "Unable to complete the SHELL command."},
      {"SHELL 5", "Syntax: SHELL asCommand [, rsAppStyle]"},
      {"SHELL \"true\", 2, 3", "Syntax: SHELL asCommand [, rsAppStyle]"},
  };
  for (const Case& c : cases) {
    error_log.lines.clear();
    bool ok = Run(std::string(c.statement) + "\r\n");
    if (c.message == nullptr) {
      EXPECT_TRUE(ok) << c.statement << ": " << LastError();
    } else {
      EXPECT_FALSE(ok) << c.statement;
      EXPECT_EQ(LastError(), c.message) << c.statement;
    }
  }
  ReapFinishedProcesses();
}

// The session is the owner that IDLE polls: a stop requested beforehand shows whether IDLE polled at all.
TEST_F(SessionRun, IdleReturnsAtOnceForNoTimeAndEndsOnAStop) {
  Interpreter& interpreter = session.interpreter();
  StatementProcedures procedures(interpreter, session, boxes);
  Machine& machine = interpreter.machine();
  // Calls the procedure directly with one real operand, bypassing program text, so the test can
  // set the stop state before the call and inspect it afterwards. The operand is created and freed
  // here.
  auto idle = [&](double seconds) {
    ValueId value = interpreter.store().NewReal(seconds);
    OperandEntry entries[] = {value};
    bool ok = procedures.Run(machine, tok::kIdle, ArgumentList{entries, 1, 0});
    interpreter.store().FreeValue(value);
    return ok;
  };
  // For these durations IDLE must return before its first poll, 0.4 included. The machine's flag
  // therefore stays clear and the request is still there for PollStop to find.
  for (double seconds : {0.0, -5.0, 0.4, -32768.0}) {
    session.RequestStop();
    EXPECT_TRUE(idle(seconds)) << seconds;
    EXPECT_FALSE(machine.stop_requested()) << seconds;
    EXPECT_TRUE(session.PollStop()) << "the stop request was not taken: " << seconds;
  }
  // A duration of an hour makes IDLE poll, and the pending stop ends it at once. It still returns
  // true; the stop is passed on through the machine's flag.
  session.RequestStop();
  EXPECT_TRUE(idle(3600));
  EXPECT_TRUE(machine.stop_requested());
  machine.set_stop_requested(false);
}

TEST_F(SessionRun, ResetDeletesByKind) {
  struct Case {
    const char* flags;
    bool variables_left;
    bool procedure_left;
  };
  // Flag 1 deletes the variables, including the family f, flag 4 the procedures, and 16 restores
  // the system settings. Without a flag all three happen.
  const Case cases[] = {{"1", false, true}, {"4", true, false}, {"", false, false}, {"16", true, true}};
  for (const Case& c : cases) {
    // A width other than the 512 that a reset restores, so that a reset of the system settings can
    // be told from none.
    session.interpreter().system().output_width = 40;
    ASSERT_TRUE(Run("x = 5\r\nf.a = 1\r\nPROC P\r\nEND PROC\r\nRESET " + std::string(c.flags) + "\r\n")) << LastError();
    ValueStore& store = session.interpreter().store();
    auto exists = [&store](const char* name) {
      // FindOnly matters: a lookup that created the missing name would make every name seem to
      // exist.
      return store.LookupName(name, -1, ValueStore::Lookup::FindOnly) != kNoValue;
    };
    EXPECT_EQ(exists("x"), c.variables_left) << c.flags;
    EXPECT_EQ(exists("f"), c.variables_left) << c.flags;
    EXPECT_EQ(exists("P"), c.procedure_left) << c.flags;
    bool system_reset = std::string(c.flags).empty() || std::string(c.flags) == "16";
    EXPECT_EQ(session.interpreter().system().output_width, system_reset ? 512 : 40) << c.flags;
    // The next case starts from nothing.
    Run("RESET\r\n");
  }
}

}  // namespace
}  // namespace tessarin
