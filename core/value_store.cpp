// The value store: the fixed table of 1600 slots, the symbol table over it (hash buckets, same-name groups,
// the local declaration stack, families and members), slot lifetimes (free and deferred lists, definition
// serials), the storage of texts and arrays, and the texts that describe values in messages.
//
// Nothing here allocates per lookup, and creating or freeing a scalar intermediate is O(1) without allocation:
// expressions do both constantly. Limits that a program can observe (slots, element counts, string sizes, the
// alpha array block) are enforced exactly; how the storage is laid out in memory is not observable and is
// ordinary C++ containers.
#include "value_store.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <new>
#include <utility>

#include "name_hash.h"
#include "numeric.h"
#include "scramble.h"

namespace tessarin {

namespace {

// Flags that say what a name is. Changing a value keeps them: the setters mask the old flags with
// this set and then add fresh value flags.
constexpr std::uint8_t kIdentityFlags = flag::kNamed | flag::kPrivate | flag::kLinked;
// Flags that describe the present value. FreeValue clears just these, so a name stays private or
// linked after its value has gone.
constexpr std::uint8_t kValueFlags = flag::kDefined | flag::kArray;
constexpr int kMaxStoredName = kNameSignificant + 1;  // the private marker and 16 scrambled characters

// Storage kept by a freed slot for reuse; larger buffers are returned so that 1600 slots never hoard memory.
constexpr std::size_t kKeptTextCapacity = 256;
// Counted in elements, not bytes, and applied to the vectors of reals and of dates. The vector of
// alpha elements is given back whatever its size.
constexpr std::size_t kKeptElementCapacity = 64;

// The stored spelling of a name: cut to 16 characters, and for a private name the marker followed by the
// scrambled characters.
struct NameKey {
  // One character longer than the significant part of a name, so that a private name of full
  // length still has room for its marker.
  std::array<char, kMaxStoredName> chars{};
  std::uint8_t length = 0;
  std::string_view view() const { return {chars.data(), length}; }
};

// Names that agree in their first 16 characters are one name to the table, so the cut has to come
// before hashing as well as before comparing.
std::string_view CutName(std::string_view name) {
  return name.substr(0, std::min<std::size_t>(name.size(), kNameSignificant));
}

// The name must already be cut, because nothing here checks the array bound: 16 characters fill 16
// places when plain and 17 when private. Lookups compare these keys with stored names, so a
// private name never has to be unscrambled to be found.
NameKey MakeKey(std::string_view cut, bool is_private) {
  NameKey key;
  std::size_t n = 0;
  if (is_private) key.chars[n++] = kPrivateNameMarker;
  for (char c : cut) key.chars[n++] = is_private ? ScrambleChar(c) : c;
  key.length = static_cast<std::uint8_t>(n);
  return key;
}

}  // namespace

// The bookkeeping half of a slot, beside its descriptor and its storage under the same slot
// number. Records sit in one array that never grows, so a reference to a record stays good while
// other slots are taken or freed. All links are ids, and a record can be in a bucket chain and on
// the local stack at once.
struct ValueStore::Record {
  SymbolKind kind = SymbolKind::Free;
  bool local = false;  // on the local declaration stack
  // The declaration level: -1 for a global, 0 or more for a local. A member takes over the level
  // of its family.
  std::int16_t level = -1;
  // For a name, the bucket whose chain it is linked into. A member stores its hash here too, but
  // it is reached through its family and not through a bucket.
  std::uint8_t bucket = 0;
  std::uint8_t name_length = 0;
  std::uint16_t format_ref = 0;
  // Given afresh each time the slot is taken. A link keeps the id and this number, so a reused
  // slot is not mistaken for the old target.
  Serial serial = 0;
  ValueId next = kNoValue;          // bucket chain; for a free or deferred record, the next one of its list
  ValueId previous = kNoValue;      // bucket chain; kNoValue for the first record of a bucket
  // Records of one name stand side by side in the chain, innermost level first and the global
  // last, and share this value. With levels 3, 1 and -1 all three point to the global, and a
  // search skips the whole group through the global's next.
  ValueId group_last = kNoValue;    // last record of this record's same-name group
  ValueId family = kNoValue;        // member: its family
  ValueId first_member = kNoValue;  // family: its members in creation order
  ValueId last_member = kNoValue;
  ValueId next_member = kNoValue;  // member: neighbours in the family's list
  ValueId previous_member = kNoValue;
  ValueId next_local = kNoValue;   // local declaration stack: the next older local
  ValueId newer_local = kNoValue;  // and the next newer one
  int operand_slot = -1;           // deferred record: the operand stack entry that still refers to it
  std::array<char, kMaxStoredName> name{};

  std::string_view Name() const { return {name.data(), name_length}; }
  // Characters beyond the new length keep their old content, so the name must be read through
  // Name(), which stops at name_length.
  void SetName(std::string_view stored) {
    name_length = static_cast<std::uint8_t>(std::min<std::size_t>(stored.size(), kMaxStoredName));
    std::copy_n(stored.begin(), name_length, name.begin());
  }
};

// The heads of the lists that run through the records. Buckets start as zero ids, which read as
// empty chains only while kNoValue is the zero id.
struct ValueStore::Tables {
  std::array<ValueId, kSymbolBuckets> buckets{};
  ValueId free_list = kNoValue;
  ValueId deferred_list = kNoValue;
  // The newest local. From here next_local leads to older ones, which lets PurgeLevel stop at the
  // first local of a shallower level.
  ValueId local_top = kNoValue;
  // Starts at 1, so the 0 that serial() gives for an invalid id matches no early slot. Clear
  // carries the counter over.
  Serial next_serial = 1;
};

ValueStore::ValueStore(Diagnostics& diagnostics)
    : diagnostics_(diagnostics),
      records_(std::make_unique<Record[]>(kSlotCount)),
      storage_(std::make_unique<Storage[]>(kSlotCount)),
      tables_(std::make_unique<Tables>()) {
  // Threads the records into the free list. Before this no slot can be taken, since the list heads
  // start empty.
  Clear();
}

ValueStore::~ValueStore() = default;

// These four accessors index the arrays with no check of the id. Callers test Valid first or use
// an id taken from one of the table's own links.
ValueStore::Record& ValueStore::record(ValueId id) { return records_[SlotOfId(id)]; }
const ValueStore::Record& ValueStore::record(ValueId id) const { return records_[SlotOfId(id)]; }
ValueStore::Storage& ValueStore::storage(ValueId id) { return storage_[SlotOfId(id)]; }
const ValueStore::Storage& ValueStore::storage(ValueId id) const { return storage_[SlotOfId(id)]; }

// Being defined is not enough, because an alias made by ExportName carries the defined flag as
// well. Families, exports and deletions ask this question to tell real data from such entries.
bool ValueStore::HoldsData(ValueId id) const {
  const ValueDesc& d = desc(id);
  return d.defined() && IsDataType(d.type);
}

bool ValueStore::IsArrayOf(ValueId id, ValueType type) const {
  if (!Valid(id)) return false;
  const ValueDesc& d = desc(id);
  return d.defined() && d.is_array() && d.type == type;
}

// ---- Slot lifetimes ----

void ValueStore::Clear() {
  // Every slot is about to be reset, so names looked up earlier have to count as changed.
  AllNamesChanged();
  lazy_.clear();
  lazy_frames_.clear();
  Tables& t = *tables_;
  const Serial serial = t.next_serial;  // serials keep counting: a remembered serial never matches again
  t = Tables{};
  t.next_serial = serial;
  // Chains the slots in ascending order, so slot 0 is taken first. Later the list works as a
  // stack, and the slot released last is the next one taken.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    records_[slot] = Record{};
    records_[slot].next = slot + 1 < kSlotCount ? IdOfSlot(slot + 1) : kNoValue;
    storage_[slot] = Storage{};
    descs_[slot] = ValueDesc{};
  }
  t.free_list = IdOfSlot(0);
  free_count_ = kSlotCount;
}

// The one place that hands out a slot. It comes back with a fresh serial and descriptor but still
// of kind Free: the caller must set the kind, and link the record if it is a name. When the list
// is empty the error is raised here, so callers just pass kNoValue on.
ValueId ValueStore::TakeSlot() {
  Tables& t = *tables_;
  const ValueId id = t.free_list;
  if (id == kNoValue) {
    diagnostics_.Raise(msg::OutOfSymbolSpace);
    return kNoValue;
  }
  Record& r = record(id);
  t.free_list = r.next;
  --free_count_;
  // A record on the free list is already reset (ReleaseSlot, ScanDeferred, Clear) but for its link.
  r.next = kNoValue;
  assert(r.kind == SymbolKind::Free && r.format_ref == 0 && r.operand_slot == -1 && r.group_last == kNoValue &&
         r.first_member == kNoValue && r.next_local == kNoValue && !r.local);
  // Example: an alias remembers a slot with serial 7. The slot is freed and taken again with
  // serial 12, and Resolve then sees 12 against 7 and breaks the link instead of reading a
  // stranger's value.
  r.serial = t.next_serial++;
  desc(id) = ValueDesc{};
  return id;
}

// Empties the storage but leaves the descriptor alone. It must run before the descriptor is
// changed, because the type and the sign of the source number decide whether an external owner has
// to be told.
void ValueStore::ClearStorage(ValueId id) {
  // An EXTERNAL declaration's record is the storage of its procedure descriptor.
  if (const ValueDesc& d = desc(id); d.type == ValueType::Procedure && d.payload.procedure.source < 0) {
    // A negative source marks an external declaration, and the owner receives it as a positive
    // number: source -3 is freed as 3.
    if (external_owner_ != nullptr) external_owner_->FreeExternal(id, -d.payload.procedure.source);
  }
  Storage& s = storage(id);
  // Clearing a string keeps its buffer, while swapping with an empty one gives the buffer back. A
  // text with a capacity of 200 leaves it for the next user of the slot; one with 300 returns it.
  if (s.text.capacity() > kKeptTextCapacity) {
    std::string().swap(s.text);
  } else {
    s.text.clear();
  }
  if (s.reals.capacity() > kKeptElementCapacity) {
    std::vector<double>().swap(s.reals);
  } else {
    s.reals.clear();
  }
  if (s.dates.capacity() > kKeptElementCapacity) {
    std::vector<DateTime>().swap(s.dates);
  } else {
    s.dates.clear();
  }
  // Clearing would free the element texts but keep the vector's own block. The swap returns both.
  if (!s.alphas.empty()) std::vector<std::string>().swap(s.alphas);
  s.alpha_bytes = 0;
}

// Whether the slot has storage to clear: an EXTERNAL declaration's descriptor, or storage in use (a text or array
// emptied by the program may keep its capacity until its slot holds data again and is cleared). Most values
// (scalars made in a cleared slot) have none, and releasing them skips the clearing.
// Asked at every release: inline here, the only place it is used.
inline bool ValueStore::MayHoldStorage(ValueId id) const {
  const Storage& s = storage(id);
  // A procedure counts even with empty containers, since ClearStorage may have to tell the
  // external owner about it.
  return desc(id).type == ValueType::Procedure || !s.text.empty() || !s.reals.empty() || !s.dates.empty() ||
         !s.alphas.empty();
}

// A removed record whose slot an operand still holds is kept off the free list until that operand is gone:
// otherwise the slot could be reused and the operand's consumer would free the new value.
void ValueStore::ReleaseSlot(ValueId id, bool may_defer) {
  // With may_defer the operand stack is asked whether an entry still names the slot. If so the
  // slot goes to the deferred list, otherwise to the free list. In both cases the record is
  // unlinked already and its kind becomes Free, so the caller must have taken it out of bucket,
  // local stack and family before.
  Tables& t = *tables_;
  // This comes before the descriptor is reset, because ClearStorage reads the old descriptor.
  if (MayHoldStorage(id)) ClearStorage(id);
  desc(id) = ValueDesc{};
  Record& r = record(id);
  r = Record{};
  if (may_defer && probe_ != nullptr) {
    const int slot = probe_->FindOperand(id);
    if (slot >= 0) {
      // The entry's position is kept so that ScanDeferred can tell from the height of the stack
      // alone when the operand has gone. A deferred slot is not added to free_count_.
      r.operand_slot = slot;
      r.next = t.deferred_list;
      t.deferred_list = id;
      return;
    }
  }
  r.next = t.free_list;
  t.free_list = id;
  ++free_count_;
}

// Moves to the free list the deferred slots whose operand entry has been popped. Entries below the
// top are live: with a top of 5, a slot held by entry 5 is released and one held by entry 4 stays.
// With no probe the top counts as 0 and the whole list is released.
void ValueStore::ScanDeferred() {
  Tables& t = *tables_;
  const int top = probe_ != nullptr ? probe_->OperandTop() : 0;
  // Points at the link that leads to the current record, so an entry is cut out in the same way at
  // the head and in the middle. The link has to be read on before the record is reset, as the
  // reset wipes next.
  ValueId* link = &t.deferred_list;
  while (*link != kNoValue) {
    const ValueId id = *link;
    Record& r = record(id);
    if (r.operand_slot >= top) {
      *link = r.next;
      // Whatever reached it through the operand meanwhile is forgotten, its storage too.
      if (MayHoldStorage(id)) ClearStorage(id);
      desc(id) = ValueDesc{};
      r = Record{};
      r.next = t.free_list;
      t.free_list = id;
      ++free_count_;
    } else {
      link = &r.next;
    }
  }
}


// ---- The symbol table ----

ValueId ValueStore::CreateName(std::string_view stored, int bucket, int level, bool is_private) {
  // Makes the record and, for a local, puts it on the local stack, but leaves the bucket chain to
  // the caller. LookupName links it with InsertBefore or InsertAfterGroup; until then no search
  // finds it.
  const ValueId id = TakeSlot();
  if (id == kNoValue) return kNoValue;
  Record& r = record(id);
  r.kind = SymbolKind::Named;
  r.level = static_cast<std::int16_t>(level);
  r.bucket = static_cast<std::uint8_t>(bucket);
  r.SetName(stored);
  // A new name is a group of its own. A caller that adds it to an existing group overwrites this.
  r.group_last = id;
  desc(id).flags = static_cast<std::uint8_t>(flag::kNamed | (is_private ? flag::kPrivate : 0));
  if (level >= 0) {
    Tables& t = *tables_;
    r.local = true;
    r.next_local = t.local_top;
    if (t.local_top != kNoValue) record(t.local_top).newer_local = id;
    t.local_top = id;
  }
  return id;
}

// Puts id in front of `at` (a group's first record), or at the head of its bucket when at is kNoValue.
void ValueStore::InsertBefore(ValueId id, ValueId at) {
  Record& r = record(id);
  // Each of the three functions that edit a bucket chain reports the bucket as changed. New code
  // that edits a chain has to do the same, or remembered lookups could go on naming the wrong
  // record.
  NamesChanged(r.bucket);
  ValueId& head = tables_->buckets[r.bucket];
  if (at == kNoValue) at = head;
  // The bucket is empty, and a fresh record's own links are none already, so setting the head is
  // enough.
  if (at == kNoValue) {
    head = id;
    return;
  }
  Record& a = record(at);
  r.previous = a.previous;
  r.next = at;
  if (a.previous != kNoValue) {
    record(a.previous).next = id;
  } else {
    head = id;
  }
  a.previous = id;
}

// Appends id as the new last record of the group that starts at group_first.
void ValueStore::InsertAfterGroup(ValueId id, ValueId group_first) {
  // Used when a global is created behind locals of the same name. Going last keeps the locals in
  // front, so they go on hiding it.
  const ValueId last = record(group_first).group_last;
  Record& r = record(id);
  NamesChanged(r.bucket);
  Record& l = record(last);
  r.previous = last;
  r.next = l.next;
  if (l.next != kNoValue) record(l.next).previous = id;
  l.next = id;
  // Each earlier record must learn the new end, or a search that skips the group would stop short
  // of it. The walk follows next from the first record and reaches id because id was linked in
  // just above.
  for (ValueId g = group_first; g != id; g = record(g).next) record(g).group_last = id;
  r.group_last = id;
}

void ValueStore::UnlinkFromBucket(ValueId id) {
  Record& r = record(id);
  NamesChanged(r.bucket);
  // The record before belongs to another group exactly when its group_last differs, so no names
  // need comparing.
  const bool first_of_group = r.previous == kNoValue || record(r.previous).group_last != r.group_last;
  if (r.group_last == id && !first_of_group) {
    // The group's last record goes: the earlier records of the group point to the new last one.
    const ValueId new_last = r.previous;
    // Example: A, B and C all end at C. When C goes, the walk runs back from B to A and sets both
    // to B, then stops at the neighbouring group, whose end is not C. Removing A or B needs no
    // walk, since the end stays the same.
    for (ValueId g = new_last; g != kNoValue && record(g).group_last == id; g = record(g).previous) {
      record(g).group_last = new_last;
    }
  }
  if (r.previous != kNoValue) {
    record(r.previous).next = r.next;
  } else {
    tables_->buckets[r.bucket] = r.next;
  }
  if (r.next != kNoValue) record(r.next).previous = r.previous;
  r.next = r.previous = kNoValue;
}

// Takes a local out of any place in the stack, not just the top, because a single local can be
// deleted while newer ones live on. Globals are not on the stack and return at once. The record's
// own links are left as they were, as RemoveRecord releases it next.
void ValueStore::UnlinkLocal(ValueId id) {
  Record& r = record(id);
  if (!r.local) return;
  if (r.newer_local != kNoValue) {
    record(r.newer_local).next_local = r.next_local;
  } else {
    tables_->local_top = r.next_local;
  }
  if (r.next_local != kNoValue) record(r.next_local).newer_local = r.newer_local;
  r.local = false;
}

// Repairs the neighbours and the family's two ends but not the member's own links. The caller must
// then release the record or, like AdoptMembers, set them anew.
void ValueStore::UnlinkMember(ValueId id) {
  Record& r = record(id);
  Record& f = record(r.family);
  if (r.previous_member != kNoValue) {
    record(r.previous_member).next_member = r.next_member;
  } else {
    f.first_member = r.next_member;
  }
  if (r.next_member != kNoValue) {
    record(r.next_member).previous_member = r.previous_member;
  } else {
    f.last_member = r.previous_member;
  }
}

// Unlinks by kind and then releases, in that order, because releasing wipes the links that
// unlinking follows. Members of the record are not looked at, so DeleteSymbol removes those first.
void ValueStore::RemoveRecord(ValueId id) {
  Record& r = record(id);
  if (r.kind == SymbolKind::Named) {
    UnlinkFromBucket(id);
    UnlinkLocal(id);
  } else if (r.kind == SymbolKind::Member) {
    UnlinkMember(id);
  }
  ReleaseSlot(id, true);
}

// Removing the first member moves the family's head to the next one, so the loop ends with an
// empty list. Members have no members of their own, and one level is enough.
void ValueStore::DeleteMembers(ValueId family) {
  while (record(family).first_member != kNoValue) RemoveRecord(record(family).first_member);
}

ValueId ValueStore::FindLinked(std::string_view name, int hash) const {
  // Sees only names linked into a bucket; lazy slots have to be flushed or searched with FindLazy.
  // A negative hash means that the caller has none, and it is worked out from the cut name.
  const std::string_view cut = CutName(name);
  // A plain name is stored as it is spelled: compared without making its key first.
  ValueId group = tables_->buckets[static_cast<std::size_t>((hash < 0 ? NameHash(cut) : hash) & 0xFF)];
  while (group != kNoValue && !NamesEqual(record(group).Name(), cut)) group = record(record(group).group_last).next;
  return group;
}

// Finds or creates a name, and the mode decides which record of a same-name group is wanted. In an
// encrypted source both search and creation use the private spelling, so a private and a plain
// name of the same letters are separate entries.
ValueId ValueStore::LookupName(std::string_view name, int hash, Lookup mode, int level) {
  // Lazy slots are not in the buckets, so without this a lazy local would be missed and a second
  // record made for its name.
  Flush();
  if (mode == Lookup::FindOnly && !encrypted_) return FindLinked(name, hash);
  const std::string_view cut = CutName(name);
  const NameKey key = MakeKey(cut, encrypted_);
  // The hash is that of the plain spelling even for a private name. ExportName depends on this
  // when it passes one hash for both spellings.
  const int bucket = (hash < 0 ? NameHash(cut) : hash) & 0xFF;

  // Only the first record of each same-name group is compared.
  ValueId group = tables_->buckets[static_cast<std::size_t>(bucket)];
  while (group != kNoValue && !NamesEqual(record(group).Name(), key.view())) {
    group = record(record(group).group_last).next;
  }

  // A declaration outside any level is a global one.
  if (mode == Lookup::Declare && level < 0) mode = Lookup::Global;
  switch (mode) {
    case Lookup::FindOnly:
      return group;
    case Lookup::FindOrCreateGlobal: {
      // Any record of the name will do, so the innermost local wins over a global. A global is
      // created only when the name is quite unknown.
      if (group != kNoValue) return group;
      const ValueId id = CreateName(key.view(), bucket, -1, encrypted_);
      if (id != kNoValue) InsertBefore(id, kNoValue);
      return id;
    }
    case Lookup::Global: {
      // A global can only be the last of its group. If the last record is a local, as with levels
      // 2 and 0, there is no global yet, and a new one is added behind them.
      if (group != kNoValue && record(record(group).group_last).level < 0) return record(group).group_last;
      const ValueId id = CreateName(key.view(), bucket, -1, encrypted_);
      if (id == kNoValue) return kNoValue;
      if (group != kNoValue) {
        InsertAfterGroup(id, group);
      } else {
        InsertBefore(id, kNoValue);
      }
      return id;
    }
    case Lookup::Declare: {
      // The group's first record has the deepest level. With a record at level 2, declaring at 2
      // is refused, while declaring at 3 puts a new record in front that hides it.
      if (group != kNoValue && record(group).level >= level) {
        diagnostics_.Raise(msg::AlreadyDeclaredAtLevel, cut);
        return kNoValue;
      }
      const ValueId id = CreateName(key.view(), bucket, level, encrypted_);
      if (id == kNoValue) return kNoValue;
      // The new first record takes over the end of the group it joins, and the records behind it
      // need no change.
      if (group != kNoValue) record(id).group_last = record(group).group_last;
      InsertBefore(id, group);
      return id;
    }
  }
  return kNoValue;
}

// The first record of the group of records that bear the name (innermost first); kNoValue when none does.
[[gnu::always_inline]] inline ValueId ValueStore::GroupOf(std::size_t bucket, std::string_view name) const {
  ValueId group = tables_->buckets[bucket];
  while (group != kNoValue && !NamesEqual(record(group).Name(), name)) group = record(record(group).group_last).next;
  return group;
}

// A named record linked as a new local: first of its name's group, on top of the local declaration stack.
[[gnu::always_inline]] inline void ValueStore::LinkLocal(ValueId id, ValueId group) {
  Tables& t = *tables_;
  Record& r = record(id);
  r.group_last = group != kNoValue ? record(group).group_last : id;
  r.local = true;
  r.next_local = t.local_top;
  if (t.local_top != kNoValue) record(t.local_top).newer_local = id;
  t.local_top = id;
  InsertBefore(id, group);
}

// A free slot made a named record of the level, not linked into any list yet; kNoValue when no slot is free.
[[gnu::always_inline]] inline ValueId ValueStore::TakeNamedSlot(const StoredName& name, int level) {
  // Kind, level and name are set, but local stays false and no list holds the record. LinkLocal
  // completes it, at once for DeclareLocal or at the flush for a lazy slot.
  const ValueId id = TakeSlot();
  if (id == kNoValue) return kNoValue;
  Record& r = record(id);
  r.kind = SymbolKind::Named;
  r.level = static_cast<std::int16_t>(level);
  r.bucket = name.bucket;
  // The whole fixed-size name at once: its characters past the length are never read.
  std::copy_n(name.chars.begin(), kNameSignificant, r.name.begin());
  r.name_length = name.length;
  desc(id).flags = flag::kNamed;
  return id;
}

// kNoValue has two meanings here: with conflict set the name already exists at this level and
// nothing was reported; without it there was no free slot and TakeSlot raised the error.
ValueId ValueStore::DeclareLocal(const StoredName& name, int level, bool* conflict) {
  assert(!encrypted_ && level >= 0);
  Flush();
  const ValueId group = GroupOf(name.bucket, name.view());
  if (group != kNoValue && record(group).level >= level) {
    *conflict = true;
    return kNoValue;
  }
  const ValueId id = TakeNamedSlot(name, level);
  if (id == kNoValue) return kNoValue;
  LinkLocal(id, group);
  return id;
}

// ---- Lazy frame slots ----

void ValueStore::OpenLazyFrame(std::uint64_t layout, int level) {
  // A frame starts with the set of buckets used by the frames below it, and DeclareLazy adds its
  // own. The top frame's set thus covers all lazy names, and a bucket outside it cannot hold one.
  const BucketSet below = lazy_frames_.empty() ? 0 : lazy_frames_.back().all;
  // The frame keeps the index of its first slot in lazy_. Its slots run from there to the next
  // frame's first, or to the end of the list.
  lazy_frames_.push_back(LazyFrame{++lazy_keys_, layout, below, below, static_cast<std::uint32_t>(lazy_.size()), level});
}

// Takes the slot and notes it in lazy_ without touching bucket or local stack, which makes
// declaring and dropping a frame's locals cheap. Here the name is compared with linked records
// only; MayDeclareLazy also compares it with the frame's own lazy slots.
ValueId ValueStore::DeclareLazy(const StoredName& name, int level, bool* conflict) {
  assert(!encrypted_ && level >= 0 && !lazy_frames_.empty() && lazy_frames_.back().level == level);
  // The conflict DeclareLocal would find: the innermost linked record of the name is of this level or deeper
  // (every lazy slot of another frame is of a shallower level).
  const ValueId group = GroupOf(name.bucket, name.view());
  if (group != kNoValue && record(group).level >= level) {
    *conflict = true;
    return kNoValue;
  }
  if (tables_->free_list == kNoValue) return kNoValue;  // DeclareLocal reports it
  const ValueId id = TakeNamedSlot(name, level);
  lazy_.push_back(id);
  AddBucket(lazy_frames_.back().all, name.bucket);
  return id;
}

// The test without side effects: it raises nothing, takes nothing and flushes nothing. It wants an
// open top frame of this very level, a plain source, a free slot, and no record of the name at
// this level or deeper, whether lazy or linked.
bool ValueStore::MayDeclareLazy(const StoredName& name, int level) const {
  if (lazy_frames_.empty() || lazy_frames_.back().level != level || encrypted_ || tables_->free_list == kNoValue)
    return false;
  const std::string_view stored = name.view();
  for (std::size_t i = lazy_frames_.back().first; i < lazy_.size(); ++i) {
    const Record& r = record(lazy_[i]);
    if (r.bucket == name.bucket && NamesEqual(r.Name(), stored)) return false;
  }
  ValueId group = tables_->buckets[name.bucket];
  while (group != kNoValue && !NamesEqual(record(group).Name(), stored)) group = record(record(group).group_last).next;
  return group == kNoValue || record(group).level < level;
}

// Searches newest first, so the innermost lazy local wins. At least one frame must be open. The
// frame index is the place within the top frame, or -1 for a slot of a lower one: with five slots
// and the top frame starting at 3, slot 4 gives 1 and slot 2 gives -1. It is left untouched when
// nothing is found.
ValueId ValueStore::FindLazy(std::string_view name, int hash, int* frame_index) const {
  const std::string_view cut = CutName(name);
  const auto bucket = static_cast<std::uint8_t>((hash < 0 ? NameHash(cut) : hash) & 0xFF);
  const std::size_t top = lazy_frames_.back().first;
  for (std::size_t i = lazy_.size(); i > 0; --i) {
    const Record& r = record(lazy_[i - 1]);
    if (r.bucket == bucket && NamesEqual(r.Name(), cut)) {
      *frame_index = i - 1 >= top ? static_cast<int>(i - 1 - top) : -1;
      return lazy_[i - 1];
    }
  }
  return kNoValue;
}

// Each lazy slot linked as DeclareLocal links a new local: first of its name's group, on top of the local
// declaration stack.
void ValueStore::FlushLazy() {
  // Runs oldest first, so that the deepest local ends up first in its group and on top of the
  // stack, just as if each had been linked when it was declared.
  for (const ValueId id : lazy_) {
    const Record& r = record(id);
    LinkLocal(id, GroupOf(r.bucket, r.Name()));
  }
  lazy_.clear();
  // The frames go too, so a new frame has to be opened before the next lazy declaration.
  lazy_frames_.clear();
}

// The lazy slots of frames of `level` or deeper go newest first, as PurgeLevel would delete them once linked.
// A slot that became more than a plain value (a family, an alias, a linked name) goes the long way: everything
// is flushed and purged.
void ValueStore::FreeLazy(int level) {
  // Frames are stacked by rising level, so the ones to drop are at the end. With levels 1, 2 and 3
  // whose first slots are 0, 2 and 5, freeing level 2 keeps the first frame and releases the slots
  // from 2 on.
  std::size_t frames = lazy_frames_.size();
  while (frames > 0 && lazy_frames_[frames - 1].level >= level) --frames;
  if (frames == lazy_frames_.size()) return;
  const std::size_t first = lazy_frames_[frames].first;
  // All slots are checked before the first is released, because the long way needs the whole list
  // intact. After the flush PurgeLevel finds these locals on the local stack and deletes them
  // there.
  for (std::size_t i = first; i < lazy_.size(); ++i) {
    const ValueId id = lazy_[i];
    const ValueDesc& d = desc(id);
    if (record(id).first_member != kNoValue || d.linked() || d.type == ValueType::Alias) return FlushLazy();
  }
  for (std::size_t i = lazy_.size(); i > first; --i) ReleaseSlot(lazy_[i - 1], true);
  lazy_.resize(first);
  lazy_frames_.resize(frames);
}

// Finds a member by walking the family's list, and appends a new one when create is set. An
// unknown member without create gives kNoValue with no error, unlike an invalid family. Flush is
// not called, so a lazy slot can gain members here; FreeLazy checks for that.
ValueId ValueStore::FindMember(ValueId family, std::string_view member, bool create) {
  if (!Valid(family)) return kNoValue;
  // An exported private name leads to its plain name, which owns the members.
  family = Resolve(family);
  const Record& f = record(family);
  if (f.kind != SymbolKind::Named) {
    diagnostics_.Raise(msg::InvalidVariable);
    return kNoValue;
  }
  // A name holds either data or members. An undefined name may become a family simply by getting
  // its first member.
  if (HoldsData(family)) {
    diagnostics_.Raise(msg::ExpectingFamilyName, DescribeValue(family));
    return kNoValue;
  }
  // The members of a Linked family are shared with plain programs, so they are always plainly spelled.
  const bool linked = desc(family).linked();
  const bool is_private = encrypted_ && !linked;
  const std::string_view cut = CutName(member);
  const NameKey key = MakeKey(cut, is_private);
  for (ValueId m = f.first_member; m != kNoValue; m = record(m).next_member) {
    if (NamesEqual(record(m).Name(), key.view())) return m;
  }
  if (!create) return kNoValue;

  const ValueId id = TakeSlot();
  if (id == kNoValue) return kNoValue;
  Record& r = record(id);
  Record& fr = record(family);
  r.kind = SymbolKind::Member;
  r.level = fr.level;
  r.bucket = static_cast<std::uint8_t>(NameHash(cut) & 0xFF);
  r.SetName(key.view());
  r.family = family;
  r.previous_member = fr.last_member;
  if (fr.last_member != kNoValue) {
    record(fr.last_member).next_member = id;
  } else {
    fr.first_member = id;
  }
  // Appending keeps the list in creation order, the order in which Members returns it.
  fr.last_member = id;
  desc(id).flags =
      static_cast<std::uint8_t>(flag::kNamed | (linked ? flag::kLinked : 0) | (is_private ? flag::kPrivate : 0));
  return id;
}

// Follows aliases and references to the value they stand for. A link counts only while the target
// is in use and its serial matches. Otherwise the entry that holds the dead link is made undefined
// and returned, so callers get a usable id and later calls do not walk the dead link again.
ValueId ValueStore::Resolve(ValueId id) {
  if (!Valid(id)) return id;
  ValueId current = id;
  // A chain longer than the table can only be a cycle; it is broken where the walk stops.
  for (int hops = 0; hops <= kSlotCount; ++hops) {
    ValueDesc& d = desc(current);
    if (d.type != ValueType::Alias && d.type != ValueType::Reference) return current;
    const LinkInfo link = d.payload.link;
    if (!Valid(link.target) || record(link.target).kind == SymbolKind::Free ||
        record(link.target).serial != link.serial) {
      break;
    }
    current = link.target;
  }
  ValueDesc& d = desc(current);
  d.type = ValueType::Undefined;
  // Only the value is dropped; a named entry keeps its name, privacy and linked mark.
  d.flags = static_cast<std::uint8_t>(d.flags & ~kValueFlags);
  d.payload.link = LinkInfo{};
  return current;
}

// Ends a level: deletes its locals and any deeper ones, newest first. The stack is ordered by
// level, so the first shallower local ends the loop. Level 0 removes every local.
void ValueStore::PurgeLevel(int level) {
  // Lazy slots go first. If one needs the long way, all of them are flushed onto the local stack
  // and the loop below picks them up.
  if (!lazy_frames_.empty()) FreeLazy(level);
  Tables& t = *tables_;
  while (t.local_top != kNoValue && record(t.local_top).level >= level) {
    const ValueId id = t.local_top;
    Record& r = record(id);
    const ValueDesc& d = desc(id);
    // A plain local (no members, no link, not an alias: a parameter or a LOCAL mostly) goes in one step, as
    // DeleteSymbol would remove it; anything else the long way.
    if (r.kind != SymbolKind::Named || r.first_member != kNoValue || d.linked() || d.type == ValueType::Alias) {
      // This also takes the record off the local stack, and so moves the loop on to the next one.
      DeleteSymbol(id, false);
      continue;
    }
    UnlinkFromBucket(id);
    // The record is the top of the stack, so dropping it needs only the new top and that one's
    // newer link. UnlinkLocal would do the same with more tests.
    t.local_top = r.next_local;
    if (r.next_local != kNoValue) record(r.next_local).newer_local = kNoValue;
    r.local = false;
    ReleaseSlot(id, true);
  }
  // One pass after the whole level has gone returns the slots whose operands have been popped
  // meanwhile.
  if (t.deferred_list != kNoValue) ScanDeferred();
}

// Deletes an entry with everything that hangs on it: members, an alias link, an emptied family.
// With keep_local a local loses its value and members but keeps its declaration. Globals, members
// and intermediates are removed in either case.
void ValueStore::DeleteSymbol(ValueId id, bool keep_local) {
  if (!Valid(id)) return;
  // Unlinking expects a record that is in its bucket, and a lazy slot is not there until it is
  // flushed.
  Flush();
  switch (record(id).kind) {
    case SymbolKind::Free:
      return;
    case SymbolKind::Intermediate:
      ReleaseSlot(id, true);
      return;
    case SymbolKind::Member: {
      const ValueId family = record(id).family;
      RemoveRecord(id);
      // A family that exists only through its members goes with the last of them. One that holds
      // data or is linked stays.
      if (record(family).first_member == kNoValue && !HoldsData(family) && !desc(family).linked()) {
        DeleteSymbol(family, keep_local);
      }
      return;
    }
    case SymbolKind::Named:
      break;
  }

  ValueId alias = kNoValue;
  // This hands value and members back to the private name. It has to come before the members are
  // deleted, or the private name would get nothing.
  if (desc(id).linked()) alias = DissolveLink(id);
  if (desc(id).type == ValueType::Alias) {
    // The plain name loses its link with its alias.
    const LinkInfo link = desc(id).payload.link;
    if (Valid(link.target) && record(link.target).kind == SymbolKind::Named &&
        record(link.target).serial == link.serial) {
      // The serial was checked first, so a new name in a reused slot does not lose a linked mark
      // of its own.
      SetLinkedOnFamily(link.target, false);
    }
  }
  DeleteMembers(id);
  if (keep_local && record(id).local) {
    FreeValue(id);
  } else {
    RemoveRecord(id);
  }
  // In an encrypted source the private alias goes with its plain name.
  if (alias != kNoValue && encrypted_) DeleteSymbol(alias, keep_local);
}

void ValueStore::SetLinkedOnFamily(ValueId id, bool linked) {
  // The family and its members carry the mark together, and a member's own flag is what queries
  // read, so both are changed in one go.
  auto apply = [linked](ValueDesc& d) {
    d.flags = static_cast<std::uint8_t>(linked ? d.flags | flag::kLinked : d.flags & ~flag::kLinked);
  };
  apply(desc(id));
  for (ValueId m = record(id).first_member; m != kNoValue; m = record(m).next_member) apply(desc(m));
}

// Moves every member of `from` to the end of `to`'s list, spelled privately or plainly.
void ValueStore::AdoptMembers(ValueId from, ValueId to, bool is_private) {
  while (record(from).first_member != kNoValue) {
    const ValueId m = record(from).first_member;
    // The name is copied out in plain spelling while the private flag still says how to read it.
    // SetName below then overwrites the stored characters.
    const std::string plain = OwnName(m, true);
    UnlinkMember(m);
    Record& r = record(m);
    Record& t = record(to);
    r.family = to;
    r.next_member = kNoValue;
    r.previous_member = t.last_member;
    if (t.last_member != kNoValue) {
      record(t.last_member).next_member = m;
    } else {
      t.first_member = m;
    }
    t.last_member = m;
    r.SetName(MakeKey(plain, is_private).view());
    ValueDesc& d = desc(m);
    // The spelling and the private flag must change together, since OwnName unscrambles by the
    // flag. The linked mark is taken from the new family.
    d.flags = static_cast<std::uint8_t>((d.flags & ~(flag::kPrivate | flag::kLinked)) |
                                        (is_private ? flag::kPrivate : 0) | (desc(to).flags & flag::kLinked));
  }
}

ValueId ValueStore::FindAliasOf(ValueId plain) const {
  // A plain name keeps no pointer to its alias, so this walks the whole table. It runs only when a
  // link is dissolved, not during ordinary lookups.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    const ValueDesc& d = desc(id);
    if (record(id).kind == SymbolKind::Named && d.type == ValueType::Alias && d.payload.link.target == plain &&
        d.payload.link.serial == record(plain).serial) {
      return id;
    }
  }
  return kNoValue;
}

// Before a Linked name goes, its value and members return to the private alias, which stops being an alias.
ValueId ValueStore::DissolveLink(ValueId plain) {
  const ValueId alias = FindAliasOf(plain);
  // Done before the members move, because AdoptMembers gives them the linked mark of their new
  // family and the family's own mark should be gone as well.
  SetLinkedOnFamily(plain, false);
  if (alias == kNoValue) {
    diagnostics_.Raise(msg::InternalErrorFSy2);
    return kNoValue;
  }
  // Turns the alias into an ordinary undefined name. TransferValue then gives it the plain name's
  // value, and AdoptMembers the members in private spelling.
  FreeValue(alias);
  if (desc(plain).defined()) TransferValue(plain, alias);
  DeleteMembers(alias);
  AdoptMembers(plain, alias, true);
  return alias;
}

// Makes a private name visible to plain programs. Value and members move to a plain global of the
// same letters, and the private name becomes an alias of it. A private total holding 5 ends as an
// alias, while the plain total holds 5. Exporting again changes nothing and succeeds.
bool ValueStore::ExportName(std::string_view name, int hash) {
  const bool was_encrypted = encrypted_;
  // LookupName picks the spelling by this switch, so it is set for the private lookup, cleared for
  // the plain one and put back before any return.
  encrypted_ = true;
  const ValueId alias = LookupName(name, hash, Lookup::Global);
  encrypted_ = false;
  const ValueId plain = alias == kNoValue ? kNoValue : LookupName(name, hash, Lookup::Global);
  encrypted_ = was_encrypted;
  if (plain == kNoValue) return false;
  if (desc(alias).type == ValueType::Alias) return true;
  if (HoldsData(alias)) {
    // The plain name's old data is dropped here, and the export fails if it holds something that
    // is not data. If the private name holds no data, the plain name keeps its own value.
    if (!PrepareTarget(plain)) return false;
    TransferValue(alias, plain);
  }
  FreeValue(alias);
  ValueDesc& a = desc(alias);
  a.type = ValueType::Alias;
  a.flags = static_cast<std::uint8_t>(a.flags | flag::kDefined);
  a.payload.link = LinkInfo{plain, record(plain).serial};
  if (record(alias).first_member != kNoValue) {
    // The plain name's old members give way to the private ones. When the private name has no
    // members, those of the plain name stay.
    DeleteMembers(plain);
    AdoptMembers(alias, plain, false);
  }
  // Comes last, so that members which have just moved over are marked too.
  SetLinkedOnFamily(plain, true);
  return true;
}

// Tries base, base_1, base_2 and base_3 and takes the first that is unknown or exists without
// value, link or members. If all four are in use, all four are deleted and base is created anew,
// so older holders of these names lose their values.
ValueId ValueStore::UniqueName(std::string_view base, bool program_running) {
  if (program_running || encrypted_) {
    diagnostics_.Raise(msg::InternalErrorFSy1);
    return kNoValue;
  }
  std::array<std::string, 4> names;
  names[0] = std::string(base);
  for (int i = 1; i < 4; ++i) names[static_cast<std::size_t>(i)] = names[0] + "_" + std::to_string(i);
  for (const std::string& name : names) {
    const ValueId id = LookupName(name, -1, Lookup::FindOnly);
    if (id == kNoValue) return LookupName(name, -1, Lookup::FindOrCreateGlobal);
    const ValueDesc& d = desc(id);
    if (d.type == ValueType::Undefined && !d.defined() && !d.linked() && !HasMembers(id)) return id;
  }
  for (const std::string& name : names) {
    const ValueId id = LookupName(name, -1, Lookup::FindOnly);
    if (id != kNoValue) DeleteSymbol(id, false);
  }
  return LookupName(names[0], -1, Lookup::FindOrCreateGlobal);
}

// Returns a copy of the ids in creation order, so the caller can delete members while going
// through it. An invalid id or one that is not a name gives an empty list.
std::vector<ValueId> ValueStore::Members(ValueId family) const {
  std::vector<ValueId> members;
  if (!Valid(family) || record(family).kind != SymbolKind::Named) return members;
  for (ValueId m = record(family).first_member; m != kNoValue; m = record(m).next_member) members.push_back(m);
  return members;
}

ValueId ValueStore::FamilyOf(ValueId member) const {
  if (!Valid(member) || record(member).kind != SymbolKind::Member) return kNoValue;
  return record(member).family;
}

bool ValueStore::HasMembers(ValueId id) const {
  return Valid(id) && record(id).kind == SymbolKind::Named && record(id).first_member != kNoValue;
}

// ---- Values ----

bool ValueStore::HasFreeSlot() const { return tables_->free_list != kNoValue; }

// The result is undefined and belongs to the caller, who fills it and later gives it up with
// FreeIfIntermediate or through an assignment that moves it.
ValueId ValueStore::NewIntermediate() {
  const ValueId id = TakeSlot();
  if (id != kNoValue) record(id).kind = SymbolKind::Intermediate;
  return id;
}

// Turns the entry into a scalar of the type, keeping its identity flags and its format. The
// payload is not set here, so the caller has to write it right after.
void ValueStore::MakeScalar(ValueId id, ValueType type) {
  ClearStorage(id);
  ValueDesc& d = desc(id);
  d.flags = static_cast<std::uint8_t>((d.flags & kIdentityFlags) | flag::kDefined);
  d.type = type;
  d.start_valid = d.end_valid = 0;
}

// A slot from the free list holds no storage (ReleaseSlot cleared it) and a fresh descriptor: a new number
// only fills the descriptor in.
ValueId ValueStore::NewNumber(bool integer, std::int32_t i, double d) {
  const ValueId id = NewIntermediate();
  if (id == kNoValue) return id;
  assert(storage(id).text.empty() && storage(id).reals.empty() && storage(id).dates.empty() && storage(id).alphas.empty());
  ValueDesc& held = desc(id);
  held.flags = flag::kDefined;
  if (integer) {
    held.type = ValueType::Integer;
    held.payload.integer = i;
  } else {
    held.type = ValueType::Real;
    held.payload.real = d;
  }
  return id;
}

ValueId ValueStore::NewInteger(std::int32_t value) { return NewNumber(true, value, 0.0); }

ValueId ValueStore::NewReal(double value) { return NewNumber(false, 0, value); }

ValueId ValueStore::NewDateTime(DateTime value) {
  const ValueId id = NewIntermediate();
  if (id != kNoValue) SetDateTime(id, value);
  return id;
}

ValueId ValueStore::NewAlpha(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kMaxStringLength)) {
    diagnostics_.RaiseOutOfRange("String size", 0, kMaxStringLength);
    return kNoValue;
  }
  const ValueId id = NewIntermediate();
  if (id == kNoValue) return kNoValue;
  // A failed fill has already raised its error. The new slot still has to be given back, or it
  // would be lost to the program.
  if (!SetText(id, text)) {
    FreeIfIntermediate(id);
    return kNoValue;
  }
  return id;
}

// Despite its name the text is made of blanks, since SetStringLength fills with them; the caller
// can then write over it through MutableText.
ValueId ValueStore::NewEmptyAlpha(int length) {
  if (length < 0 || length > kMaxStringLength) {
    diagnostics_.RaiseOutOfRange("String size", 0, kMaxStringLength);
    return kNoValue;
  }
  const ValueId id = NewIntermediate();
  if (id == kNoValue) return kNoValue;
  if (!SetStringLength(id, length)) {
    FreeIfIntermediate(id);
    return kNoValue;
  }
  return id;
}

// Raises the range error itself and gives false, so callers only return. The parameter is a long,
// so that a count worked out from two bounds can be checked before it is narrowed.
bool ValueStore::CheckElementCount(long count) {
  if (count >= 1 && count <= kMaxElements) return true;
  return diagnostics_.RaiseOutOfRange("Number of elements", 1, kMaxElements);
}

// Makes id an array of count empty elements over start..start+count-1; the caller has checked the limits.
bool ValueStore::MakeArray(ValueId id, ValueType type, int start, int count) {
  FreeValue(id);
  Storage& s = storage(id);
  const auto n = static_cast<std::size_t>(count);
  try {
    switch (type) {
      case ValueType::Real:
        s.reals.assign(n, 0.0);
        break;
      case ValueType::DateTime:
        s.dates.assign(n, DateTime{});
        break;
      default:
        s.alphas.assign(n, std::string());
        // Each element costs its length plus one byte in the block, so count empty elements cost
        // count bytes.
        s.alpha_bytes = count;
        break;
    }
  } catch (const std::bad_alloc&) {
    // The old value was freed above, so after a failure the entry is left undefined with empty
    // storage.
    ClearStorage(id);
    return diagnostics_.Raise(type == ValueType::Alpha ? msg::NotEnoughMemoryAlphaArray : msg::NotEnoughMemoryArray);
  }
  ValueDesc& d = desc(id);
  d.flags = static_cast<std::uint8_t>((d.flags & kIdentityFlags) | flag::kDefined | flag::kArray);
  d.type = type;
  d.start_valid = static_cast<std::int16_t>(start);
  // The upper bound is inclusive: start 5 with 3 elements gives 5..7.
  d.end_valid = static_cast<std::int16_t>(start + count - 1);
  return true;
}

ValueId ValueStore::NewArray(ValueType type, int start, int count) {
  // There are no integer arrays; elements that are numbers are held as doubles.
  if (type == ValueType::Integer) type = ValueType::Real;
  if (!IsDataType(type)) {
    diagnostics_.Raise(msg::UnableOperateOnNonDataValue);
    return kNoValue;
  }
  if (!CheckElementCount(count)) return kNoValue;
  // The bounds are stored in 16 bits, so both ends are tested. The sum is made in 64 bits, so a
  // large start cannot wrap round and pass.
  if (!FitsInt16(start) || !FitsInt16(static_cast<std::int64_t>(start) + count - 1)) {
    diagnostics_.Raise(msg::NumberOutOfInt16Range);
    return kNoValue;
  }
  const ValueId id = NewIntermediate();
  if (id == kNoValue) return kNoValue;
  if (!MakeArray(id, type, start, count)) {
    FreeIfIntermediate(id);
    return kNoValue;
  }
  return id;
}

// Takes the value away and leaves the entry: name, level, identity flags and format reference
// stay. To remove the entry itself use DeleteSymbol or FreeIfIntermediate.
void ValueStore::FreeValue(ValueId id) {
  if (!Valid(id)) return;
  if (MayHoldStorage(id)) ClearStorage(id);
  ValueDesc& d = desc(id);
  d.flags = static_cast<std::uint8_t>(d.flags & ~kValueFlags);
  d.type = ValueType::Undefined;
  d.start_valid = d.end_valid = 0;
  d.payload.link = LinkInfo{};
}

// Leaves named and free entries alone, so a consumer can call it on any operand without asking
// what it is. The slot goes to the free list at once, without a look at the operand stack, so the
// caller must be done with the id.
void ValueStore::FreeIfIntermediate(ValueId id) {
  if (!Valid(id) || desc(id).named() || record(id).kind == SymbolKind::Free) return;
  ReleaseSlot(id, false);
}

// Gives `to` the value part of from's descriptor (its value flags, type, valid range and payload) and its format;
// `to` keeps its identity flags. The storage is the caller's to move.
[[gnu::always_inline]] inline void ValueStore::CopyValueFields(ValueId from, ValueId to) {
  const ValueDesc& f = desc(from);
  ValueDesc& t = desc(to);
  t.flags = static_cast<std::uint8_t>((t.flags & kIdentityFlags) | (f.flags & kValueFlags));
  t.type = f.type;
  t.start_valid = f.start_valid;
  t.end_valid = f.end_valid;
  t.payload = f.payload;
  record(to).format_ref = record(from).format_ref;
}

// Moves from's value, storage and format to `to` (whose value is freed); from is left undefined.
void ValueStore::TransferValue(ValueId from, ValueId to) {
  // The target is cleared while its old descriptor still says what it was. After the swap the
  // source holds only the target's emptied buffers.
  ClearStorage(to);
  storage(from).Swap(storage(to));
  CopyValueFields(from, to);
  record(from).format_ref = 0;
  FreeValue(from);
}

// The short way for an assignment from an intermediate to an entry that has no value yet. All
// other cases go to MoveOrCopyValue, including an invalid id and a source that is its own target.
ValueId ValueStore::MoveIntoNew(ValueId source, ValueId target) {
  if (!Valid(source) || !Valid(target) || record(source).kind != SymbolKind::Intermediate || source == target ||
      desc(target).defined())
    return MoveOrCopyValue(source, target);
  ValueDesc& s = desc(source);
  // A number lives in its descriptor, so only texts and arrays touch the storage.
  if (s.is_array() || s.type == ValueType::Alpha) {
    ClearStorage(target);
    storage(source).Swap(storage(target));
  }
  CopyValueFields(source, target);
  // The value has moved on, and the source is merely marked undefined. Its slot stays taken until
  // the caller frees it.
  s.flags = static_cast<std::uint8_t>(s.flags & ~flag::kDefined);
  return target;
}

// Gives target the source's value, or makes a new intermediate when target is kNoValue. An
// intermediate's storage is moved, as nobody needs it afterwards, while a named value is copied
// and stays as it was. Assigning a sum thus moves it, and assigning one variable to another
// duplicates its text or array.
ValueId ValueStore::MoveOrCopyValue(ValueId source, ValueId target) {
  if (!Valid(source)) {
    diagnostics_.Raise(msg::UnableOperateOnNonDataValue);
    return kNoValue;
  }
  const bool fresh = target == kNoValue;
  if (fresh) {
    target = NewIntermediate();
    if (target == kNoValue) return kNoValue;
  }
  if (target == source) return target;
  // The old value goes before the new one is fetched, so a copy that runs out of memory leaves the
  // target undefined and not with its former value.
  FreeValue(target);
  const ValueDesc& s = desc(source);
  if (record(source).kind == SymbolKind::Intermediate) {
    // Only texts and arrays keep anything in storage; a number moves with its descriptor alone.
    if (s.is_array() || s.type == ValueType::Alpha) storage(source).Swap(storage(target));
  } else if (s.defined() && IsDataType(s.type)) {
    const Storage& from = storage(source);
    Storage& to = storage(target);
    try {
      if (!s.is_array()) {
        if (s.type == ValueType::Alpha) to.text.assign(from.text);
      } else if (s.type == ValueType::Real) {
        to.reals.assign(from.reals.begin(), from.reals.end());
      } else if (s.type == ValueType::DateTime) {
        to.dates.assign(from.dates.begin(), from.dates.end());
      } else {
        to.alphas.assign(from.alphas.begin(), from.alphas.end());
        to.alpha_bytes = from.alpha_bytes;
      }
    } catch (const std::bad_alloc&) {
      ClearStorage(target);
      MessageCode code = !s.is_array()                ? msg::NotEnoughMemoryString
                         : s.type == ValueType::Alpha ? msg::NotEnoughMemoryAlphaArray
                                                      : msg::NotEnoughMemoryArray;
      diagnostics_.Raise(code);
      // Only a slot made here is given back; a target passed in belongs to the caller.
      if (fresh) FreeIfIntermediate(target);
      return kNoValue;
    }
  }
  ValueDesc& t = desc(target);
  t.flags = static_cast<std::uint8_t>((t.flags & kIdentityFlags) | (s.flags & kValueFlags));
  t.type = s.type;
  t.start_valid = s.start_valid;
  t.end_valid = s.end_valid;
  t.payload = s.payload;
  record(target).format_ref = record(source).format_ref;
  if (record(source).kind == SymbolKind::Intermediate) {
    desc(source).flags = static_cast<std::uint8_t>(desc(source).flags & ~flag::kDefined);
  }
  return target;
}

// Asks whether an entry may be assigned to, and on success leaves it without a value. Anything
// still needed from the old value must be read before the call. Undefined entries pass at once;
// defined intermediates and values that are not data are refused with an error and stay unchanged.
bool ValueStore::PrepareTarget(ValueId id) {
  if (!Valid(id)) return diagnostics_.Raise(msg::UnableChangeNonData, DescribeValue(id));
  const ValueDesc& d = desc(id);
  if (!d.defined()) return true;
  if (!d.named()) return diagnostics_.Raise(msg::UnableChangeScratch, DescribeValue(id));
  if (!IsDataType(d.type)) return diagnostics_.Raise(msg::UnableChangeNonData, DescribeValue(id));
  FreeValue(id);
  return true;
}

void ValueStore::SetInteger(ValueId id, std::int32_t value) {
  MakeScalar(id, ValueType::Integer);
  desc(id).payload.integer = value;
}

void ValueStore::SetReal(ValueId id, double value) {
  MakeScalar(id, ValueType::Real);
  desc(id).payload.real = value;
}

void ValueStore::SetNumberAfresh(ValueId id, bool integer, std::int32_t i, double d) {
  if (integer) {
    SetInteger(id, i);
  } else {
    SetReal(id, d);
  }
}

void ValueStore::SetDateTime(ValueId id, DateTime value) {
  MakeScalar(id, ValueType::DateTime);
  desc(id).payload.date = value;
}

bool ValueStore::SetText(ValueId id, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kMaxStringLength)) {
    return diagnostics_.RaiseOutOfRange("String size", 0, kMaxStringLength);
  }
  ValueDesc& d = desc(id);
  Storage& s = storage(id);
  try {
    // A text is overwritten in its own buffer. For any other old value the copy is made before the
    // storage is cleared, so running out of memory there leaves the old value whole.
    if (d.type == ValueType::Alpha && !d.is_array()) {
      s.text.assign(text);  // the text may be a part of this very value
    } else {
      std::string copy(text);  // the text may be an element of this value's array
      ClearStorage(id);
      s.text = std::move(copy);
    }
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(msg::NotEnoughMemoryString);
  }
  d.flags = static_cast<std::uint8_t>((d.flags & kIdentityFlags) | flag::kDefined);
  d.type = ValueType::Alpha;
  d.start_valid = d.end_valid = 0;
  return true;
}

// The variant that raises nothing: false means out of memory, and the caller reports it. The
// length limit is not tested here either, so the caller has to keep within kMaxStringLength.
// Appending requires an entry that already holds a text.
bool ValueStore::PutTextQuietly(ValueId id, std::string_view text, bool append) {
  ValueDesc& d = desc(id);
  Storage& s = storage(id);
  const bool alpha_scalar = d.type == ValueType::Alpha && !d.is_array() && d.defined();
  assert(alpha_scalar || !append);
  try {
    if (append) {
      s.text.append(text.data(), text.size());
    } else if (alpha_scalar) {
      s.text.assign(text.data(), text.size());
    } else {
      std::string copy(text);
      ClearStorage(id);
      s.text = std::move(copy);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  d.flags = static_cast<std::uint8_t>((d.flags & kIdentityFlags) | flag::kDefined);
  d.type = ValueType::Alpha;
  d.start_valid = d.end_valid = 0;
  return true;
}

bool ValueStore::SetStringLength(ValueId id, int length) {
  if (length < 0 || length > kMaxStringLength) {
    return diagnostics_.RaiseOutOfRange("String size", 0, kMaxStringLength);
  }
  ValueDesc& d = desc(id);
  Storage& s = storage(id);
  const bool alpha_scalar = d.type == ValueType::Alpha && !d.is_array();
  try {
    // A text keeps its content and is cut or filled with blanks: "abc" set to 5 becomes "abc" and
    // two blanks, set to 2 it becomes "ab". Any other value is cleared first and gives blanks
    // only.
    if (!alpha_scalar) ClearStorage(id);
    s.text.resize(static_cast<std::size_t>(length), ' ');
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(msg::NotEnoughMemoryString);
  }
  d.flags = static_cast<std::uint8_t>((d.flags & kIdentityFlags) | flag::kDefined);
  d.type = ValueType::Alpha;
  d.start_valid = d.end_valid = 0;
  return true;
}

// The view points into the slot's storage and lasts only until that text is changed or freed.
// Anything but a scalar text reads as empty, with no error.
std::string_view ValueStore::Text(ValueId id) const {
  if (!Valid(id)) return {};
  const ValueDesc& d = desc(id);
  if (d.type != ValueType::Alpha || d.is_array()) return {};
  return storage(id).text;
}

// For writing over characters in place. The entry must hold a scalar text, and its length is fixed
// beforehand with SetStringLength, as writing here cannot change it.
char* ValueStore::MutableText(ValueId id) { return storage(id).text.data(); }

void ValueStore::ConvertToDouble(ValueId id) {
  ValueDesc& d = desc(id);
  if (d.type != ValueType::Integer) return;
  // The integer is read out before the real is written, so the step holds even when the two share
  // memory.
  const std::int32_t value = d.payload.integer;
  d.payload.real = static_cast<double>(value);
  d.type = ValueType::Real;
}

// Gives 0 for arrays, texts, dates and invalid ids without an error, so a caller to whom that
// matters checks the type first.
double ValueStore::NumberOf(ValueId id) const {
  if (!Valid(id)) return 0.0;
  const ValueDesc& d = desc(id);
  if (d.is_array()) return 0.0;
  if (d.type == ValueType::Real) return d.payload.real;
  if (d.type == ValueType::Integer) return static_cast<double>(d.payload.integer);
  return 0.0;
}

// ---- Arrays ----

int ValueStore::AlphaHeaderSize(int count) {
  constexpr int kLastGrowableCount = kMaxElements - 32;  // 8157
  // The table grows in steps of 32 entries of two bytes, and the division is meant to drop the
  // remainder. A count of 10 gives 64 bytes, 31 gives 128 and 100 gives 256. From 8157 on the size
  // is fixed at 16382.
  if (count < kLastGrowableCount) return ((count + 1) / 32 * 32) * 2 + 64;
  return (kMaxElements + 2) * 2;
}

bool ValueStore::AlphaTextsFit(int count, long text_bytes) {
  // The text bytes include one byte per element. For 100 elements the header takes 256 bytes and
  // the fixed part 18, which leaves the block size less 274 for texts.
  return text_bytes <= static_cast<long>(kAlphaBlockSize) - AlphaHeaderSize(count) - 18;
}

// Replaces the value of an existing entry with zeros numbered from 1. The count is checked first,
// so a bad one leaves the old value alone.
bool ValueStore::NewRealArray(ValueId id, int count) {
  if (!CheckElementCount(count)) return false;
  return MakeArray(id, ValueType::Real, 1, count);
}

// Changes the number of elements at the upper end; the lower bound and the remaining elements
// stay. New elements are empty. The limits are tested before the elements change, so a refused
// size leaves the array as it was.
bool ValueStore::ResizeArray(ValueId id, int count) {
  const ValueDesc& d = desc(id);
  if (!d.defined() || !d.is_array()) return ExpectType(id, expect::kArray);
  if (!CheckElementCount(count)) return false;
  if (!FitsInt16(static_cast<std::int64_t>(d.start_valid) + count - 1)) {
    return diagnostics_.Raise(msg::NumberOutOfInt16Range);
  }
  Storage& s = storage(id);
  const auto n = static_cast<std::size_t>(count);
  try {
    switch (d.type) {
      case ValueType::Real:
        s.reals.resize(n, 0.0);
        break;
      case ValueType::DateTime:
        s.dates.resize(n, DateTime{});
        break;
      default: {
        long bytes = s.alpha_bytes;
        // Example: "ab", "c" and an empty element take 3 + 2 + 1 = 6 bytes. Cutting to one element
        // takes off 1 and 2 and leaves 3, while growing to five adds one byte for each new element
        // and gives 8.
        for (std::size_t k = n; k < s.alphas.size(); ++k) bytes -= static_cast<long>(s.alphas[k].size()) + 1;
        if (n > s.alphas.size()) bytes += static_cast<long>(n - s.alphas.size());
        if (!AlphaTextsFit(count, bytes)) return diagnostics_.Raise(msg::AlphaArrayTooLarge);
        s.alphas.resize(n);
        s.alpha_bytes = bytes;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(d.type == ValueType::Alpha ? msg::NotEnoughMemoryAlphaArray : msg::NotEnoughMemoryArray);
  }
  desc(id).end_valid = static_cast<std::int16_t>(d.start_valid + count - 1);
  return true;
}

// Extends the valid range to the smallest range holding both the old range and index; new elements are empty.
bool ValueStore::GrowToInclude(ValueId id, int index) {
  if (!FitsInt16(index)) return diagnostics_.Raise(msg::NumberOutOfInt16Range);
  ValueDesc& d = desc(id);
  // Example: with a range of 1..5, index 8 gives 1..8 with three new elements behind. Index -1
  // gives -1..5 with two in front, and the old elements move up two places in storage while
  // keeping their index.
  const int lo = std::min<int>(d.start_valid, index);
  const int hi = std::max<int>(d.end_valid, index);
  // Most important for repeated calls: an index inside the range returns before any storage is
  // touched.
  if (lo == d.start_valid && hi == d.end_valid) return true;
  if (!CheckElementCount(hi - lo + 1)) return false;
  const auto front = static_cast<std::size_t>(d.start_valid - lo);
  const auto back = static_cast<std::size_t>(hi - d.end_valid);
  Storage& s = storage(id);
  try {
    switch (d.type) {
      case ValueType::Real:
        s.reals.insert(s.reals.begin(), front, 0.0);
        s.reals.insert(s.reals.end(), back, 0.0);
        break;
      case ValueType::DateTime:
        s.dates.insert(s.dates.begin(), front, DateTime{});
        s.dates.insert(s.dates.end(), back, DateTime{});
        break;
      default: {
        const long bytes = s.alpha_bytes + static_cast<long>(front + back);
        if (!AlphaTextsFit(hi - lo + 1, bytes)) return diagnostics_.Raise(msg::AlphaArrayTooLarge);
        s.alphas.insert(s.alphas.begin(), front, std::string());
        s.alphas.insert(s.alphas.end(), back, std::string());
        s.alpha_bytes = bytes;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(d.type == ValueType::Alpha ? msg::NotEnoughMemoryAlphaArray : msg::NotEnoughMemoryArray);
  }
  d.start_valid = static_cast<std::int16_t>(lo);
  d.end_valid = static_cast<std::int16_t>(hi);
  return true;
}

bool ValueStore::SetNumericElement(ValueId id, int index, double value) {
  if (!IsArrayOf(id, ValueType::Real)) return ExpectType(id, expect::kReal | expect::kArray);
  if (!GrowToInclude(id, index)) return false;
  // The lower bound is read after growing, because an index below the old range has just changed
  // it.
  storage(id).reals[static_cast<std::size_t>(index - desc(id).start_valid)] = value;
  return true;
}

bool ValueStore::SetDateElement(ValueId id, int index, DateTime value) {
  if (!IsArrayOf(id, ValueType::DateTime)) return ExpectType(id, expect::kDateTime | expect::kArray);
  if (!GrowToInclude(id, index)) return false;
  storage(id).dates[static_cast<std::size_t>(index - desc(id).start_valid)] = value;
  return true;
}

// Position 0 of the span is the element at start_valid, not at index 0 or 1. Growing or resizing
// the array makes the span unusable. An entry that is not an array of reals gives an empty span.
std::span<double> ValueStore::RealElements(ValueId id) {
  if (!Valid(id) || desc(id).type != ValueType::Real || !desc(id).is_array()) return {};
  return storage(id).reals;
}

std::span<const double> ValueStore::RealElements(ValueId id) const {
  if (!Valid(id) || desc(id).type != ValueType::Real || !desc(id).is_array()) return {};
  return storage(id).reals;
}

std::span<DateTime> ValueStore::DateElements(ValueId id) {
  if (!Valid(id) || desc(id).type != ValueType::DateTime || !desc(id).is_array()) return {};
  return storage(id).dates;
}

std::span<const DateTime> ValueStore::DateElements(ValueId id) const {
  if (!Valid(id) || desc(id).type != ValueType::DateTime || !desc(id).is_array()) return {};
  return storage(id).dates;
}

// An index outside the valid range reads as an empty text, with no error. SubArray and
// ComposeAlphaBlock depend on that to fill places the source does not have.
std::string_view ValueStore::GetAlphaElement(ValueId id, int index) const {
  if (!Valid(id)) return {};
  const ValueDesc& d = desc(id);
  if (d.type != ValueType::Alpha || !d.is_array() || index < d.start_valid || index > d.end_valid) return {};
  const std::vector<std::string>& elements = storage(id).alphas;
  const auto k = static_cast<std::size_t>(index - d.start_valid);
  return k < elements.size() ? std::string_view(elements[k]) : std::string_view();
}

bool ValueStore::SetAlphaElement(ValueId id, int index, std::string_view text) {
  if (!IsArrayOf(id, ValueType::Alpha)) return ExpectType(id, expect::kAlpha | expect::kArray);
  if (!FitsInt16(index)) return diagnostics_.Raise(msg::NumberOutOfInt16Range);
  const ValueDesc& d = desc(id);
  Storage& s = storage(id);
  const int lo = std::min<int>(d.start_valid, index);
  const int hi = std::max<int>(d.end_valid, index);
  const bool grows = lo != d.start_valid || hi != d.end_valid;
  if (grows && !CheckElementCount(hi - lo + 1)) return false;
  // An index that makes the array grow lies outside the old range, so there is no old text to
  // subtract.
  const long old_length = grows ? 0 : static_cast<long>(s.alphas[static_cast<std::size_t>(index - lo)].size());
  // Example: elements 1..2 hold "ab" and "c" in 5 bytes. Setting index 4 to "xyz" adds 2 for the
  // new elements and 3 for the text, which makes 10, the sum of 3, 2, 1 and 4.
  const long bytes = s.alpha_bytes + (hi - lo + 1 - d.element_count()) - old_length + static_cast<long>(text.size());
  if (!AlphaTextsFit(hi - lo + 1, bytes)) return diagnostics_.Raise(msg::AlphaArrayTooLarge);
  try {
    if (grows) {
      std::string copy(text);  // the text may be one of this array's elements, which growing moves
      if (!GrowToInclude(id, index)) return false;
      s.alphas[static_cast<std::size_t>(index - lo)] = std::move(copy);
    } else {
      s.alphas[static_cast<std::size_t>(index - lo)].assign(text);
    }
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(msg::NotEnoughMemoryAlphaArray);
  }
  // GrowToInclude has counted the new element as empty, and this total, which includes its text,
  // replaces that figure.
  s.alpha_bytes = bytes;
  return true;
}

// Builds an array of texts from a list of pieces in two passes: the first adds up elements and
// bytes, the second makes the texts. All limits are tested in between, so a result that is too
// large is refused before anything is built.
bool ValueStore::ComposeAlphaBlock(ValueId id, int first, std::span<const AlphaPiece> pieces) {
  long total = 0;
  long bytes = 0;
  for (const AlphaPiece& piece : pieces) {
    // A count below 1 adds nothing. The loop in the second pass does not run for such a piece
    // either, so the two passes agree.
    if (piece.count <= 0) continue;
    total += piece.count;
    switch (piece.kind) {
      case AlphaPiece::Kind::Elements:
        for (int k = 0; k < piece.count; ++k) {
          bytes += static_cast<long>(GetAlphaElement(piece.source, piece.first + k).size()) + 1;
        }
        break;
      case AlphaPiece::Kind::Copies:
        // Three copies of "ab" cost 3 * (2 + 1) = 9 bytes.
        bytes += static_cast<long>(piece.count) * (static_cast<long>(piece.text.size()) + 1);
        break;
      case AlphaPiece::Kind::Empty:
        bytes += piece.count;
        break;
    }
  }
  if (!CheckElementCount(total)) return false;
  if (!FitsInt16(first) || !FitsInt16(static_cast<std::int64_t>(first) + total - 1)) {
    return diagnostics_.Raise(msg::NumberOutOfInt16Range);
  }
  if (!AlphaTextsFit(static_cast<int>(total), bytes)) return diagnostics_.Raise(msg::AlphaArrayTooLarge);

  // Built aside first: a piece may take its elements from id itself.
  std::vector<std::string> elements;
  try {
    elements.reserve(static_cast<std::size_t>(total));
    for (const AlphaPiece& piece : pieces) {
      for (int k = 0; k < piece.count; ++k) {
        switch (piece.kind) {
          case AlphaPiece::Kind::Elements:
            elements.emplace_back(GetAlphaElement(piece.source, piece.first + k));
            break;
          case AlphaPiece::Kind::Copies:
            elements.emplace_back(piece.text);
            break;
          case AlphaPiece::Kind::Empty:
            elements.emplace_back();
            break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return diagnostics_.Raise(msg::NotEnoughMemoryAlphaArray);
  }
  // The old value goes only now, when the texts have been copied out of it. A failure before this
  // point leaves the entry unchanged.
  FreeValue(id);
  Storage& s = storage(id);
  s.alphas = std::move(elements);
  s.alpha_bytes = bytes;
  ValueDesc& d = desc(id);
  d.flags = static_cast<std::uint8_t>((d.flags & kIdentityFlags) | flag::kDefined | flag::kArray);
  d.type = ValueType::Alpha;
  d.start_valid = static_cast<std::int16_t>(first);
  d.end_valid = static_cast<std::int16_t>(first + total - 1);
  return true;
}

// Makes a new intermediate with the elements lo to hi, both included, which keep their index
// numbers. Bounds in the wrong order give a count below 1 and so a range error. Texts go through
// ComposeAlphaBlock, which checks the block size.
ValueId ValueStore::SubArray(ValueId id, int lo, int hi) {
  if (!Valid(id) || !desc(id).defined() || !desc(id).is_array()) {
    ExpectType(id, expect::kArray);
    return kNoValue;
  }
  const ValueDesc& d = desc(id);
  if (d.type == ValueType::Alpha) {
    if (!CheckElementCount(static_cast<long>(hi) - lo + 1)) return kNoValue;
    const ValueId result = NewIntermediate();
    if (result == kNoValue) return kNoValue;
    AlphaPiece piece;
    piece.kind = AlphaPiece::Kind::Elements;
    piece.source = id;
    piece.first = lo;
    piece.count = hi - lo + 1;
    if (!ComposeAlphaBlock(result, lo, std::span<const AlphaPiece>(&piece, 1))) {
      FreeIfIntermediate(result);
      return kNoValue;
    }
    return result;
  }
  const ValueId result = NewArray(d.type, lo, hi - lo + 1);
  if (result == kNoValue) return kNoValue;
  // Elements outside the source's valid range do not exist; they stay empty.
  const int from = std::max<int>(lo, d.start_valid);
  // Example: lo 4 and hi 7 on an array 1..5 copy elements 4 and 5 to places 0 and 1 of the result,
  // and 6 and 7 stay empty.
  const int to = std::min<int>(hi, d.end_valid);
  for (int i = from; i <= to; ++i) {
    const auto k = static_cast<std::size_t>(i - d.start_valid);
    const auto out = static_cast<std::size_t>(i - lo);
    if (d.type == ValueType::Real) {
      storage(result).reals[out] = storage(id).reals[k];
    } else {
      storage(result).dates[out] = storage(id).dates[k];
    }
  }
  return result;
}

// ---- Descriptions and checks ----

std::string ValueStore::TypeText(ValueType type) const {
  switch (type) {
    case ValueType::Alpha:
      return "alpha";
    // Integers are an inner form of numbers, so messages use one word for both.
    case ValueType::Real:
    case ValueType::Integer:
      return "real";
    case ValueType::DateTime:
      return "date-time";
    case ValueType::Pointer:
      return "pointer";
    default:
      return "et(" + std::to_string(static_cast<int>(type)) + ")";
  }
}

// A record's own name; a private one unscrambled when revealed, else "PRIVATE NAME".
std::string ValueStore::OwnName(ValueId id, bool reveal) const {
  const std::string_view stored = record(id).Name();
  // Both the flag and the marker are needed before a name is treated as scrambled; otherwise it is
  // given as stored.
  if (!desc(id).is_private() || stored.empty() || stored[0] != kPrivateNameMarker) return std::string(stored);
  if (!reveal) return "PRIVATE NAME";
  std::string plain;
  for (char c : stored.substr(1)) plain.push_back(UnscrambleChar(c));
  return plain;
}

// One private part hides the whole: a plain member of a private family shows neither name.
// Intermediates have no name and give an empty text.
std::string ValueStore::Spelling(ValueId id, bool reveal) const {
  if (!reveal && desc(id).is_private()) return "PRIVATE NAME";
  const Record& r = record(id);
  if (r.kind == SymbolKind::Member) {
    if (!reveal && desc(r.family).is_private()) return "PRIVATE NAME";
    return OwnName(r.family, reveal) + "." + OwnName(id, reveal);
  }
  if (r.kind == SymbolKind::Named) return OwnName(id, reveal);
  return {};
}

// The wording of an entry in error messages. Intermediates show type and shape, such as "real
// scalar" or "alpha array". Names show their spelling, with the level in brackets for a local, so
// a local of level 2 ends in "(2)". A private name is not revealed here.
std::string ValueStore::DescribeValue(ValueId id) const {
  if (!Valid(id)) return "NULL";
  const ValueDesc& d = desc(id);
  if (d.is_private()) return "PRIVATE NAME";
  const Record& r = record(id);
  switch (r.kind) {
    case SymbolKind::Free:
      return "free??";
    case SymbolKind::Intermediate: {
      if (!d.defined()) return "undefined scratch??";
      std::string text = TypeText(d.type);
      if (IsDataType(d.type)) text += d.is_array() ? " array" : " scalar";
      return text;
    }
    case SymbolKind::Named:
    case SymbolKind::Member: {
      std::string text = Spelling(id, false);
      if (r.level >= 0) text += "(" + std::to_string(r.level) + ")";
      return text;
    }
  }
  return "nada??";
}

std::string ValueStore::DisplayName(ValueId id) const {
  if (!Valid(id)) return "NULL";
  return Spelling(id, false);
}

// Type bits are alternatives, and the shape is a further condition. Real, date-time and array
// together accept an array of either type. With no bits set any defined value matches, and with
// both shape bits any data does. An undefined value never matches.
bool ValueStore::MatchesType(ValueId id, unsigned bits) const {
  if (!Valid(id)) return false;
  const ValueDesc& d = desc(id);
  if (!d.defined()) return false;
  if (bits & (expect::kAlpha | expect::kReal | expect::kDateTime)) {
    const bool type_ok = ((bits & expect::kAlpha) && d.type == ValueType::Alpha) ||
                         ((bits & expect::kReal) && IsRealType(d.type)) ||
                         ((bits & expect::kDateTime) && d.type == ValueType::DateTime);
    if (!type_ok) return false;
  }
  const unsigned shape = bits & (expect::kArray | expect::kScalar);
  if (shape != 0) {
    if (!IsDataType(d.type)) return false;
    if (shape == expect::kArray && !d.is_array()) return false;
    if (shape == expect::kScalar && d.is_array()) return false;
  }
  return true;
}

// Raises an error that says what was wanted and what was found. Alpha, real and scalar give "an
// alpha or real scalar", and array alone gives "an array". When none or all three types are
// allowed the type is not named, and with no single shape either the text is "data value".
bool ValueStore::ExpectType(ValueId id, unsigned bits) {
  if (MatchesType(id, bits)) return true;
  std::string phrase;
  const int type_bits = std::popcount(bits & (expect::kAlpha | expect::kReal | expect::kDateTime));
  if (type_bits == 1 || type_bits == 2) {
    if (bits & expect::kAlpha) phrase = "an alpha";
    if (bits & expect::kReal) phrase += (phrase.empty() ? "a " : " or ") + std::string("real");
    if (bits & expect::kDateTime) phrase += (phrase.empty() ? "a " : " or ") + std::string("date-time");
  }
  const unsigned shape = bits & (expect::kArray | expect::kScalar);
  if (shape == expect::kArray || shape == expect::kScalar) {
    const bool array = shape == expect::kArray;
    if (phrase.empty()) {
      phrase = array ? "an array" : "a scalar";
    } else {
      phrase += array ? " array" : " scalar";
    }
  }
  if (phrase.empty()) phrase = "data value";
  return diagnostics_.Raise(msg::ExpectingFound, phrase, DescribeValue(id));
}

// Answers a question about a name by number: 0 and 1 whether it is defined, 2 to 63 whether it
// matches those type bits, 128 its level, 129 private, 130 linked, 16384 its spelling. Outside a
// plain context the spelling of a private name is revealed.
ValueId ValueStore::NameQuery(ValueId id, int query, bool plain_context) {
  if (!Valid(id)) {
    diagnostics_.Raise(msg::InvalidVariable);
    return kNoValue;
  }
  const ValueDesc& d = desc(id);
  std::int32_t answer = 0;
  if (query == 0 || query == 1) {
    answer = d.defined() ? 1 : 0;
  } else if (query >= 2 && query <= 63) {
    // Bit 0 is no type bit but asks for the clean-up below, so it is masked off: 3 asks the same
    // as 2.
    answer = MatchesType(id, static_cast<unsigned>(query) & ~1u) ? 1 : 0;
  } else if (query == 128) {
    answer = level(id);
  } else if (query == 129) {
    answer = d.is_private() ? 1 : 0;
  } else if (query == 130) {
    answer = d.linked() ? 1 : 0;
  } else if (query == 16384) {
    return NewAlpha(Spelling(id, !plain_context));
  } else {
    diagnostics_.Raise(msg::UnableProcessQuery, query);
    return kNoValue;
  }
  // Asking about an unknown name leaves no trace of it in the table.
  const SymbolKind k = record(id).kind;
  if ((query & 1) && (k == SymbolKind::Named || k == SymbolKind::Member) && d.type == ValueType::Undefined &&
      !d.defined() && !d.linked() && !HasMembers(id)) {
    // The answer is already worked out, so the entry can go. Keeping locals means that a declared
    // but unset local survives the question. The slot freed here may serve at once for the result.
    DeleteSymbol(id, true);
  }
  return NewInteger(answer);
}

// ---- Plain accessors ----

SymbolKind ValueStore::kind(ValueId id) const { return Valid(id) ? record(id).kind : SymbolKind::Free; }
// An invalid id gives -1, the same as a global, so this alone does not tell whether a name exists.
int ValueStore::level(ValueId id) const { return Valid(id) ? record(id).level : -1; }
Serial ValueStore::serial(ValueId id) const { return Valid(id) ? record(id).serial : 0; }
std::uint16_t ValueStore::format_ref(ValueId id) const { return Valid(id) ? record(id).format_ref : 0; }
void ValueStore::set_format_ref(ValueId id, std::uint16_t format) {
  if (Valid(id)) record(id).format_ref = format;
}

// ---- Interpreter reset ----

void ValueStore::ResetInterpreterState() {
  // Brings the table back to globals and members that hold something. Locals go first, lazy ones
  // included, and then the intermediates, so that what is left to examine is named.
  PurgeLevel(0);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    if (record(id).kind == SymbolKind::Intermediate) ReleaseSlot(id, false);
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    const ValueDesc& d = desc(id);
    // Undefined members are dropped before the globals are looked at. DeleteSymbol takes a family
    // without data along with its last member, and a family with a defined member stays.
    if (record(id).kind == SymbolKind::Member && !d.defined() && !d.linked()) DeleteSymbol(id, false);
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    const ValueDesc& d = desc(id);
    // Linked names are kept even when undefined, because a private alias still points to them.
    if (record(id).kind == SymbolKind::Named && record(id).level < 0 && !d.defined() && !d.linked() &&
        !HasMembers(id)) {
      DeleteSymbol(id, false);
    }
  }
}

}  // namespace tessarin
