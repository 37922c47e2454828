// The call path: a call binds its arguments from the definition's compiled header, or reads the header from
// its line when a guard does not hold. Both must leave everything the same: printed lines, the Error Log with its
// marked lines, the call tree, every name with its value, the slots in use and the stack depths, also where the
// symbol space runs out and after the source was edited while stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "headless_message_boxes.h"
#include "program_ways.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

using fuzz::Picture;

class CallRun {
 public:
  CallRun(bool compiled, const std::string& program) : session_(print_log_, error_log_, boxes_) {
    session_.report().set_fatal_exit([] {});
    session_.interpreter().machine().set_compiled_headers(compiled);
    source_ = session_.interpreter().sources().Add(SourceKind::ProgramFile, "c.tsn", program);
    session_.interpreter().machine().PushCallFrame(source_, 0, -1, block::kProgram);
  }
  Interpreter& interpreter() { return session_.interpreter(); }
  int source() const { return source_; }

  Picture Take(RunOutcome outcome) {
    return fuzz::PictureOf(static_cast<int>(outcome), interpreter(), print_log_.lines, error_log_.lines, true);
  }

 private:
  RecordingLog print_log_;
  RecordingLog error_log_;
  HeadlessMessageBoxes boxes_;
  Session session_;
  int source_ = 0;
};

// Every program calls its procedures more than once, so that the later calls bind from the compiled header.
const char* const kCallPrograms[] = {
    // open lists and modifiers, with and without optional arguments
    "PROC P(a, ..; m, ..)\n  PRINT a; QNOptParams; QNOptMods; m\n  IF QNOptParams > 0 THEN\n    PRINT QOptParam(1)\n"
    "  END IF\n  IF QNOptMods > 1 THEN\n    PRINT QOptMod(2)\n  END IF\nEND PROC\n"
    "FOR i = 1 TO 3\n  P(i, i + 1, i + 2; 7, 8)\n  P(i; 9)\n  P(i, 5; 6, 7, 8)\nNEXT i\n",
    // variables by reference, expressions by value, CLEAR of a parameter
    "PROC Set(a, b)\n  a = a + 1\n  CLEAR b\n  PRINT QVar(b)\nEND PROC\nx = 1\ny = 2\nFOR i = 1 TO 3\n  Set(x, y)\n"
    "  Set(x, y + 0)\nNEXT i\nPRINT x; QVar(y)\n",
    // a definition executed again with another header
    "FUNC F(a)\n  RETURN a * 2\nEND FUNC\nPRINT F(1), F(2)\nFUNC F(a, b)\n  RETURN a + b\nEND FUNC\n"
    "PRINT F(1, 2), F(3, 4)\nPRINT F(5)\n",
    // a parameter spelled like an optional argument's name is met by one
    "FUNC G(__p1, ..)\n  RETURN __p1 + QNOptParams\nEND FUNC\nPRINT G(1), G(2)\nPRINT G(2, 3)\n",
    "PROC M(a; __m1, ..)\n  PRINT a + __m1\nEND PROC\nM(1; 2)\nM(3; 4)\nM(5; 6, 7)\n",
    // a parameter that hides the function's own name, names of 16 characters and more
    "FUNC F(a)\n  RETURN a + 1\nEND FUNC\nPROC Q(F)\n  PRINT F\nEND PROC\nPROC L(abcdefghijklmnopq, b)\n"
    "  PRINT abcdefghijklmnop + b\nEND PROC\nFOR i = 1 TO 2\n  PRINT F(i)\n  Q(5)\n  L(i, 1)\nNEXT i\n",
    // EXECUTE reads the caller's locals; a FUNC defined inside a running PROC
    "FUNC H(n)\n  LOCAL t\n  t = n * 3\n  EXECUTE \"PRINT t + n\"\n  RETURN t\nEND FUNC\n"
    "PROC Outer(k)\n  FUNC Inner(v)\n    RETURN v * k\n  END FUNC\n  PRINT Inner(2), Inner(3)\nEND PROC\n"
    "FOR i = 1 TO 3\n  PRINT H(i)\n  Outer(i)\nNEXT i\nPRINT Inner(1)\n",
    // recursion through a reference, and RETURN from inside loops
    "PROC Count(n, total)\n  IF n > 0 THEN\n    total = total + n\n    Count(n - 1, total)\n  END IF\nEND PROC\n"
    "FUNC Find(n)\n  FOR j = 1 TO 10\n    WHILE j > 0\n      IF j * j >= n THEN\n        RETURN j\n      END IF\n"
    "      EXIT WHILE\n    END WHILE\n  NEXT j\n  RETURN 0\nEND FUNC\ns = 0\nCount(20, s)\nPRINT s, Find(30), Find(50)\n",
    // an undefined value returned, and the frame limit
    "FUNC U(a)\n  RETURN a\nEND FUNC\nPRINT U(1), U(2)\nx = U(z)\n",
    "FUNC R(n)\n  IF n = 0 THEN\n    RETURN 0\n  END IF\n  RETURN 1 + R(n - 1)\nEND FUNC\nPRINT R(10)\nPRINT R(70)\n",
};

TEST(CallPath, CompiledHeadersBindAsReadingTheHeaderDoes) {
  for (const char* program : kCallPrograms) {
    SCOPED_TRACE(program);
    Picture pictures[2];
    for (int compiled = 0; compiled < 2; ++compiled) {
      CallRun run(compiled == 1, program);
      pictures[compiled] = run.Take(run.interpreter().Run(RunMode::kGo));
    }
    EXPECT_FALSE(pictures[0].printed.empty());
    EXPECT_EQ(pictures[1], pictures[0]);
  }
}

// With 1585 to 1600 slots taken before the run, the calls run out of symbol space at the same name both ways.
TEST(CallPath, TheSymbolSpaceRunsOutAtTheSameName) {
  const std::string program =
      "PROC P(a, b, ..; m)\n  LOCAL t\n  t = a + b + m + QNOptParams\nEND PROC\nFUNC F(x, y)\n  RETURN x * y\n"
      "END FUNC\nFOR i = 1 TO 3\n  P(i, F(i, 2), 3, 4; 5)\nNEXT i\nPRINT \"done\"\n";
  bool ran_out = false;
  for (int taken = 1585; taken <= kSlotCount; ++taken) {
    SCOPED_TRACE(taken);
    Picture pictures[2];
    for (int compiled = 0; compiled < 2; ++compiled) {
      CallRun run(compiled == 1, program);
      ValueStore& store = run.interpreter().store();
      for (int n = 0; store.used_slots() < taken; ++n) {
        const ValueId id = store.LookupName("fill" + std::to_string(n), -1, ValueStore::Lookup::Global);
        if (id == kNoValue) break;
        store.SetInteger(id, n);
      }
      pictures[compiled] = run.Take(run.interpreter().Run(RunMode::kGo));
    }
    ran_out = ran_out || pictures[0].outcome == static_cast<int>(RunOutcome::kFailed);
    ASSERT_EQ(pictures[1], pictures[0]);
  }
  EXPECT_TRUE(ran_out);
}

// Stopped between calls of a function that has been called before, the source is edited and the run goes on:
// a moved or changed definition is found at the next call.
TEST(CallPath, AnEditWhileStoppedIsFoundAtTheNextCall) {
  const std::string main = "PROC Main\n  s = 0\n  FOR i = 1 TO 3\n    s = s + F(i)\n    IF i = 2 THEN\n      STOP\n"
                           "    END IF\n  NEXT i\n  PRINT s\nEND PROC\n";
  const std::string function = "FUNC F(a)\n  RETURN a * 3\nEND FUNC\n";
  const std::string program = main + function + "Main\n";
  struct Edit {
    const char* name;
    std::string text;
    bool moved;
  };
  const Edit edits[] = {
      {"the same text, a new version", program, false},
      {"a line inserted above the FUNC", main + "' new\n" + function + "Main\n", true},
      {"the header changed", main + "FUNC F(b)\n  RETURN b * 4\nEND FUNC\nMain\n", false},
      {"a parameter added", main + "FUNC F(a, c)\n  RETURN a * 3\nEND FUNC\nMain\n", true},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    Picture pictures[2];
    for (int compiled = 0; compiled < 2; ++compiled) {
      CallRun run(compiled == 1, program);
      ASSERT_EQ(run.interpreter().Run(RunMode::kGo), RunOutcome::kStopped);
      run.interpreter().sources().Get(run.source())->ReplaceText(edit.text);
      pictures[compiled] = run.Take(run.interpreter().Run(RunMode::kGo));
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    const bool moved = std::any_of(pictures[1].errors.begin(), pictures[1].errors.end(), [](const std::string& l) {
      return l.find("has been moved or changed") != std::string::npos;
    });
    EXPECT_EQ(moved, edit.moved) << ::testing::PrintToString(pictures[1]);
  }
}

}  // namespace
}  // namespace tessarin
