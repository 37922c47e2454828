// A generator of random programs built from the forms that a fast way of running statements must get exactly
// right: FOR with positive, negative, zero, real and variable steps, nested FOR loops closed by NEXT with and
// without the name, EXIT of every block kind (and of kinds that are not open), IF/ELSEIF/ELSE chains nested and
// with empty branches, WHILE and LOOP left by EXIT, SELECT CASE on numbers and texts with values, lists, ranges,
// IS tests and CASE ELSE, element reads and writes in conditions and assignments, texts made with Chr$, Left$,
// Right$ and Mid$ and measured with Len, Asc and InStr, integer-held against real results (huge values,
// division, MOD of negatives), math faults with _FPError 0 and 1, user functions called in conditions, limits
// and steps (one of them of random statements with RETURNs inside its blocks), and now and then a malformed piece (a missing END IF, a stray NEXT, a CASE outside its SELECT, an
// ELSE after an ELSE, an END of the wrong kind) so that errors and the lines they mark are compared too. Lines
// come in upper and lower case and some end in a comment; a FOR's control variable is changed in its body now
// and then; EXECUTE runs texts of a few lines, and CLEAR takes a name away.
//
// The choices come from a fuzz input's bytes, one byte each, or from a seeded pseudo-random sequence. Past the
// end of the bytes every choice is 0, and choice 0 is always the plainest form, so any input makes a program of
// bounded size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "program_ways.h"

namespace tessarin::fuzz {

class Choices {
 public:
  explicit Choices(std::string_view bytes) : bytes_(bytes) {}
  explicit Choices(std::uint32_t seed) : random_(seed), seeded_(true) {}

  // 0 .. n-1 (n at most 256).
  int Below(int n) {
    if (n <= 1) return 0;
    if (seeded_) return static_cast<int>(random_() % static_cast<unsigned>(n));
    if (at_ >= bytes_.size()) return 0;
    return static_cast<unsigned char>(bytes_[at_++]) % n;
  }
  // True about once in n choices; never once the bytes are used up.
  bool OneIn(int n) { return Below(n) == n - 1; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::mt19937 random_;
  bool seeded_ = false;
};

class ProgramForms {
 public:
  explicit ProgramForms(Choices& choices) : c_(choices) {}

  // An instant command for a stopped program of the generator's: it reads, changes or clears its names.
  static std::string InstantCommand(Choices& choices) {
    const char* commands[] = {
        "PRINT a; n; s",  "a = a + 1000",           "v[2] = 77",          "s = s + \"!\"",
        "CLEAR n",        "EXECUTE \"PRINT b; t\"", "n = \"text\"",        "k = 5\r\nPRINT k",
        "PRINT Half(a)",  "x = 3",                  "w[1] = Chr$(90)",    "CLEAR v",
    };
    return commands[choices.Below(12)];
  }

  std::string Program() {
    text_.clear();
    statements_ = 0;
    malformed_ = c_.OneIn(4) ? 0 : 1;  // about one program in four may have a malformed piece
    counters_ = 0;
    open_.clear();
    if (c_.OneIn(4)) Line(std::string("SetSys(_FPError, ") + (c_.Below(2) ? "1" : "0") + ")");
    Functions();
    generated_ = false;
    if (c_.Below(3) != 0) GeneratedFunction();
    Line("a = 1");
    Line("b = -2");
    Line("n = 7");
    Line("s = \"abc\"");
    Line("t = \"Xy\"");
    Line("v[1:6] = {3, 1, 4, 1, 5, 9}");
    Line("w[1:4] = {\"pear\", \"fig\", \"apple\", \"kiwi\"}");
    Block(0);
    Line("PRINT a; b; n; s; t; v[1] + v[6]");
    return text_;
  }

 private:
  // A FUNC called in conditions, limits and steps, one with its RETURN inside blocks, one that fails now and
  // then, and a PROC that assigns through its reference parameter.
  void Functions() {
    Line("FUNC Half(x)");
    Line("  RETURN x / 2");
    Line("END FUNC");
    Line("FUNC Pick(x)");
    Line("  LOCAL k");
    Line("  FOR k = 1 TO 3");
    Line("    SELECT CASE x MOD 3");
    Line("      CASE k - 1");
    Line("        RETURN k * 10");
    Line("    END SELECT");
    Line("  NEXT k");
    Line("  RETURN -1");
    Line("END FUNC");
    Line("FUNC Len2(q)");
    Line("  IF Len(q) > 3 THEN");
    Line("    RETURN Len(q) - 3");
    Line("  ELSEIF Asc(q) = 120 THEN");
    Line("    RETURN 0");
    Line("  END IF");
    Line("  RETURN Len(q)");
    Line("END FUNC");
    Line("PROC Put(r, x)");
    Line("  r = x");
    Line("  IF x > 100 THEN");
    Line("    EXIT PROC");
    Line("  END IF");
    Line("  r = r + 1");
    Line("END PROC");
  }

  // A FUNC of random statements, RETURNs inside its blocks among them, called by expressions later on.
  void GeneratedFunction() {
    Line("FUNC Gen(x)");
    open_.push_back({"FUNC", ""});
    Line("LOCAL k");
    Line("k = x");
    in_function_ = true;
    Block(1);
    in_function_ = false;
    Line("RETURN k + x");
    open_.pop_back();
    Line("END FUNC");
    generated_ = true;
  }

  // ---- Expressions ----

  std::string Small() { return std::to_string(c_.Below(7) - 1); }

  // An index that is mostly inside v's valid range 1..6.
  std::string Index() {
    switch (c_.Below(5)) {
      case 0: return std::to_string(1 + c_.Below(6));
      case 1: return Counter() + " MOD 6 + 1";
      case 2: return "a MOD 5 + 2";
      case 3: return std::to_string(c_.OneIn(3) ? c_.Below(9) : 1 + c_.Below(6));  // 0, 7 and 8 are outside
      default: return "n - 2";
    }
  }

  // The innermost loop counter in use, or a plain variable.
  std::string Counter() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (!it->counter.empty()) return it->counter;
    }
    return "n";
  }

  std::string Atom() {
    switch (c_.Below(16)) {
      case 0: return Small();
      case 1: return "a";
      case 2: return "b";
      case 3: return "n";
      case 4: return Counter();
      case 5: return "v[" + Index() + "]";
      case 6: return "Len(s)";
      case 7: return "Asc(" + TextAtom() + ")";
      case 8: return "InStr(s, \"" + std::string(1, "abcXy"[c_.Below(5)]) + "\")";
      case 9: return "Half(" + Counter() + ")";
      case 10: return "Pick(" + Counter() + ")";
      case 11:
        if (generated_ && !in_function_ && c_.Below(2)) return "Gen(" + Counter() + ")";
        return "Len2(" + TextAtom() + ")";
      case 12: {
        const char* huge[] = {"2147483647", "-2147483648", "1E+300", "0.5", "1E+308", "65536", "-0"};
        return huge[c_.Below(7)];
      }
      case 13: return "(" + Atom() + " - " + Atom() + ")";
      case 14: return "-" + Atom();
      default: return std::to_string(c_.Below(100));
    }
  }

  std::string Real(int depth = 0) {
    const char* operators[] = {" + ", " - ", " * ", " / ", " MOD ", " ^ "};
    std::string e = Atom();
    const int more = depth > 1 ? 0 : c_.Below(3);
    for (int k = 0; k < more; ++k) {
      const int op = c_.Below(c_.OneIn(6) ? 6 : 5);
      e += operators[op] + (c_.OneIn(4) ? "(" + Real(depth + 1) + ")" : Atom());
    }
    return e;
  }

  std::string TextAtom() {
    switch (c_.Below(10)) {
      case 0: return "s";
      case 1: return "t";
      case 2: return "\"" + std::string(1, "abcxyz"[c_.Below(6)]) + "\"";
      case 3: return "w[" + std::to_string(1 + c_.Below(4)) + "]";
      case 4: return "Chr$(" + std::to_string(65 + c_.Below(26)) + ")";
      case 5: return "Left$(s, " + Small() + ")";
      case 6: return "Right$(" + TextAtom() + ", " + std::to_string(c_.Below(4)) + ")";
      case 7: return "Mid$(s, " + std::to_string(c_.Below(5)) + ", " + std::to_string(c_.Below(4)) + ")";
      case 8: return "\"\"";
      default: return "Chr$(65 + " + Counter() + " MOD 26)";
    }
  }

  std::string Text() {
    std::string e = TextAtom();
    for (int k = c_.Below(3); k > 0; --k) e += " + " + TextAtom();
    return e;
  }

  std::string Condition(int depth = 0) {
    const char* relations[] = {" < ", " > ", " = ", " <> ", " <= ", " >= "};
    std::string e;
    switch (c_.Below(8)) {
      case 0: e = Atom() + relations[c_.Below(6)] + Small(); break;
      case 1: e = "v[" + Index() + "]" + relations[c_.Below(6)] + Atom(); break;
      case 2: e = TextAtom() + relations[c_.Below(6)] + TextAtom(); break;
      case 3: e = "Half(" + Atom() + ") > " + Small(); break;
      case 4: e = c_.Below(2) ? "0" : "1"; break;
      case 5: e = Atom(); break;
      case 6: e = "NOT " + Atom() + relations[c_.Below(6)] + Atom(); break;
      default: e = Real(1) + relations[c_.Below(6)] + Real(1); break;
    }
    if (depth == 0 && c_.OneIn(4)) e += (c_.Below(2) ? " AND " : " OR ") + Condition(1);
    return e;
  }

  // ---- Statements ----

  struct Open {
    std::string kind;     // FOR, WHILE, LOOP, IF, SELECT
    std::string counter;  // a FOR's control variable
  };

  void Line(const std::string& line) { Indented(static_cast<int>(open_.size()), line); }

  // Now and then a line is written in lower case (outside its texts) or ends in a comment: the same statement.
  void Indented(int level, std::string line) {
    if (c_.OneIn(10)) {
      bool quoted = false;
      for (char& ch : line) {
        if (ch == '"') quoted = !quoted;
        if (!quoted && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
    }
    if (!line.empty() && line[0] != '\'' && c_.OneIn(12)) line += " ' note";
    text_ += std::string(2 * level, ' ') + line + "\n";
  }

  void Block(int depth) {
    const int statements = 1 + c_.Below(depth == 0 ? 6 : 3);
    for (int k = 0; k < statements && statements_ < 80; ++k) {
      ++statements_;
      Statement(depth);
    }
  }

  // A branch that may be empty.
  void Branch(int depth) {
    if (!c_.OneIn(4)) Block(depth);
  }

  // At most one malformed piece per program, and none in most.
  bool Malformed() {
    if (malformed_ > 0 || !c_.OneIn(8)) return false;
    ++malformed_;
    return true;
  }

  void Statement(int depth) {
    const int kind = depth >= 4 ? c_.Below(6) : c_.Below(24);
    switch (kind) {
      case 0: Line(RealTarget() + " = " + Real()); break;
      case 1: Line("v[" + Index() + "] = " + Real()); break;
      case 2: Line((c_.Below(2) ? "s" : "t") + std::string(" = ") + Text()); break;
      case 3: Line("PRINT " + Real() + "; \" \"; " + (c_.Below(2) ? Text() : Real())); break;
      case 4: Line("Put(" + RealTarget() + ", " + Real() + ")"); break;
      case 5: Exit(); break;
      case 6: case 7: If(depth); break;
      case 8: case 9: For(depth); break;
      case 10: While(depth); break;
      case 11: Loop(depth); break;
      case 12: case 13: Select(depth); break;
      case 14: Numbers(); break;
      case 15: Line(std::string("SetSys(_FPError, ") + (c_.Below(2) ? "1" : "0") + ")"); break;
      case 16: Line(c_.Below(2) ? "" : "' a note"); break;
      case 17: Line("s = s + " + TextAtom()); break;
      case 18: Line("w[" + std::to_string(1 + c_.Below(5)) + "] = " + Text()); break;
      case 19:
        // Now and then a type change that a later statement must report.
        Line(c_.OneIn(3) ? (c_.Below(3) ? std::string(c_.Below(2) ? "a" : "n") : Counter()) + " = \"text\""
                         : "PRINT " + Atom());
        break;
      case 20:
        if (in_function_) {
          Line("IF " + Condition() + " THEN");
          Line("  RETURN " + Real());
          Line("END IF");
          break;
        }
        StrayPiece();
        break;
      case 21: Execute(); break;
      case 22: Line(c_.OneIn(3) ? "CLEAR b" : "b = " + Small()); break;
      default: Line(RealTarget() + " = " + RealTarget() + " + " + Small()); break;
    }
  }

  // A macro level: a text run by EXECUTE, with lines of its own, now and then an EXIT or a block it cannot
  // close.
  void Execute() {
    const std::string crlf = " + Chr$(13) + Chr$(10) + ";
    switch (c_.Below(8)) {
      case 1: Line("EXECUTE \"FOR q = 1 TO 2\"" + crlf + "\"n = n + q\"" + crlf + "\"NEXT q\""); break;
      case 2: Line("EXECUTE \"PRINT \" + Chr$(34) + s + Chr$(34)"); break;
      case 3: Line("EXECUTE \"IF a > 0 THEN\"" + crlf + "\"b = b + 1\"" + crlf + "\"END IF\""); break;
      case 4: Line("EXECUTE \"EXIT FOR\""); break;
      case 5: Line("EXECUTE \"IF 1 THEN\""); break;
      default: Line("EXECUTE \"a = a + 1\""); break;
    }
  }

  // Mostly a, b or n; now and then the control variable of the FOR around.
  std::string RealTarget() {
    const char* targets[] = {"a", "b", "n"};
    if (c_.OneIn(10) && Counter() != "n") return Counter();
    return targets[c_.Below(3)];
  }

  // Integer-held and real results, and the math faults that _FPError decides about.
  void Numbers() {
    const char* lines[] = {
        "n = 2147483647 + a",      "n = -7 MOD 3",         "n = 7 MOD -3",        "n = 7 / 2",
        "n = 6 / 3",               "n = a / 0",            "n = 0 / 0",           "n = 1E+300 * 1E+300",
        "n = SQRT(-1)",            "n = LOG(0)",           "n = EXP(1000)",       "n = -2147483648 - 1",
        "n = 65536 * 65536",       "n = 2 ^ 31",           "n = -8 MOD 0",        "n = 46341 * 46341",
        "n = 1E+308 + 1E+308",     "n = -(-2147483648)",   "n = 5.5 MOD 2",       "v[2] = v[1] / 0",
    };
    Line(lines[c_.Below(20)]);
  }

  void If(int depth) {
    open_.push_back({"IF", ""});
    ElseLine("IF " + Condition() + " THEN");
    Branch(depth + 1);
    for (int k = c_.Below(4); k > 0; --k) {
      ElseLine("ELSEIF " + Condition() + " THEN");
      Branch(depth + 1);
    }
    if (c_.Below(2)) {
      ElseLine("ELSE");
      Branch(depth + 1);
      if (Malformed()) {  // an ELSE after the ELSE
        ElseLine(c_.Below(2) ? "ELSE" : "ELSEIF 1 THEN");
        Branch(depth + 1);
      }
    }
    Close("END IF");
  }

  // ELSE, ELSEIF and CASE stand at their block's indentation.
  void ElseLine(const std::string& line) { Indented(static_cast<int>(open_.size()) - 1, line); }

  void For(int depth) {
    const std::string counter = "i" + std::to_string(counters_++);
    std::string step;
    std::string guard;
    switch (c_.Below(8)) {
      case 0: break;
      case 1: step = " STEP " + std::to_string(1 + c_.Below(3)); break;
      case 2: step = " STEP -" + std::to_string(1 + c_.Below(3)); break;
      case 3: step = " STEP 0"; guard = "3"; break;  // runs until its EXIT
      case 4: step = " STEP 0.5"; break;
      case 5: {
        const std::string st = "st" + std::to_string(counters_++);
        Line(st + " = " + std::to_string(c_.Below(5) - 2));  // may be 0 or negative
        step = " STEP " + st;
        guard = "4";
        break;
      }
      case 6: step = " STEP Half(" + std::to_string(2 + c_.Below(3)) + ")"; break;
      default: step = " STEP " + std::to_string(c_.Below(3) - 1) + " + a MOD 2"; guard = "4"; break;
    }
    std::string start = std::to_string(c_.Below(4));
    std::string limit = std::to_string(c_.Below(6));
    if (c_.OneIn(4)) limit = "v[" + Index() + "] MOD 5";
    if (c_.OneIn(5)) limit = "Pick(" + Counter() + ") MOD 7";
    if (step.find('-') != std::string::npos) std::swap(start, limit);
    const std::string g = guard.empty() ? "" : "g" + std::to_string(counters_++);
    if (!guard.empty()) Line(g + " = 0");
    Line("FOR " + counter + " = " + start + " TO " + limit + step);
    open_.push_back({"FOR", counter});
    if (!guard.empty()) {
      Line(g + " = " + g + " + 1");
      Line("IF " + g + " > " + guard + " THEN");
      Line("  EXIT FOR");
      Line("END IF");
    }
    Branch(depth + 1);
    if (Malformed()) {
      const int which = c_.Below(3);
      open_.pop_back();
      Line(which == 0 ? "NEXT " + counter + "x" : which == 1 ? "END FOR" : "END WHILE");
      return;
    }
    open_.pop_back();
    Line(c_.Below(3) == 0 ? "NEXT" : "NEXT " + counter);
  }

  void While(int depth) {
    const std::string w = "c" + std::to_string(counters_++);
    Line(w + " = 0");
    Line("WHILE " + w + " < " + std::to_string(1 + c_.Below(3)) + (c_.Below(2) ? " AND " + Condition(1) : ""));
    open_.push_back({"WHILE", ""});
    Line(w + " = " + w + " + 1");
    Branch(depth + 1);
    Close("END WHILE");
  }

  void Loop(int depth) {
    const std::string l = "c" + std::to_string(counters_++);
    Line(l + " = 0");
    Line("LOOP");
    open_.push_back({"LOOP", ""});
    Line(l + " = " + l + " + 1");
    const bool exit_first = c_.Below(2);
    if (exit_first) LoopExit(l);
    Branch(depth + 1);
    if (!exit_first) LoopExit(l);
    Close("END LOOP");
  }

  void LoopExit(const std::string& l) {
    Line("IF " + l + " > " + std::to_string(c_.Below(4)) + " THEN");
    Line("  EXIT LOOP");
    Line("END IF");
  }

  void Select(int depth) {
    const bool text = c_.Below(3) == 0;
    Line("SELECT CASE " + (text ? Text() : Real()));
    open_.push_back({"SELECT", ""});
    for (int k = 1 + c_.Below(4); k > 0; --k) {
      ElseLine("CASE " + CaseTests(text));
      Branch(depth + 1);
    }
    if (c_.Below(2)) {
      ElseLine("CASE ELSE");
      Branch(depth + 1);
      if (Malformed()) {
        ElseLine(c_.Below(2) ? "CASE ELSE" : "CASE 1");
        Branch(depth + 1);
      }
    }
    Close("END SELECT");
  }

  std::string CaseTests(bool text) {
    const char* relations[] = {"<", ">", "=", "<>", "<=", ">="};
    std::string tests;
    for (int k = 1 + (c_.OneIn(3) ? c_.Below(3) : 0); k > 0; --k) {
      if (!tests.empty()) tests += ", ";
      const auto value = [&] { return text ? TextAtom() : (c_.Below(3) ? Small() : Atom()); };
      switch (c_.Below(4)) {
        case 0: case 1: tests += value(); break;
        case 2: tests += value() + " TO " + value(); break;
        default: tests += std::string("IS ") + relations[c_.Below(6)] + " " + value(); break;
      }
    }
    return tests;
  }

  // EXIT of an open kind, inside an IF as a program would write it; now and then of a kind that is not open, or
  // a FUNC, PROC or PROGRAM.
  void Exit() {
    std::string kind;
    if (!open_.empty() && !c_.OneIn(6)) {
      kind = open_[c_.Below(static_cast<int>(open_.size()))].kind;
    } else {
      const char* kinds[] = {"FOR", "WHILE", "LOOP", "IF", "SELECT", "FUNC", "PROC"};
      kind = kinds[c_.Below(7)];
    }
    Line("IF " + Condition() + " THEN");
    Line("  EXIT " + kind);
    Line("END IF");
  }

  // A piece in the wrong place: a stray NEXT, a CASE outside its SELECT, an END of another kind, an ELSE
  // outside an IF, a missing END IF.
  void StrayPiece() {
    if (!Malformed()) {
      Line("' a note");
      return;
    }
    switch (c_.Below(6)) {
      case 0: Line("NEXT"); break;
      case 1: Line("CASE 1"); break;
      case 2: Line("END WHILE"); break;
      case 3: Line("ELSE"); break;
      case 4: Line("END SELECT"); break;
      default:
        Line("IF " + Condition() + " THEN");  // never closed: the END of the block around it, or the end of the
        Line("  a = a + 1");                 // source, finds an IF open
        break;
    }
  }

  void Close(const std::string& end) {
    open_.pop_back();
    if (Malformed()) {
      // A missing END: the block's end line is left out, or another kind's end stands in its place.
      if (c_.Below(2)) Line(end == "END IF" ? "END SELECT" : "END IF");
      return;
    }
    Line(end);
  }

  Choices& c_;
  std::string text_;
  int statements_ = 0;
  int malformed_ = 0;
  int counters_ = 0;
  std::vector<Open> open_;
  bool generated_ = false;    // Gen is defined
  bool in_function_ = false;  // the statements are Gen's
};

// The fuzzer's input as a program and the plan of its comparison: the choices of the plan (_FPError, where it
// stops, the steps, the instant command, the breakpoints) and of the program all come from the input's bytes.
inline std::string ProgramOfInput(std::string_view input, WaysPlan* plan) {
  Choices choices(input);
  plan->fp_error = choices.Below(2);
  // One choice after the other (the order of the operands of an expression is the compiler's), so that an input
  // gives the same plan whatever compiled it.
  const int stop = choices.Below(128);
  const int times = 1 + choices.Below(3);
  plan->stop_after = 1 + static_cast<std::uint64_t>(stop) * times;
  const RunMode modes[] = {RunMode::kStep, RunMode::kTraceIn, RunMode::kTraceOut};
  for (int k = choices.Below(120); k > 0; --k) plan->steps.push_back(modes[choices.Below(3)]);
  if (choices.Below(2)) plan->instant = ProgramForms::InstantCommand(choices);
  ProgramForms forms(choices);
  std::string program = forms.Program();
  const int lines = static_cast<int>(std::count(program.begin(), program.end(), '\n'));
  for (int k = choices.Below(3); k > 0; --k) plan->breakpoints.push_back(1 + choices.Below(256) % lines);
  return program;
}

}  // namespace tessarin::fuzz
