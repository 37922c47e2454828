// Unit tests of the value store: its limits (1600 slots, 8189 elements, 32767 characters, the alpha array
// block), name identity and declaration levels, families, slot lifetimes and serials, the texts that describe
// values, the name queries and the reset rules. Failures are checked as the message texts a user would read.
#include "value_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "message_table.h"
#include "name_hash.h"

namespace tessarin {
namespace {

// Turns raised messages into plain text and joins them with " | ", so one string comparison checks
// wording, number and order at once. A test that expects silence compares Take() with an empty
// string.
class RecordingDiagnostics : public Diagnostics {
 public:
  // Builds the text from the message table: the code minus kFirstMessageCode gives the slot, and
  // the two arguments replace the placeholders from left to right. %s and %d are treated alike,
  // because Render has already turned both arguments into strings.
  bool Raise(MessageCode code, MessageArg first, MessageArg second) override {
    std::string_view format = MessageSlotText(code - kFirstMessageCode);
    std::string args[2] = {Render(first), Render(second)};
    std::string text;
    int argument = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
      // The i + 1 test keeps the lookahead inside the format. A percent sign at the very end, or
      // one followed by another letter, is copied as ordinary text.
      if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
        // A third placeholder has no argument left; it is skipped and adds nothing to the text.
        if (argument < 2) text += args[argument++];
        ++i;
      } else {
        text += format[i];
      }
    }
    // The separator is written only between messages, so a single message compares without any
    // decoration.
    if (!texts.empty()) texts += " | ";
    texts += text;
    codes.push_back(code);
    // False is the answer to every raise.
    return false;
  }
  // Warnings are dropped, so Take() can't show them; only messages that go through Raise count in
  // these tests.
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  bool ReportStop(bool) override { return false; }
  // Stays true from the first raise until Take or Clear empties the list, so a test that leaves
  // messages untaken also leaves an error pending for the store to see.
  bool ErrorPending() const override { return !codes.empty(); }
  void ClearErrorPending() override { Clear(); }
  // Tests set running to false to check that the store then fails without raising a message.
  bool ProgramRunning() const override { return running; }

  // The raised messages so far, then forgotten.
  std::string Take() {
    // The copy must be made before Clear, which empties the same string.
    std::string out = texts;
    Clear();
    return out;
  }
  void Clear() {
    texts.clear();
    codes.clear();
  }

  std::string texts;
  std::vector<MessageCode> codes;
  bool running = true;

 private:
  // Any kind other than text or number renders as an empty string, so a placeholder with such an
  // argument simply vanishes from the message.
  static std::string Render(const MessageArg& arg) {
    switch (arg.kind()) {
      case MessageArg::Kind::Text:
        return std::string(arg.text());
      case MessageArg::Kind::Number:
        return std::to_string(arg.number());
      default:
        return {};
    }
  }
};

// The operand stack as the deferred list sees it.
class FakeOperands : public OperandStackProbe {
 public:
  // Searches from the top down, so an id that is on the stack twice is reported at its highest
  // index; -1 means it is not there.
  int FindOperand(ValueId id) const override {
    for (int i = static_cast<int>(stack.size()) - 1; i >= 0; --i) {
      if (stack[static_cast<std::size_t>(i)] == id) return i;
    }
    return -1;
  }
  // The top is the element count, one past the highest index that FindOperand can return.
  int OperandTop() const override { return static_cast<int>(stack.size()); }
  std::vector<ValueId> stack;
};

// Each test gets a fresh store and recorder. The helpers pass -1 where the store accepts a name
// hash; tests that need a particular hash call LookupName directly.
class ValueStoreTest : public ::testing::Test {
 protected:
  // Creates a global only if the name isn't found at all. While a local of that name exists, the
  // local comes back instead.
  ValueId Global(const std::string& name) { return store.LookupName(name, -1, ValueStore::Lookup::FindOrCreateGlobal); }
  // Gives kNoValue for an unknown name and creates nothing, so it can check for absence without
  // using a slot.
  ValueId Find(const std::string& name) { return store.LookupName(name, -1, ValueStore::Lookup::FindOnly); }
  // Gives kNoValue and raises a message if the name is already declared at this level or a deeper
  // one.
  ValueId Declare(const std::string& name, int level) { return store.DeclareName(name, -1, level); }

  // A real array's elements as "start..end: e e e".
  std::string RealDump(ValueId id) {
    // The valid range comes from the descriptor and the values from the element view, so a
    // mismatch between the two shows in the text. Elements are cut to whole numbers; tests should
    // store integers.
    const ValueDesc& d = store.desc(id);
    std::string out = std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + ":";
    for (double x : std::as_const(store).RealElements(id)) out += " " + std::to_string(static_cast<int>(x));
    return out;
  }
  std::string DateDump(ValueId id) {
    const ValueDesc& d = store.desc(id);
    std::string out = std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + ":";
    for (DateTime x : std::as_const(store).DateElements(id)) {
      out += " " + std::to_string(x.day) + "/" + std::to_string(x.seconds);
    }
    return out;
  }
  // Reads by index through GetAlphaElement instead of walking a view. The brackets make empty
  // elements visible, as in "2..5: [two] [] [] [five]".
  std::string AlphaDump(ValueId id) {
    const ValueDesc& d = store.desc(id);
    std::string out = std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + ":";
    for (int i = d.start_valid; i <= d.end_valid; ++i) out += " [" + std::string(store.GetAlphaElement(id, i)) + "]";
    return out;
  }
  // Reads a query's result and frees its slot, so that tests which compare used_slots() before and
  // after aren't disturbed by the answers themselves. -999 is returned after a failed query and
  // differs from the answers the tests expect.
  double Answer(ValueId result) {
    EXPECT_NE(result, kNoValue);
    if (result == kNoValue) return -999;
    double x = store.NumberOf(result);
    store.FreeIfIntermediate(result);
    return x;
  }

  // Must be declared before the store, which is constructed with it: members are built in
  // declaration order and destroyed in reverse, so the recorder outlives the store.
  RecordingDiagnostics diagnostics;
  ValueStore store{diagnostics};
};

// ---- Slots, serials and references ----

TEST_F(ValueStoreTest, NamesAndIntermediatesShareExactly1600Slots) {
  // 1000 names and 600 intermediates add up to the full 1600, which shows that both kinds draw on
  // one pool.
  std::vector<ValueId> names;
  for (int i = 0; i < 1000; ++i) names.push_back(Global("v" + std::to_string(i)));
  std::vector<ValueId> scratch;
  for (int i = 0; i < 600; ++i) scratch.push_back(store.NewInteger(i));
  // Counts failed creations in both lists; without this check a failure would only show up later
  // as a confusing mismatch.
  ASSERT_EQ(std::count(names.begin(), names.end(), kNoValue) + std::count(scratch.begin(), scratch.end(), kNoValue), 0);
  EXPECT_EQ(store.used_slots(), kSlotCount);
  EXPECT_EQ(diagnostics.Take(), "");

  // The 1601st value of any kind fails; finding a name does not need a slot.
  EXPECT_EQ(store.NewIntermediate(), kNoValue);
  // Three kinds of creation are tried on the full store: an intermediate, a global and a family
  // member. Each raises the same message once.
  EXPECT_EQ(Global("one_more"), kNoValue);
  EXPECT_EQ(store.FindMember(names[0], "m", true), kNoValue);
  EXPECT_EQ(diagnostics.Take(), "Out of symbol space. | Out of symbol space. | Out of symbol space.");
  EXPECT_EQ(Find("v999"), names[999]);
  EXPECT_EQ(Find("one_more"), kNoValue);
  EXPECT_EQ(diagnostics.Take(), "");

  // A freed slot is taken again at once, by an intermediate or by a name.
  const ValueId freed = scratch[300];
  // The serial has to be read before the slot is freed, because its next use gets a different one.
  const Serial old_serial = store.serial(freed);
  store.FreeIfIntermediate(freed);
  EXPECT_EQ(store.used_slots(), kSlotCount - 1);
  // Only one slot is free here, so the new value must land in it. The id is the same and only the
  // serial tells the two lifetimes apart.
  const ValueId again = store.NewReal(2.5);
  EXPECT_EQ(again, freed);
  EXPECT_NE(store.serial(again), old_serial);
  // The same for a name: v10's slot is the only free one, so the global created next has to take
  // it.
  store.DeleteSymbol(names[10], false);
  EXPECT_EQ(Global("one_more"), names[10]);
  EXPECT_EQ(Find("v10"), kNoValue);
  EXPECT_EQ(store.kind(names[10]), SymbolKind::Named);

  // Freeing a named value or a free slot as if it were an intermediate does nothing.
  store.FreeIfIntermediate(names[20]);
  EXPECT_EQ(Find("v20"), names[20]);
  store.Clear();
  EXPECT_EQ(store.used_slots(), 0);
  // After Clear this id refers to a free slot. Freeing it again must not push the count below zero
  // or list the slot as free twice.
  store.FreeIfIntermediate(names[20]);
  EXPECT_EQ(store.used_slots(), 0);
}

// A reference stores the target's id together with the target's serial. Since ids are reused, the
// id alone can't tell whether the slot still holds the value the reference was made for.
TEST_F(ValueStoreTest, ReferencesFollowOnlyTheLifetimeTheyWereMadeFor) {
  const ValueId target = Global("target");
  store.SetReal(target, 7);
  // Builds the reference by hand: type, defined flag, then the link with the serial the target has
  // at this moment.
  auto reference_to = [&](const std::string& name, ValueId to) {
    const ValueId id = Global(name);
    ValueDesc& d = store.desc(id);
    d.type = ValueType::Reference;
    d.flags |= flag::kDefined;
    d.payload.link = LinkInfo{to, store.serial(to)};
    return id;
  };
  const ValueId param = reference_to("param", target);
  const ValueId outer = reference_to("outer", param);
  EXPECT_EQ(store.Resolve(param), target);
  // Two steps are followed here, from outer to param and from param to target.
  EXPECT_EQ(store.Resolve(outer), target);

  // The target is cleared and its slot reused by another name: the reference now reads as undefined.
  const Serial before = store.serial(target);
  store.DeleteSymbol(target, false);
  const ValueId other = Global("other");
  // The test depends on the slot being reused. With a different slot the stale id would point at a
  // free record and the serial check would not be put to the test.
  ASSERT_EQ(other, target);
  store.SetReal(other, 99);
  EXPECT_NE(store.serial(other), before);
  // Resolution stops at param: the link from outer still matches param's serial, while the link
  // from param no longer matches the slot's new owner. Only the broken link is turned into an
  // undefined value.
  EXPECT_EQ(store.Resolve(outer), param);
  EXPECT_EQ(store.type(param), ValueType::Undefined);
  EXPECT_FALSE(store.desc(param).defined());
  // Breaking the link must not touch the new owner of the slot, which keeps its 99.
  EXPECT_EQ(store.NumberOf(other), 99);

  // A reference to itself is broken instead of followed forever.
  const ValueId loop = Global("loop");
  ValueDesc& d = store.desc(loop);
  d.type = ValueType::Reference;
  d.flags |= flag::kDefined;
  // The serial matches, so the lifetime check alone would follow this link without end; the
  // self-reference has to be detected separately.
  d.payload.link = LinkInfo{loop, store.serial(loop)};
  EXPECT_EQ(store.Resolve(loop), loop);
  EXPECT_EQ(store.type(loop), ValueType::Undefined);
}

// A name deleted while the operand stack still holds its id can't be reused at once, or the
// operand would suddenly read another value. The store asks the probe and defers the release until
// the operand has gone.
TEST_F(ValueStoreTest, DeletedNamesStillOnTheOperandStackWaitForItToShrink) {
  FakeOperands operands;
  store.set_operand_probe(&operands);
  const ValueId held = Global("held");
  store.SetReal(held, 1);
  // The held name sits at index 1, above an intermediate, so that popping one entry later releases
  // just this id.
  operands.stack = {store.NewInteger(1), held};
  const int used = store.used_slots();

  store.DeleteSymbol(held, false);
  // The name disappears from lookup at once; only the slot's return to the free pool waits.
  EXPECT_EQ(Find("held"), kNoValue);
  EXPECT_EQ(store.used_slots(), used);  // not free yet
  EXPECT_EQ(store.DescribeValue(held), "free??");
  // A new value must get some other slot while the deferred one is still referenced.
  const ValueId fresh = store.NewIntermediate();
  EXPECT_NE(fresh, held);
  store.FreeIfIntermediate(fresh);
  store.FreeIfIntermediate(held);  // the operand's consumer: harmless on a deferred slot
  store.PurgeLevel(0);
  EXPECT_EQ(store.used_slots(), used);  // the operand is still there

  // Dropping the operand frees nothing by itself. The next PurgeLevel looks at the deferred slots
  // again and releases those no longer on the stack.
  operands.stack.pop_back();
  store.PurgeLevel(0);
  EXPECT_EQ(store.used_slots(), used - 1);
  EXPECT_EQ(store.NewIntermediate(), held);
}

// ---- Names ----

TEST_F(ValueStoreTest, NamesAreCutTo16AndCompareWithoutCase) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  // The letters a to p make exactly 16 characters, so the third and fourth pairs differ only
  // beyond the cut. The 15-letter name in the fifth pair is a different name, not a prefix match.
  const Case cases[] = {
      {"Total", "TOTAL", true},
      {"Total", "total", true},
      {"abcdefghijklmnopqrst", "abcdefghijklmnop", true},
      {"ABCDEFGHIJKLMNOPzz", "abcdefghijklmnopQ", true},
      {"abcdefghijklmno", "abcdefghijklmnop", false},
      {"tota", "total", false},
      {"a_1", "a_2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    // Each pair starts with an empty store; otherwise names left by earlier pairs could be found
    // instead.
    store.Clear();
    const ValueId a = Global(c.first);
    ASSERT_NE(a, kNoValue);
    EXPECT_EQ(Find(c.second) == a, c.same);
    // The scanner's hash of the cut name finds the same record.
    const std::string cut = std::string(c.second).substr(0, 16);
    // Covers both outcomes: for a pair that differs the lookup gives kNoValue, which is not equal
    // to the record a.
    EXPECT_EQ(store.LookupName(c.second, NameHash(cut), ValueStore::Lookup::FindOnly) == a, c.same);
  }
  EXPECT_EQ(diagnostics.Take(), "");
}

// Checks the bucket chains while locals and a global of one name are added and removed in
// different orders. Two unrelated names in the same bucket would become unreachable if a group
// were unlinked wrongly.
TEST_F(ValueStoreTest, LocalsHideGlobalsUntilTheirLevelIsPurged) {
  // Names sharing one bucket, so that lookups have to skip whole same-name groups.
  const int bucket = NameHash("x") & 0xFF;
  std::vector<std::string> neighbours;
  // Tries n0, n1, n2 and so on until two names have the same low hash byte as x, so the test
  // doesn't depend on particular hash values.
  for (int i = 0; neighbours.size() < 2; ++i) {
    std::string name = "n" + std::to_string(i);
    if ((NameHash(name) & 0xFF) == bucket) neighbours.push_back(name);
  }
  const ValueId n0 = Global(neighbours[0]);
  const ValueId global = Global("x");
  const ValueId n1 = Declare(neighbours[1], 1);
  const ValueId local1 = Declare("X", 1);
  // The case differs from the stored "X", but names compare without case, so this is a duplicate.
  EXPECT_EQ(Declare("x", 1), kNoValue);
  EXPECT_EQ(diagnostics.Take(), "x is already declared at this level.");  // as written, not as stored
  const ValueId local2 = Declare("x", 2);
  EXPECT_EQ(Declare("x", 1), kNoValue);  // a deeper declaration exists
  // The 19 letters are stored as 16. The next declaration differs only after the 16th letter and
  // therefore conflicts; its message shows the cut name in the spelling just given.
  ASSERT_NE(Declare("ABCDEFGHIJKLMNOPQRS", 3), kNoValue);
  EXPECT_EQ(Declare("abcdefghijklmnopXYZ", 3), kNoValue);
  EXPECT_EQ(diagnostics.Take(),
            "x is already declared at this level. | abcdefghijklmnop is already declared at this level.");
  // Removes the long name again so that it doesn't count in the slot check further down.
  store.PurgeLevel(3);

  EXPECT_EQ(Find("x"), local2);
  // Lookup::Global looks past the locals, while FindOrCreateGlobal takes the innermost visible
  // record first and creates a global only if there is none.
  EXPECT_EQ(store.LookupName("x", -1, ValueStore::Lookup::Global), global);
  EXPECT_EQ(store.LookupName("x", -1, ValueStore::Lookup::FindOrCreateGlobal), local2);
  EXPECT_EQ(store.level(local2), 2);
  EXPECT_EQ(store.DescribeValue(local2), "x(2)");
  EXPECT_EQ(Find(neighbours[0]), n0);
  EXPECT_EQ(Find(neighbours[1]), n1);

  // Removing the group's last record (the global) keeps the rest of the group and its neighbours reachable.
  store.DeleteSymbol(global, false);
  EXPECT_EQ(Find("x"), local2);
  EXPECT_EQ(Find(neighbours[0]), n0);
  // With locals still in place, this lookup creates a new global. It must be placed behind them,
  // so the plain lookup that follows still finds the level 2 local.
  const ValueId global_again = store.LookupName("x", -1, ValueStore::Lookup::Global);
  EXPECT_NE(global_again, kNoValue);
  EXPECT_EQ(store.level(global_again), -1);
  EXPECT_EQ(Find("x"), local2);

  store.PurgeLevel(2);
  // Removing level 2 uncovers level 1, and removing level 1 uncovers the global: each purge
  // exposes the next record of the group.
  EXPECT_EQ(Find("x"), local1);
  EXPECT_EQ(Find(neighbours[1]), n1);
  store.PurgeLevel(1);
  EXPECT_EQ(Find("x"), global_again);
  EXPECT_EQ(Find(neighbours[1]), kNoValue);
  EXPECT_EQ(Find(neighbours[0]), n0);
  // The two that remain are the first neighbour and the recreated global.
  EXPECT_EQ(store.used_slots(), 2);

  // Clearing a local with keep-local only makes it undefined; the record stays until its level goes.
  const ValueId kept = Declare("k", 0);
  store.SetReal(kept, 3);
  // The second argument is what keeps the record here. The value goes, but the name can still be
  // found at its level.
  store.DeleteSymbol(kept, true);
  EXPECT_EQ(Find("k"), kept);
  EXPECT_FALSE(store.desc(kept).defined());
  store.PurgeLevel(0);
  EXPECT_EQ(Find("k"), kNoValue);
  EXPECT_EQ(diagnostics.Take(), "");
}

// Parameters bound into lazy frame slots: found by name as the locals they stand for, linked by a flush exactly
// where declared locals would stand (a global of the same bucket made afterwards comes after them), and freed by
// the purge of their level without the names generation moving. Each step is taken on lazy slots and on slots
// flushed at once.
TEST_F(ValueStoreTest, LazyFrameSlotsStandForTheLocalsTheyWouldBe) {
  // Fills in a stored name by hand: the characters, the length, and the low byte of the hash as
  // its bucket. The copy has no length check, so names passed here must fit the fixed character
  // array.
  auto stored = [](const std::string& name) {
    ValueStore::StoredName s;
    std::copy(name.begin(), name.end(), s.chars.begin());
    s.length = static_cast<std::uint8_t>(name.size());
    s.bucket = static_cast<std::uint8_t>(NameHash(name) & 0xFF);
    return s;
  };
  // A name of x's bucket, made only once the frames are there.
  std::string neighbour;
  for (int i = 0; neighbour.empty(); ++i) {
    if ((NameHash("m" + std::to_string(i)) & 0xFF) == (NameHash("x") & 0xFF)) neighbour = "m" + std::to_string(i);
  }
  // Both passes make the same calls and expect the same lookups. They differ only in whether slots
  // are still lazy, in the frame indexes and in the generation counter.
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed at once" : "lazy");
    store.Clear();
    const ValueId global = Global("x");
    NameCacheEntry entry;
    // Remembers the global as the answer for x. Once a parameter hides it, this entry must no
    // longer count as current.
    ASSERT_EQ(store.FindNameCached("x", NameHash("x"), &entry), global);
    bool conflict = false;
    // q is linked in the ordinary way before any frame opens, so the lazy declaration of q below
    // has to notice a conflict with a linked record and not just with other lazy slots.
    const ValueId linked = store.DeclareLocal(stored("q"), 1, &conflict);
    // Read after q has been linked, so the later comparison covers only the lazy steps and the
    // purge.
    const std::uint64_t generation = store.names_generation();
    const int used = store.used_slots();

    store.OpenLazyFrame(7, 1);
    const ValueId x1 = store.DeclareLazy(stored("x"), 1, &conflict);
    const ValueId y1 = store.DeclareLazy(stored("y"), 1, &conflict);
    // The refusal is reported through the conflict flag; no message is raised, as the empty Take()
    // later confirms.
    EXPECT_EQ(store.DeclareLazy(stored("q"), 1, &conflict), kNoValue);  // already declared at this level
    EXPECT_TRUE(conflict);
    store.OpenLazyFrame(8, 2);
    const ValueId z2 = store.DeclareLazy(stored("z"), 2, &conflict);
    ASSERT_NE(z2, kNoValue);
    if (flush) store.Flush();
    EXPECT_EQ(store.has_lazy_slots(), !flush);
    // The three new parameters x, y and z count as used whether or not they have been flushed.
    EXPECT_EQ(store.used_slots(), used + 3);
    EXPECT_EQ(store.level(x1), 1);
    EXPECT_EQ(store.DescribeValue(x1), "x(1)");
    EXPECT_FALSE(store.NameCacheCurrent(entry, NameHash("x")));
    EXPECT_EQ(store.FindNameCached("x", NameHash("x"), &entry), x1);
    int frame_index = 0;
    NameCacheEntry fresh[3];  // a remembered answer per name
    EXPECT_EQ(store.FindForCompiled("z", NameHash("z"), &fresh[0], &frame_index), z2);
    // The index says where the name was found: 0 is the first slot of the top lazy frame, -1 a
    // lazy slot of a lower frame, and -2 a linked record. After a flush no lazy slot is left, so
    // all three names give -2.
    EXPECT_EQ(frame_index, flush ? -2 : 0);
    EXPECT_EQ(store.FindForCompiled("y", NameHash("y"), &fresh[1], &frame_index), y1);
    EXPECT_EQ(frame_index, flush ? -2 : -1);  // a slot of the frame below
    EXPECT_EQ(store.FindForCompiled("q", NameHash("q"), &fresh[2], &frame_index), linked);
    EXPECT_EQ(frame_index, -2);

    // The deeper level goes without touching the names; a global made next flushes the rest first.
    store.PurgeLevel(2);
    // Only z belonged to level 2, so one of the three parameters has gone.
    EXPECT_EQ(store.used_slots(), used + 2);
    // The generation stays put while slots are lazy, because no linked name changed. Flushing and
    // then purging linked records does move it.
    EXPECT_EQ(store.names_generation() == generation, !flush);
    // This name shares x's bucket. If it were linked before the pending slots, their order in the
    // chain would differ from that of declared locals, so creating it has to flush them first.
    const ValueId made = Global(neighbour);
    EXPECT_FALSE(store.has_lazy_slots());
    EXPECT_EQ(Find("x"), x1);
    EXPECT_EQ(Find("z"), kNoValue);
    // Takes x, y and the linked q together, although x and y began as lazy slots and q did not.
    store.PurgeLevel(1);
    EXPECT_EQ(Find("x"), global);
    EXPECT_EQ(Find(neighbour), made);
    EXPECT_EQ(Find("y"), kNoValue);
    EXPECT_EQ(store.used_slots(), used);  // q went with its level, the new global came
    EXPECT_EQ(diagnostics.Take(), "");

    // Without a free slot nothing is raised: the linked declaration that follows reports it.
    while (store.HasFreeSlot()) store.NewIntermediate();
    store.OpenLazyFrame(9, 1);
    // Reset by hand, since an earlier refusal set the flag. The check below then shows that
    // running out of slots is kept apart from a name conflict.
    conflict = false;
    EXPECT_EQ(store.DeclareLazy(stored("w"), 1, &conflict), kNoValue);
    EXPECT_FALSE(conflict);
    EXPECT_EQ(diagnostics.Take(), "");
  }
}

// The encrypted setting selects which set of names a lookup sees. Two records with the same
// spelling can therefore exist side by side, one plain and one private.
TEST_F(ValueStoreTest, PrivateNamesNeverMeetPlainOnes) {
  const ValueId plain = Global("secret");
  store.set_encrypted(true);
  const ValueId hidden = Global("Secret");
  EXPECT_NE(hidden, plain);
  // Within the private set the usual rule holds: names compare without case.
  EXPECT_EQ(Global("SECRET"), hidden);
  store.set_encrypted(false);
  EXPECT_EQ(Find("secret"), plain);
  EXPECT_TRUE(store.desc(hidden).is_private());
  EXPECT_FALSE(store.desc(plain).is_private());
  EXPECT_EQ(store.DescribeValue(hidden), "PRIVATE NAME");
  EXPECT_EQ(store.DisplayName(hidden), "PRIVATE NAME");
  EXPECT_EQ(store.Text(store.NameQuery(hidden, 16384, true)), "PRIVATE NAME");
  // The last argument decides whether a private name is masked. True gives the fixed text, false
  // the spelling as it was created.
  EXPECT_EQ(store.Text(store.NameQuery(hidden, 16384, false)), "Secret");
  // Query 129 answers whether the name is private.
  EXPECT_EQ(Answer(store.NameQuery(hidden, 129, true)), 1);
  EXPECT_EQ(Answer(store.NameQuery(plain, 129, true)), 0);
}

// ---- Families ----

TEST_F(ValueStoreTest, FamiliesKeepTheirMembersInCreationOrder) {
  const ValueId family = Global("fam");
  const Serial family_serial = store.serial(family);
  std::vector<ValueId> made;
  // The names are deliberately not in alphabetical order, so a sorted member list would fail the
  // comparison.
  for (const char* name : {"zeta", "alpha", "Mid"}) made.push_back(store.FindMember(family, name, true));
  EXPECT_EQ(store.Members(family), made);
  EXPECT_EQ(store.FindMember(family, "MID", false), made[2]);
  EXPECT_EQ(store.FindMember(family, "midx", false), kNoValue);
  EXPECT_EQ(store.FamilyOf(made[1]), family);
  EXPECT_EQ(store.kind(made[1]), SymbolKind::Member);
  EXPECT_TRUE(store.desc(made[1]).named());
  // Members have serials of their own, which differ from each other's and from the family's.
  EXPECT_NE(store.serial(made[0]), store.serial(made[1]));
  EXPECT_NE(store.serial(made[0]), family_serial);
  EXPECT_EQ(store.DisplayName(made[2]), "fam.Mid");
  EXPECT_EQ(store.Members(made[0]), std::vector<ValueId>{});

  // Members of a local family carry its level.
  const ValueId local = Declare("lf", 2);
  // The member is given no level of its own here; it takes 2 from the family, and a purge or
  // description then treats it accordingly.
  const ValueId member = store.FindMember(local, "m", true);
  EXPECT_EQ(store.level(member), 2);
  EXPECT_EQ(store.DescribeValue(member), "lf.m(2)");

  // A name holding data is no family; a member has no members.
  const ValueId data = Global("d");
  store.SetReal(data, 1);
  // An existing value blocks member creation, with a message that names it. Asking a member for a
  // member fails with a different message, whose text is read from the table.
  EXPECT_EQ(store.FindMember(data, "x", true), kNoValue);
  EXPECT_EQ(store.FindMember(made[0], "x", true), kNoValue);
  EXPECT_EQ(diagnostics.Take(),
            "Expecting a family name.  Found d. | " + std::string(MessageSlotText(msg::InvalidVariable - kFirstMessageCode)));

  // Removing members one by one: the empty undefined family goes with its last member.
  const int used = store.used_slots();
  store.DeleteSymbol(made[1], true);
  // Removing the middle member must join its neighbours; a new member then goes to the end and
  // does not fill the gap.
  EXPECT_EQ(store.Members(family), (std::vector<ValueId>{made[0], made[2]}));
  const ValueId appended = store.FindMember(family, "late", true);
  EXPECT_EQ(store.Members(family), (std::vector<ValueId>{made[0], made[2], appended}));
  store.DeleteSymbol(made[0], true);
  store.DeleteSymbol(made[2], true);
  // One member is left, so the family stays although it is undefined itself.
  EXPECT_EQ(Find("fam"), family);
  store.DeleteSymbol(appended, true);
  EXPECT_EQ(Find("fam"), kNoValue);
  // Four slots came back: the three original members and the family. The late member was created
  // and deleted after the count was taken, so it cancels out.
  EXPECT_EQ(store.used_slots(), used - 4);

  // Deleting a family takes all its members.
  store.PurgeLevel(0);
  const ValueId f2 = Global("f2");
  for (const char* name : {"a", "b", "c"}) store.FindMember(f2, name, true);
  const int before = store.used_slots();
  store.DeleteSymbol(f2, true);
  // The family and its members a, b and c make four.
  EXPECT_EQ(store.used_slots(), before - 4);
  EXPECT_EQ(Find("f2"), kNoValue);
}

// Exporting moves the value from the private record to a plain, Linked one and turns the private
// record into an alias of it. Deleting the plain name from plain source moves the value back.
TEST_F(ValueStoreTest, ExportedNamesAreSharedAndComeBackWhenDeleted) {
  store.set_encrypted(true);
  const ValueId hidden = Global("shared");
  store.SetReal(hidden, 5);
  // A format reference is set as well, to show that it travels with the value.
  store.set_format_ref(hidden, 12);
  const ValueId hidden_family = Global("box");
  const ValueId hidden_member = store.FindMember(hidden_family, "lid", true);
  store.SetReal(hidden_member, 1);
  ASSERT_TRUE(store.ExportName("shared", -1));
  ASSERT_TRUE(store.ExportName("box", -1));
  ASSERT_TRUE(store.ExportName("box", -1));  // already an alias: nothing more happens
  store.set_encrypted(false);

  const ValueId plain = Find("shared");
  ASSERT_NE(plain, kNoValue);
  // The lookup runs with encryption off and still reads 5, so the value now belongs to the plain
  // record.
  EXPECT_EQ(store.NumberOf(plain), 5);
  EXPECT_EQ(store.format_ref(plain), 12);
  EXPECT_TRUE(store.desc(plain).linked());
  EXPECT_EQ(store.type(hidden), ValueType::Alias);
  EXPECT_EQ(store.Resolve(hidden), plain);
  // Query 130 answers whether the name is Linked.
  EXPECT_EQ(Answer(store.NameQuery(plain, 130, true)), 1);

  // The members now live under the plain family, plainly spelled, and are Linked.
  const ValueId box = Find("box");
  const ValueId lid = store.FindMember(box, "LID", false);
  // The member keeps its slot when it changes family, so ids taken before the export remain valid.
  EXPECT_EQ(lid, hidden_member);
  EXPECT_TRUE(store.desc(lid).linked());
  EXPECT_EQ(store.DisplayName(lid), "box.lid");
  // A member created after the export is Linked as well, because its family is.
  EXPECT_TRUE(store.desc(store.FindMember(box, "new", true)).linked());
  // A Linked family is not taken along when it loses its members.
  store.DeleteSymbol(store.FindMember(box, "new", false), true);
  EXPECT_EQ(Find("box"), box);

  // Deleting the plain name from a plain program gives the value back to the private name.
  store.DeleteSymbol(plain, true);
  EXPECT_EQ(Find("shared"), kNoValue);
  // The private record changes from an alias back to a real value, with its 5 intact.
  EXPECT_EQ(store.type(hidden), ValueType::Real);
  EXPECT_EQ(store.NumberOf(hidden), 5);
  store.DeleteSymbol(box, true);
  // The same member slot returns to the private family; it is neither copied nor created again.
  EXPECT_EQ(store.Members(hidden_family), std::vector<ValueId>{hidden_member});
  store.set_encrypted(true);
  EXPECT_EQ(store.FindMember(hidden_family, "lid", false), hidden_member);

  // From inside the encrypted source the alias goes too.
  ASSERT_TRUE(store.ExportName("shared", -1));
  // Encryption is still on, so Find gives the private alias. Resolve steps through it to the plain
  // record, which is the one to delete.
  const ValueId plain_again = store.Resolve(Find("shared"));
  store.DeleteSymbol(plain_again, true);
  EXPECT_EQ(Find("shared"), kNoValue);
  store.set_encrypted(false);
  // The name is looked up once in each setting, since a leftover in either set would be invisible
  // from the other.
  EXPECT_EQ(Find("shared"), kNoValue);

  // A Linked name whose alias has gone astray.
  store.set_encrypted(true);
  // This name did not exist before, so the export has to create it first.
  ASSERT_TRUE(store.ExportName("lost", -1));
  // Clears the alias record directly, without going through DeleteSymbol. The plain name stays
  // Linked, but nothing points back to it.
  store.FreeValue(Find("lost"));
  store.set_encrypted(false);
  EXPECT_EQ(diagnostics.Take(), "");
  // The deletion reports the missing alias and still removes the name.
  store.DeleteSymbol(Find("lost"), true);
  EXPECT_EQ(diagnostics.Take(), "Internal error F_Sy2.");
  EXPECT_EQ(Find("lost"), kNoValue);
}

// ---- Arrays ----

TEST_F(ValueStoreTest, SettingAnElementOutsideTheValidRangeExtendsIt) {
  // The last two arguments are the first index and the element count, so each array starts with
  // index 5 as its only element.
  const ValueId reals = store.NewArray(ValueType::Real, 5, 1);
  const ValueId dates = store.NewArray(ValueType::DateTime, 5, 1);
  const ValueId texts = store.NewArray(ValueType::Alpha, 5, 1);
  ASSERT_TRUE(store.SetNumericElement(reals, 5, 50));
  ASSERT_TRUE(store.SetDateElement(dates, 5, {500, 5}));
  ASSERT_TRUE(store.SetAlphaElement(texts, 5, "five"));
  ASSERT_TRUE(store.SetNumericElement(reals, 2, 20));
  ASSERT_TRUE(store.SetDateElement(dates, 2, {200, 2}));
  ASSERT_TRUE(store.SetAlphaElement(texts, 2, "two"));
  // Storing at index 2 extends the range downwards: 50 keeps its index 5 and the new places 3 and
  // 4 are filled with zeros. Dates and texts behave the same, with zero dates and empty strings.
  EXPECT_EQ(RealDump(reals), "2..5: 20 0 0 50");
  EXPECT_EQ(DateDump(dates), "2..5: 200/2 0/0 0/0 500/5");
  EXPECT_EQ(AlphaDump(texts), "2..5: [two] [] [] [five]");
  ASSERT_TRUE(store.SetNumericElement(reals, 7, 70));
  // The text passed in is a view into the block that the store has to rebuild for the larger
  // range, so it must be read before the old block is given up.
  ASSERT_TRUE(store.SetAlphaElement(texts, 7, store.GetAlphaElement(texts, 2)));  // a text of the array itself
  ASSERT_TRUE(store.SetAlphaElement(texts, 3, store.GetAlphaElement(texts, 5)));
  EXPECT_EQ(RealDump(reals), "2..7: 20 0 0 50 0 70");
  EXPECT_EQ(AlphaDump(texts), "2..7: [two] [five] [] [five] [] [two]");
  // Reading outside the valid range gives an empty text and raises nothing.
  EXPECT_EQ(store.GetAlphaElement(texts, 1), "");
  EXPECT_EQ(store.GetAlphaElement(texts, 8), "");

  // Growing and shrinking by count, and taking a part.
  ASSERT_TRUE(store.ResizeArray(reals, 2));
  // The argument of ResizeArray is a count, not a last index. With a start of 2, two elements
  // leave 2..3, and seven later give 2..8.
  EXPECT_EQ(RealDump(reals), "2..3: 20 0");
  ASSERT_TRUE(store.ResizeArray(texts, 7));
  EXPECT_EQ(AlphaDump(texts), "2..8: [two] [five] [] [five] [] [two] []");
  const ValueId part = store.SubArray(texts, 3, 5);
  // Both bounds are included, and the part keeps the source's indexes instead of starting again at
  // 1.
  EXPECT_EQ(AlphaDump(part), "3..5: [five] [] [five]");
  const ValueId date_part = store.SubArray(dates, 2, 2);
  EXPECT_EQ(DateDump(date_part), "2..2: 200/2");

  // Element stores need an array of their own type.
  const ValueId scalar = store.NewReal(1);
  EXPECT_FALSE(store.SetNumericElement(scalar, 1, 1));
  EXPECT_FALSE(store.SetAlphaElement(reals, 1, "x"));
  EXPECT_EQ(diagnostics.Take(),
            "Expecting a real array.  Found real scalar. | Expecting an alpha array.  Found real array.");
}

// The limit is on the number of elements, not on the index. An array may start above 1 and so
// reach past 8189, as long as its range has no more elements than that.
TEST_F(ValueStoreTest, ArraysHoldAtMost8189Elements) {
  const ValueId name = Global("big");
  ASSERT_TRUE(store.NewRealArray(name, 8189));
  EXPECT_EQ(RealDump(name).substr(0, 10), "1..8189: 0");
  // Covers 2..8190. Storing at index 1 would make 8190 elements, although 1 is a perfectly good
  // index.
  const ValueId front = store.NewArray(ValueType::Alpha, 2, 8189);
  ASSERT_NE(front, kNoValue);
  // Covers 10..8198, so storing at index 9 is one element too many.
  const ValueId dates = store.NewArray(ValueType::DateTime, 10, 8189);
  ASSERT_NE(dates, kNoValue);
  // The calls are wrapped so that each runs inside the loop, where its message can be checked
  // separately. Zero elements is refused with the same message as too many.
  const std::vector<std::function<bool()>> too_many = {
      [&] { return store.SetNumericElement(name, 8190, 1); },
      [&] { return store.SetAlphaElement(front, 1, "x"); },
      [&] { return store.SetDateElement(dates, 9, {}); },
      [&] { return store.NewRealArray(name, 8190); },
      [&] { return store.ResizeArray(dates, 8190); },
      [&] { return store.NewArray(ValueType::Real, 1, 8190) != kNoValue; },
      [&] { return store.NewArray(ValueType::Real, 1, 0) != kNoValue; },
      [&] { return store.NewRealArray(name, 0); },
  };
  for (std::size_t i = 0; i < too_many.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(too_many[i]());
    EXPECT_EQ(diagnostics.Take(), "Number of elements is out of range 1..8189.");
  }
  // The refused calls changed nothing: the arrays keep their old start and size, even where a call
  // would have replaced the whole array.
  EXPECT_EQ(store.desc(name).element_count(), 8189);
  EXPECT_EQ(store.desc(front).start_valid, 2);
  EXPECT_EQ(store.desc(dates).element_count(), 8189);

  // Outside a run the same checks fail without a message.
  diagnostics.running = false;
  // The program is no longer running, so the limits still hold and the result is still false, but
  // the recorder stays empty.
  EXPECT_FALSE(store.SetNumericElement(name, 8190, 1));
  EXPECT_FALSE(store.SetText(name, std::string(32768, 'x')));
  EXPECT_EQ(diagnostics.Take(), "");
}

// An alpha array keeps a header and its texts in one block. The room left for text therefore
// shrinks as the element count grows.
TEST_F(ValueStoreTest, AlphaArraysFitTheirTextsIntoOneBlock) {
  struct Header {
    int count;
    int bytes;
  };
  for (const Header& h : {Header{0, 64}, Header{30, 64}, Header{31, 128}, Header{62, 128}, Header{63, 192},
                          Header{8156, 16320}, Header{8157, 16382}, Header{8189, 16382}}) {
    // The header grows in steps: 30 elements fit in 64 bytes, the 31st raises it to 128 and the
    // 63rd to 192. At the top it stops at 16382 bytes, the size for both 8157 and 8189 elements.
    EXPECT_EQ(ValueStore::AlphaHeaderSize(h.count), h.bytes) << h.count;
    // The header and 18 more bytes come off 65536. With two elements that leaves 65536 - 64 - 18 =
    // 65454, and one byte more must be refused.
    EXPECT_TRUE(ValueStore::AlphaTextsFit(h.count, 65536 - h.bytes - 18)) << h.count;
    EXPECT_FALSE(ValueStore::AlphaTextsFit(h.count, 65536 - h.bytes - 17)) << h.count;
  }

  // Two elements: 65454 bytes of text fit (each text plus its NUL), one more does not.
  const ValueId texts = store.NewArray(ValueType::Alpha, 1, 2);
  // This text takes 32768 bytes with its NUL, leaving 65454 - 32768 = 32686. A second text of
  // 32685 characters fills that exactly; one of 32686 characters is one byte too long.
  ASSERT_TRUE(store.SetAlphaElement(texts, 1, std::string(32767, 'a')));
  EXPECT_FALSE(store.SetAlphaElement(texts, 2, std::string(32686, 'b')));
  EXPECT_EQ(diagnostics.Take(), "Alpha array too large.");
  // The refused store left the element as it was, which is empty.
  EXPECT_EQ(store.GetAlphaElement(texts, 2), "");
  ASSERT_TRUE(store.SetAlphaElement(texts, 2, std::string(32685, 'b')));
  // Replacing a text counts only the new length.
  ASSERT_TRUE(store.SetAlphaElement(texts, 1, std::string(32767, 'c')));
  EXPECT_EQ(diagnostics.Take(), "");

  // The header grows at the 31st element: texts that fit 30 elements no longer fit with one more.
  const ValueId thirty = store.NewArray(ValueType::Alpha, 1, 30);
  // Two texts of 32686 bytes and 28 empty ones of one byte make 65400, below the 65454 allowed for
  // 30 elements. A 31st adds one byte but doubles the header, which lowers the limit to 65390,
  // below the 65401 then needed.
  ASSERT_TRUE(store.SetAlphaElement(thirty, 1, std::string(32685, 'x')));
  ASSERT_TRUE(store.SetAlphaElement(thirty, 2, std::string(32685, 'y')));
  EXPECT_FALSE(store.SetAlphaElement(thirty, 31, ""));
  EXPECT_FALSE(store.ResizeArray(thirty, 31));
  EXPECT_EQ(diagnostics.Take(), "Alpha array too large. | Alpha array too large.");
  EXPECT_EQ(store.desc(thirty).element_count(), 30);

  // Composed blocks obey the same limit.
  const std::string long_text(30000, 'z');
  // Three copies of 30001 bytes each come to 90003, well above the limit, although each text is
  // short enough by itself.
  AlphaPiece too_long;
  too_long.kind = AlphaPiece::Kind::Copies;
  too_long.count = 3;
  too_long.text = long_text;
  const ValueId composed = store.NewIntermediate();
  EXPECT_FALSE(store.ComposeAlphaBlock(composed, 1, std::span<const AlphaPiece>(&too_long, 1)));
  EXPECT_EQ(diagnostics.Take(), "Alpha array too large.");
}

TEST_F(ValueStoreTest, ComposingMovingAndCopyingArrays) {
  const ValueId source = store.NewArray(ValueType::Alpha, 4, 3);
  store.SetAlphaElement(source, 4, "d");
  store.SetAlphaElement(source, 5, "e");
  store.SetAlphaElement(source, 6, "f");
  // The pieces are laid end to end: elements 5 and 6 of the source, two copies of "ab" and one
  // empty text. That makes five elements, which start at 10 and so end at 14.
  AlphaPiece pieces[3];
  pieces[0].kind = AlphaPiece::Kind::Elements;
  pieces[0].source = source;
  pieces[0].first = 5;
  pieces[0].count = 2;
  pieces[1].kind = AlphaPiece::Kind::Copies;
  pieces[1].count = 2;
  pieces[1].text = "ab";
  pieces[2].kind = AlphaPiece::Kind::Empty;
  pieces[2].count = 1;
  // Target and source are the same array, so its old elements must be read before the new block
  // replaces them.
  ASSERT_TRUE(store.ComposeAlphaBlock(source, 10, pieces));  // from its own elements
  EXPECT_EQ(AlphaDump(source), "10..14: [e] [f] [ab] [ab] []");

  // An intermediate's storage moves into the target; a named source is copied.
  const ValueId named = Global("list");
  store.set_format_ref(source, 3);
  ASSERT_EQ(store.MoveOrCopyValue(source, named), named);
  // The intermediate is left undefined after the move, so the two records don't share one block.
  // The format reference goes along, while the target remains a named value.
  EXPECT_FALSE(store.desc(source).defined());
  EXPECT_EQ(store.format_ref(named), 3);
  EXPECT_TRUE(store.desc(named).named());
  // With kNoValue as the target, the copy goes into a new intermediate.
  const ValueId copy = store.MoveOrCopyValue(named, kNoValue);
  ASSERT_NE(copy, kNoValue);
  // Changing the copy and then dumping both shows that they don't share storage.
  ASSERT_TRUE(store.SetAlphaElement(copy, 10, "changed"));
  EXPECT_EQ(AlphaDump(named), "10..14: [e] [f] [ab] [ab] []");
  EXPECT_EQ(AlphaDump(copy), "10..14: [changed] [f] [ab] [ab] []");
  EXPECT_EQ(store.kind(copy), SymbolKind::Intermediate);

  const ValueId reals = store.NewArray(ValueType::Real, 1, 3);
  // The element view counts from 0 whatever the array's first index is, so position 1 here is
  // element 2 of 1..3.
  store.RealElements(reals)[1] = 8;
  const ValueId kept = Global("kept");
  store.MoveOrCopyValue(reals, kept);
  const ValueId reals_copy = store.MoveOrCopyValue(kept, kNoValue);
  store.RealElements(reals_copy)[0] = 1;
  EXPECT_EQ(RealDump(kept), "1..3: 0 8 0");
  EXPECT_EQ(RealDump(reals_copy), "1..3: 1 8 0");
}

// ---- Scalars, descriptions and checks ----

TEST_F(ValueStoreTest, ScalarsAndTheirLimits) {
  const ValueId name = Global("s");
  ASSERT_TRUE(store.SetText(name, std::string(32767, 'q')));
  // Four calls are refused here: a text one character too long, a length above the limit, a
  // negative length and a new value from an overlong text. They match the four joined messages.
  EXPECT_FALSE(store.SetText(name, std::string(32768, 'q')));
  EXPECT_FALSE(store.SetStringLength(name, 32768));
  EXPECT_FALSE(store.SetStringLength(name, -1));
  EXPECT_EQ(store.NewAlpha(std::string(32768, 'q')), kNoValue);
  EXPECT_EQ(diagnostics.Take(),
            "String size is out of range 0..32767. | String size is out of range 0..32767. | String size is out of "
            "range 0..32767. | String size is out of range 0..32767.");
  // The refused calls left the earlier text at its full length.
  EXPECT_EQ(store.Text(name).size(), 32767u);
  ASSERT_TRUE(store.SetText(name, "abcdef"));
  // The argument points into the text being replaced, so the store must not release or overwrite
  // it before it has been read.
  ASSERT_TRUE(store.SetText(name, store.Text(name).substr(2)));  // a part of itself
  EXPECT_EQ(store.Text(name), "cdef");
  ASSERT_TRUE(store.SetStringLength(name, 2));
  // Setting a shorter length keeps the beginning of the text: "cdef" cut to 2 gives "cd".
  EXPECT_EQ(store.Text(name), "cd");
  ASSERT_TRUE(store.SetStringLength(name, 0));
  EXPECT_EQ(store.Text(name), "");

  const ValueId number = store.NewInteger(-7);
  EXPECT_EQ(store.NumberOf(number), -7);
  store.ConvertToDouble(number);
  // The integer-held value changes its representation, not its amount. After the conversion the
  // payload can be read directly as a double.
  EXPECT_EQ(store.type(number), ValueType::Real);
  EXPECT_EQ(store.desc(number).payload.real, -7.0);
  store.SetDateTime(name, {100, 3600});
  EXPECT_EQ(store.type(name), ValueType::DateTime);
  // Text on a value that isn't alpha gives an empty view. The old text is gone, but the record is
  // still a name.
  EXPECT_EQ(store.Text(name), "");
  EXPECT_TRUE(store.desc(name).named());

  // PrepareTarget: undefined and named data are accepted; procedures and intermediates are not.
  const ValueId procedure = Global("p");
  store.desc(procedure).type = ValueType::Procedure;
  store.desc(procedure).flags |= flag::kDefined;
  EXPECT_TRUE(store.PrepareTarget(Global("fresh")));
  EXPECT_TRUE(store.PrepareTarget(name));
  // Preparing a target clears its old value, so callers must be done with that value beforehand.
  EXPECT_FALSE(store.desc(name).defined());
  EXPECT_FALSE(store.PrepareTarget(procedure));
  EXPECT_FALSE(store.PrepareTarget(number));
  EXPECT_EQ(diagnostics.Take(), "Unable to change non-data: p. | Unable to change scratch: real scalar.");
}

// Checks the descriptions used in messages and the type masks. Named values are described by name
// and level, intermediates by type and shape.
TEST_F(ValueStoreTest, ValuesAreDescribedAndCheckedByType) {
  const ValueId family = Global("fam");
  const ValueId member = store.FindMember(family, "m", true);
  const ValueId local = Declare("x", 1);
  const ValueId procedure = store.NewIntermediate();
  store.desc(procedure).type = ValueType::Procedure;
  store.desc(procedure).flags |= flag::kDefined;
  const ValueId pointer = store.NewIntermediate();
  store.desc(pointer).type = ValueType::Pointer;
  store.desc(pointer).flags |= flag::kDefined;
  const ValueId freed = store.NewIntermediate();
  store.FreeIfIntermediate(freed);
  // Checked before the table below is built, because its new intermediates could take the freed
  // slot.
  EXPECT_EQ(store.DescribeValue(freed), "free??");
  struct Described {
    ValueId id;
    const char* text;
  };
  const Described described[] = {
      {kNoValue, "NULL"},
      {store.NewInteger(1), "real scalar"},
      {store.NewReal(1), "real scalar"},
      {store.NewAlpha("a"), "alpha scalar"},
      {store.NewDateTime({2, 0}), "date-time scalar"},
      {store.NewArray(ValueType::Alpha, 1, 1), "alpha array"},
      {store.NewArray(ValueType::DateTime, 1, 1), "date-time array"},
      {pointer, "pointer"},
      {procedure, "et(12)"},
      {store.NewIntermediate(), "undefined scratch??"},
      {member, "fam.m"},
      {local, "x(1)"},
      {family, "fam"},
  };
  // A type without a phrase of its own is shown as "et(" and a number, as for the procedure; names
  // are used even if the value is undefined.
  for (const Described& d : described) EXPECT_EQ(store.DescribeValue(d.id), d.text);

  // The expected phrase, against an alpha scalar (which matches none of these).
  using namespace expect;
  struct Phrase {
    unsigned bits;
    const char* phrase;
  };
  const ValueId alpha = store.NewAlpha("t");
  // Each mask here excludes an alpha scalar by type or by shape, so the check fails and its phrase
  // can be read. The article follows the first word: "an alpha" but "a real".
  const Phrase phrases[] = {
      {kReal, "a real"},
      {kDateTime, "a date-time"},
      {kReal | kDateTime, "a real or date-time"},
      {kArray, "an array"},
      {kReal | kScalar, "a real scalar"},
      {kReal | kDateTime | kArray, "a real or date-time array"},
      {kAlpha | kReal | kArray, "an alpha or real array"},
      {kAlpha | kArray, "an alpha array"},
  };
  for (const Phrase& p : phrases) {
    EXPECT_FALSE(store.ExpectType(alpha, p.bits));
    EXPECT_EQ(diagnostics.Take(), "Expecting " + std::string(p.phrase) + ".  Found alpha scalar.") << p.bits;
  }
  const ValueId undefined = Global("u");
  // An alpha scalar would satisfy these masks, so they are tried on an undefined name, which
  // matches nothing. Naming all three types says no more than naming none, and both shapes
  // together cancel out, which leaves "data value".
  const Phrase against_undefined[] = {
      {kAlpha | kReal, "an alpha or real"},       {kAlpha | kDateTime, "an alpha or date-time"},
      {kAlpha | kReal | kDateTime, "data value"}, {kAlpha | kReal | kDateTime | kScalar, "a scalar"},
      {kArray | kScalar, "data value"},           {0, "data value"},
  };
  for (const Phrase& p : against_undefined) {
    EXPECT_FALSE(store.ExpectType(undefined, p.bits));
    EXPECT_EQ(diagnostics.Take(), "Expecting " + std::string(p.phrase) + ".  Found u.") << p.bits;
  }

  // What matches: integer-held reals are reals; non-data matches no shape; undefined matches nothing.
  const ValueId integer = store.NewInteger(3);
  const ValueId reals = store.NewArray(ValueType::Real, 1, 2);
  struct Match {
    ValueId id;
    unsigned bits;
    bool matches;
  };
  // Type bits are alternatives, and a mask without any accepts each type; shape bits work the same
  // way. The pointer shows the exception: it matches an empty mask, but as soon as a shape is
  // asked for, even both, it fails.
  const Match matches[] = {
      {integer, kReal, true},
      {integer, kReal | kScalar, true},
      {integer, kArray, false},
      {integer, kAlpha, false},
      {reals, kReal | kArray, true},
      {reals, kAlpha | kReal, true},
      {reals, kScalar, false},
      {alpha, kAlpha | kScalar, true},
      {alpha, kDateTime, false},
      {pointer, 0, true},
      {pointer, kScalar, false},
      {pointer, kArray | kScalar, false},
      {undefined, 0, false},
      {kNoValue, 0, false},
      {integer, kArray | kScalar, true},
  };
  for (const Match& m : matches) {
    EXPECT_EQ(store.MatchesType(m.id, m.bits), m.matches) << store.DescribeValue(m.id) << " " << m.bits;
    EXPECT_EQ(store.ExpectType(m.id, m.bits), m.matches);
    // ExpectType raises a message for the rows that don't match; it is discarded here because the
    // wording was checked above.
    diagnostics.Clear();
  }
  EXPECT_EQ(store.TypeText(ValueType::Reference), "et(13)");
}

// Queries 0 to 63 are type masks: 2 alpha, 4 real, 8 date-time, 16 array, 32 scalar, with 1 asking
// to remove an unset name. Query 128 gives the level, 129 private, 130 linked, and 16384 the name
// as text.
TEST_F(ValueStoreTest, NameQueries) {
  const ValueId real = Global("r");
  store.SetReal(real, 2);
  const ValueId texts = Declare("t", 3);
  store.MoveOrCopyValue(store.NewArray(ValueType::Alpha, 1, 2), texts);
  const ValueId family = Global("f");
  const ValueId member = store.FindMember(family, "m", true);
  struct Query {
    ValueId id;
    int query;
    double answer;
  };
  // For example, 4 + 16 asks for a real array, which the scalar r isn't, while 2 + 16 fits the
  // alpha array t. The unset member is asked only without bit 0x01, since that would delete it
  // before its name is read below.
  const Query queries[] = {
      {real, 0, 1},    {real, 1, 1},   {real, 4, 1},   {real, 4 + 32, 1},  {real, 4 + 16, 0}, {real, 2 + 8, 0},
      {real, 128, -1}, {real, 129, 0}, {real, 130, 0}, {texts, 2 + 16, 1}, {texts, 2, 1},     {texts, 32, 0},
      {texts, 128, 3}, {texts, 63, 1}, {family, 0, 0}, {family, 1, 0},     {member, 128, -1}, {member, 0, 0},
  };
  for (const Query& q : queries) EXPECT_EQ(Answer(store.NameQuery(q.id, q.query, true)), q.answer) << q.query;
  EXPECT_EQ(store.Text(store.NameQuery(member, 16384, true)), "f.m");

  // These values lie just outside the valid queries: below 0, above 63, on either side of 128 to
  // 130, and just below 16384.
  for (int bad : {-1, 64, 127, 131, 16383}) {
    EXPECT_EQ(store.NameQuery(real, bad, true), kNoValue);
    EXPECT_EQ(diagnostics.Take(), "Unable to process rsQuery value of " + std::to_string(bad) + ".");
  }

  // Asking with bit 0x01 about a name nobody has set leaves nothing behind; bit clear, the name stays.
  const int used = store.used_slots();
  struct Probe {
    int query;
    bool stays;
  };
  // 129 also has bit 0x01 set, so it removes the unset name too, although it asks about privacy.
  for (const Probe& p : {Probe{1, false}, Probe{0, true}, Probe{5, false}, Probe{4, true}, Probe{129, false}}) {
    const ValueId unknown = Global("unknown");
    EXPECT_EQ(Answer(store.NameQuery(unknown, p.query, true)), 0) << p.query;
    EXPECT_EQ(Find("unknown") != kNoValue, p.stays) << p.query;
    // After a query that removed the name, Find passes kNoValue here, so the call must do nothing
    // then. In the other cases it clears the name for the next round.
    store.DeleteSymbol(Find("unknown"), false);
    EXPECT_EQ(store.used_slots(), used);
  }
  // The family with members stays, and so does a defined name.
  EXPECT_EQ(Answer(store.NameQuery(family, 1, true)), 0);
  // The family is undefined, but its member protects it from removal by bit 0x01.
  EXPECT_EQ(Find("f"), family);
  // An unknown member goes, and takes its empty family with it.
  const ValueId lone = store.FindMember(Global("lone"), "x", true);
  EXPECT_EQ(Answer(store.NameQuery(lone, 1, true)), 0);
  EXPECT_EQ(Find("lone"), kNoValue);
  // Both slots, the member's and its family's, are free again.
  EXPECT_EQ(store.used_slots(), used);
  EXPECT_EQ(diagnostics.Take(), "");
}

// ---- Lifecycle ----

TEST_F(ValueStoreTest, ResetKeepsDefinedAndLinkedNamesOnly) {
  const ValueId defined = Global("keep");
  store.SetReal(defined, 1);
  // Created but never set, so it is expected to go.
  Global("drop");
  const ValueId family = Global("fam");
  const ValueId set_member = store.FindMember(family, "set", true);
  store.SetReal(set_member, 1);
  // An unset member beside a set one: the reset has to remove single members and keep the family.
  store.FindMember(family, "unset", true);
  const ValueId empty_family = Global("hollow");
  store.FindMember(empty_family, "x", true);
  const ValueId procedure = Global("proc");
  store.desc(procedure).type = ValueType::Procedure;
  store.desc(procedure).flags |= flag::kDefined;
  const ValueId declared = Global("declared");
  // Has the procedure type but not the defined flag. It shows that the flag decides what survives,
  // not the type.
  store.desc(declared).type = ValueType::Procedure;
  const ValueId local = Declare("loc", 0);
  // The local is given a value to show that being defined doesn't save a name at a local level.
  store.SetReal(local, 1);
  store.NewInteger(1);
  store.NewAlpha("scratch");
  store.set_encrypted(true);
  // The exported name has no value, so only being Linked can keep it through the reset.
  ASSERT_TRUE(store.ExportName("linked", -1));
  store.set_encrypted(false);
  const ValueId linked = Find("linked");

  store.ResetInterpreterState();
  // The survivors are compared by id, since a kept name must also keep its slot.
  EXPECT_EQ(Find("keep"), defined);
  EXPECT_EQ(Find("drop"), kNoValue);
  EXPECT_EQ(Find("fam"), family);
  EXPECT_EQ(store.Members(family), std::vector<ValueId>{set_member});
  EXPECT_EQ(Find("hollow"), kNoValue);
  EXPECT_EQ(Find("proc"), procedure);
  EXPECT_EQ(Find("declared"), kNoValue);
  EXPECT_EQ(Find("loc"), kNoValue);
  EXPECT_EQ(Find("linked"), linked);
  // keep, fam, fam.set, proc, linked and its private alias.
  EXPECT_EQ(store.used_slots(), 6);
}

// UniqueName takes the first spelling that is unknown or unset, from the plain name through _1, _2
// and _3. When all four are in use, it clears them and starts again with the plain one.
TEST_F(ValueStoreTest, UniqueNamesTryFourSpellings) {
  // The second argument must agree with the store's encrypted setting. Both ways of disagreeing
  // are tried, and each raises the internal error.
  EXPECT_EQ(store.UniqueName("vec", true), kNoValue);
  store.set_encrypted(true);
  EXPECT_EQ(store.UniqueName("vec", false), kNoValue);
  store.set_encrypted(false);
  EXPECT_EQ(diagnostics.Take(), "Internal error F_Sy1. | Internal error F_Sy1.");

  std::vector<std::string> given;
  for (int i = 0; i < 4; ++i) {
    const ValueId id = store.UniqueName("vec", false);
    ASSERT_NE(id, kNoValue);
    given.push_back(store.DisplayName(id));
    // An existing but unused name is taken as it is.
    EXPECT_EQ(store.UniqueName("vec", false), id);
    // Giving the name a value makes it count as used, which pushes the next round on to the next
    // suffix.
    store.SetReal(id, i);
  }
  EXPECT_EQ(given, (std::vector<std::string>{"vec", "vec_1", "vec_2", "vec_3"}));
  const int used = store.used_slots();
  // The fifth request finds all four spellings set. The plain record stays but loses its value,
  // and the three suffixed names are deleted, which gives back three slots.
  const ValueId plain = store.UniqueName("vec", false);
  EXPECT_EQ(store.DisplayName(plain), "vec");
  EXPECT_FALSE(store.desc(plain).defined());
  for (const char* gone : {"vec_1", "vec_2", "vec_3"}) EXPECT_EQ(Find(gone), kNoValue);
  EXPECT_EQ(store.used_slots(), used - 3);
  EXPECT_EQ(diagnostics.Take(), "");
}

}  // namespace
}  // namespace tessarin
