// The compiled form of one version of a source's text: one instruction per statement line that the machine has
// run, made from the tokens of the line cache (so both ways read the same tokens) and dropped with the cache
// whenever the text changes. The machine's dispatch loop (Machine::RunCompiled) runs instructions one after the
// other; every instruction carries the line it stands for (its start, the next line, the cached line) and its
// links: the instruction the run goes on at after it, and the one a skipping run goes on at, past every line the
// statement loop would pass without looking at it. A line the compiler does not take is a `kGeneral` instruction:
// the machine places the scanner on it and the general machine runs it.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "value_store.h"

namespace tessarin {

struct CachedLine;
class CompiledSource;

// The room the compiled form keeps on the operand, operator and syntax stacks: more than the general way takes for
// any line it compiles (at most kMostCompiledTokens tokens, each taking at most two entries of a stack), so that
// only the general way meets their limits.
inline constexpr int kCompiledHeadroom = 100;
inline constexpr int kMostCompiledTokens = 48;

enum class Op : std::uint8_t {
  kPending,     // the line was not complete yet: compiled once it is
  kGeneral,     // only the general way runs it
  kBlank,       // no statement
  kAssign,      // name = quick expression, or name[quick] = quick
  kAssignText,  // name = quick text expression
  kIf,          // IF quick THEN
  kElseIf,      // ELSEIF quick THEN
  kElse,        // ELSE
  kWhile,       // WHILE quick
  kLoop,        // LOOP
  kEnd,         // END IF, END WHILE, END LOOP, END SELECT
  kNext,        // NEXT, NEXT name
  kFor,         // FOR name = quick TO quick [STEP quick]
  kSelect,      // SELECT CASE quick or quick text
  kCase,        // CASE quick tests (real, text or both)
  kCaseElse,    // CASE ELSE
  kUpdate,      // name = name + operand or name - operand (a constant or a name): a kAssign updated in place
  kReturn,      // RETURN quick expression (a lone name or constant too)
  kLocal,       // LOCAL name, name...: lazy slots of the call's lazy frame (Machine::RunLocal)
};

struct Instruction {
  Op op = Op::kPending;
  std::uint8_t first_token = 0;  // what the skipping walk and the poll exemption look at
  // A complete line that opens a block (IF, WHILE, LOOP, SELECT, FOR): inside a skipped region only its first
  // token counts, so it is run there whatever its form.
  bool opens_block = false;
  bool names = false;  // the line has names to resolve
  // CASE inside SELECT and ELSE or ELSEIF inside IF are parts of the statement before them: the block kind inside
  // which the line is not polled (0: always polled).
  std::uint8_t exempt_in = 0;
  std::int16_t index = -1;  // the line's quick expression (assignment, condition, FOR start), text or CASE list
  std::int16_t limit = -1;  // kFor: the limit's and the step's quick expressions (-1: STEP 1)
  std::int16_t step = -1;
  // kSelect, kAssign: the value's quick text, when it has one (index: its real form, when it has one).
  std::int16_t text = -1;
  CachedLine* line = nullptr;
  const CompiledSource* owner = nullptr;
  std::uint32_t start = 0;
  std::uint32_t next_line = 0;
  // Where the run goes on after this line when the next line is its own next one: running, and skipping.
  Instruction* follow = nullptr;
  Instruction* follow_skip = nullptr;
  // The same for the last other line the run went on at (a loop's start).
  std::uint32_t jump_to = 0;
  Instruction* jump = nullptr;
  Instruction* jump_skip = nullptr;
  // A CASE line: the END SELECT that a SELECT whose branch is taken goes on at from here, when every line between
  // is one a skipping run passes or a CASE of its own, with a CASE ELSE only after the last CASE (case_skip 1,
  // case_skip_else: a CASE ELSE is among them); -1 none; 0 not worked out yet.
  std::int8_t case_skip = 0;
  std::uint8_t case_skip_tries = 0;
  bool case_skip_else = false;
  Instruction* case_end = nullptr;
  // kEnd: the kind of block it closes.
  std::uint8_t end_kind = 0;
  // kNext: it names its variable.
  bool next_named = false;
  // A skipping run that goes on after this line at its next line passes a region of lines: blocks opened inside
  // it open and close again without anything else changing, so the run goes on at once at the first line the
  // walk stops at outside them (skip_to). skip_blocks and skip_operands: the most blocks, and the most operands
  // of theirs (FOR keeps three, SELECT one), open at once inside the region, so that the run takes the jump only
  // where the walk would meet no limit. skip_state: 1 worked out, -1 none (a line the walk cannot pass, or one
  // that is not in the cache yet after a few tries), 0 not worked out yet.
  std::int8_t skip_state = 0;
  std::uint8_t skip_tries = 0;
  std::uint8_t skip_blocks = 0;
  std::uint16_t skip_operands = 0;
  Instruction* skip_to = nullptr;
  // kFor: the name tokens of the limit and the step, which must not stand for the variable (it is assigned first).
  std::vector<std::uint16_t> for_names;
  // Per token of the line: the variable its name stands for, valid while the store's names generation and its
  // lazy frames are these.
  std::uint64_t names_generation = 0;
  std::uint64_t lazy_key = 0;
  std::vector<ValueId> ids;
  std::vector<std::uint16_t> name_tokens;  // the line's name tokens, in order
  // The names that stood for lazy slots of the innermost lazy frame, whose layout was lazy_layout (0: another
  // frame of that layout cannot be taken over), by token and slot; the buckets of the other names.
  std::uint64_t lazy_layout = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> frame_names;
  ValueStore::BucketSet other_names = 0;
  // kLocal: the layout of the lazy frame it last ran in, and the layout that frame has after it.
  std::uint64_t local_from = 0;
  std::uint64_t local_to = 0;
};

// Whether the instruction's names still stand for what they stood for when it resolved them.
inline bool NamesHold(const Instruction& in, const ValueStore& store) {
  return in.names_generation == store.names_generation() && in.lazy_key == store.lazy_key();
}

class CompiledSource {
 public:
  explicit CompiledSource(std::unordered_map<std::uint32_t, CachedLine>& lines) : lines_(lines) {}

  // The instruction of a cached line of this source, made (or completed) on first use; null when the line has
  // no tokens yet.
  Instruction* Of(CachedLine& line);
  // Where a run goes on at the line starting at `at`: the first statement at or after it, and while skipping the
  // first statement whose first token the skipping walk looks at. Null when a line on the way is not cached.
  Instruction* Landing(std::uint32_t at, bool skipping);
  // The same through the instruction's links, for the line at next_line after it.
  Instruction* After(Instruction& from, std::uint32_t next_line, bool skipping) {
    if (next_line == from.next_line) {
      Instruction*& link = skipping ? from.follow_skip : from.follow;
      if (link == nullptr) link = Landing(next_line, skipping);
      return link;
    }
    if (from.jump_to != next_line) {
      from.jump_to = next_line;
      from.jump = from.jump_skip = nullptr;
    }
    Instruction*& link = skipping ? from.jump_skip : from.jump;
    if (link == nullptr) link = Landing(next_line, skipping);
    return link;
  }
  // Works out where a skipping run goes on after the instruction (Instruction::skip_to).
  void WorkOutSkip(Instruction& from);
  // A kPending instruction whose line has been scanned to its end since: compiled now.
  void Complete(Instruction& instruction) { Compile(instruction); }
  // Resolves the instruction's names afresh for the store's current names.
  static void ResolveNames(Instruction& instruction, ValueStore& store);

 private:
  void Compile(Instruction& instruction);

  std::unordered_map<std::uint32_t, CachedLine>& lines_;
  std::deque<Instruction> code_;  // instructions never move: links point at them
};

}  // namespace tessarin
