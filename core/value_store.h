// The value store: the 1600 slots that hold every value the interpreter touches (named variables, family
// members, procedure names, aliases, references and the unnamed intermediate values of expressions), the
// symbol table that maps names to slots, and the texts by which values are described in messages.
//
// Everywhere else a value is handled by its ValueId (the address of its descriptor). Only this file's
// operations create, change or free values and names. Failures raise their message through Diagnostics and
// return false (or kNoValue); a failed operation leaves its target as it was, or undefined when it had
// already been freed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "language_limits.h"

namespace tessarin {

// Descriptor address of a slot: slot number + 1, so that 0 never names a value.
using ValueId = std::uint16_t;

// A remembered answer of a name lookup (see ValueStore::FindNameCached); generation 0 is never current.
struct NameCacheEntry {
  std::uint64_t generation = 0;
  ValueId id = 0;
  std::uint16_t hash = 0;  // the name's hash, kept with the answer
};
inline constexpr ValueId kNoValue = 0;
inline constexpr ValueId IdOfSlot(int slot) { return static_cast<ValueId>(slot + 1); }
inline constexpr int SlotOfId(ValueId id) { return id - 1; }

// Definition serials are 64 bits wide internally, so a stale reference can never match a new lifetime.
using Serial = std::uint64_t;

enum class ValueType : std::uint8_t {
  Alpha = 0,
  Real = 1,
  DateTime = 2,
  Integer = 3,  // integer-held real: a real to the language
  Alias = 11,
  Procedure = 12,
  Reference = 13,
  Pointer = 14,
  Undefined = 15,
};

inline constexpr bool IsDataType(ValueType t) { return static_cast<std::uint8_t>(t) <= 3; }
inline constexpr bool IsRealType(ValueType t) { return t == ValueType::Real || t == ValueType::Integer; }

namespace flag {
inline constexpr std::uint8_t kNamed = 0x01;
inline constexpr std::uint8_t kDefined = 0x02;
inline constexpr std::uint8_t kArray = 0x08;
inline constexpr std::uint8_t kPrivate = 0x20;
inline constexpr std::uint8_t kLinked = 0x40;
}  // namespace flag

enum class SymbolKind : std::uint8_t { Free = 0, Intermediate = 1, Named = 2, Member = 3 };

struct DateTime {
  std::int32_t day = 0;
  std::int32_t seconds = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Payload of a user procedure or function (type 12).
struct ProcedureInfo {
  std::int16_t source = 0;       // source number; negative for an EXTERNAL declaration
  std::uint32_t start = 0;       // offset of the PROC/FUNC line in that source
  bool function = false;
  std::uint8_t parameters = 0;
  std::uint8_t modifiers = 0;
  std::uint8_t open_lists = 0;   // bit 0: more parameters may follow; bit 1: more modifiers may follow
};

// Target of an alias (type 11) or a reference (type 13).
struct LinkInfo {
  ValueId target = kNoValue;
  Serial serial = 0;
};

// Type bits of ExpectType and of the name queries.
namespace expect {
inline constexpr unsigned kAlpha = 0x02;
inline constexpr unsigned kReal = 0x04;
inline constexpr unsigned kDateTime = 0x08;
inline constexpr unsigned kArray = 0x10;
inline constexpr unsigned kScalar = 0x20;
}  // namespace expect

// The value descriptor. Scalars keep their data in the payload; alpha texts and array elements live in the
// slot's storage, reached only through the store's accessors.
struct ValueDesc {
  std::uint8_t flags = 0;
  ValueType type = ValueType::Undefined;
  std::int16_t start_valid = 0;  // arrays only
  std::int16_t end_valid = 0;    // arrays only
  union Payload {
    std::int32_t integer;
    double real;
    DateTime date;
    ProcedureInfo procedure;
    LinkInfo link;
    double pointer;
    Payload() : link() {}
  } payload;

  bool defined() const { return flags & flag::kDefined; }
  bool is_array() const { return flags & flag::kArray; }
  bool named() const { return flags & flag::kNamed; }
  bool is_private() const { return flags & flag::kPrivate; }
  bool linked() const { return flags & flag::kLinked; }
  int element_count() const { return end_valid - start_valid + 1; }
};
static_assert(sizeof(ValueDesc) <= 24, "the value descriptor stays compact");

// Where the operand stack is, so that a name deleted while an operand still refers to it is not reused
// before that operand has been popped (the deferred list).
class OperandStackProbe {
 public:
  virtual ~OperandStackProbe() = default;
  // Index of the highest operand stack entry holding id, or -1.
  virtual int FindOperand(ValueId id) const = 0;
  // Number of entries in use.
  virtual int OperandTop() const = 0;
};

// Told when a procedure descriptor that marks an EXTERNAL declaration loses its value (freed, redefined, cleared
// or deleted), so that the declaration's record goes with it.
class ExternalRecordOwner {
 public:
  virtual ~ExternalRecordOwner() = default;
  virtual void FreeExternal(ValueId procedure, int record) = 0;
};

// One piece of ComposeAlphaBlock's list.
struct AlphaPiece {
  enum class Kind : std::uint8_t { Elements, Copies, Empty } kind = Kind::Empty;
  ValueId source = kNoValue;   // Elements: an alpha array; Copies: unused
  int first = 0;               // Elements: first index of the run in source
  int count = 0;               // number of elements this piece contributes
  std::string_view text;       // Copies: the text repeated count times
};

class ValueStore {
 public:
  explicit ValueStore(Diagnostics& diagnostics);
  ~ValueStore();
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;

  void set_operand_probe(const OperandStackProbe* probe) { probe_ = probe; }
  void set_external_owner(ExternalRecordOwner* owner) { external_owner_ = owner; }
  // While an encrypted source runs, every name looked up or created is private.
  void set_encrypted(bool encrypted) {
    if (encrypted) Flush();
    if (encrypted != encrypted_) AllNamesChanged();
    encrypted_ = encrypted;
  }
  bool encrypted() const { return encrypted_; }
  // Whether a remembered answer of FindNameCached still holds: no name record of its bucket has been linked or
  // unlinked since, and the private spelling has not been switched. `hash` is the name's hash (never negative).
  // While lazy frame slots are there, an answer about a name one of them might have is never current.
  bool NameCacheCurrent(const NameCacheEntry& entry, int hash) const {
    return LinkedCacheCurrent(entry, hash) && (lazy_frames_.empty() || !MayBeLazy(hash));
  }
  // Moves whenever any name record is linked or unlinked: answers of lookups taken at one generation hold while
  // it stays.
  std::uint64_t names_generation() const { return names_generation_; }
  // FindOnly through a remembered answer that holds while NameCacheCurrent says so; a lazy frame slot is found
  // as the linked record it stands for (and never remembered).
  ValueId FindNameCached(std::string_view name, int hash, NameCacheEntry* entry) {
    int slot = -2;
    return FindForCompiled(name, hash, entry, &slot);
  }

  // ---- Names ----
  enum class Lookup : std::uint8_t {
    FindOnly,            // the innermost declaration, or none
    FindOrCreateGlobal,  // the innermost declaration, or a new global record
    Global,              // the global declaration, created as the group's last record when missing
    Declare,             // a new record at the given level, first in its group
  };
  // hash < 0: compute it from the name. Names are cut to 16 characters first.
  ValueId LookupName(std::string_view name, int hash, Lookup mode, int level = -1);
  ValueId DeclareName(std::string_view name, int hash, int level) {
    return LookupName(name, hash, Lookup::Declare, level);
  }
  // A plainly spelled name as the symbol table stores it (cut to 16 characters, the rest zero), with its bucket.
  struct StoredName {
    std::array<char, kNameSignificant> chars{};
    std::uint8_t length = 0;
    std::uint8_t bucket = 0;
    std::string_view view() const { return {chars.data(), length}; }
  };
  // DeclareName of a stored name outside an encrypted source, for a level >= 0. When the name is already
  // declared at this level or deeper, nothing is raised: *conflict is set and kNoValue returned, so that the
  // caller reports it where it belongs.
  ValueId DeclareLocal(const StoredName& name, int level, bool* conflict);
  // ---- Lazy frame slots ----
  // A call's parameters may be bound into lazy slots: each is a slot taken (counted in used_slots, so the symbol
  // space runs out where it would) holding a named record with its name and level, as a declared local would,
  // but not linked into the symbol table, so that binding and freeing them leave the names generation alone.
  // Finding a name (FindNameCached, FindForCompiled) finds a lazy slot as the linked record it stands for. Flush
  // links every lazy slot, oldest first, exactly as DeclareLocal would have linked it, and every other public
  // operation that looks a name up, declares, deletes or exports one flushes first; PurgeLevel frees the lazy slots
  // of its levels without touching the table.
  //
  // A lazy frame: the lazy slots of one call, all of one level, with the names of a layout (a compiled header).
  void OpenLazyFrame(std::uint64_t layout, int level);
  // The next lazy slot of the open frame, for a level >= 0; kNoValue with *conflict set when DeclareLocal would
  // find the name already declared at this level or deeper (nothing is raised), kNoValue when no slot is free.
  ValueId DeclareLazy(const StoredName& name, int level, bool* conflict);
  // Whether the innermost lazy frame is of this level and DeclareLazy would declare the name in it: it is not one
  // of the frame's own names either.
  bool MayDeclareLazy(const StoredName& name, int level) const;
  // The innermost lazy frame, grown by DeclareLazy, is known by this layout from now on (its answers of
  // FindForCompiled are new).
  void RenameLazyFrame(std::uint64_t layout) {
    lazy_frames_.back().layout = layout;
    lazy_frames_.back().key = ++lazy_keys_;
  }
  // Makes every lazy slot a linked named record.
  void Flush() {
    if (!lazy_frames_.empty()) FlushLazy();
  }
  bool has_lazy_slots() const { return !lazy_frames_.empty(); }
  // Identifies the lazy frames there are (0: none): answers of FindForCompiled hold while it and the names
  // generation stay.
  std::uint64_t lazy_key() const { return lazy_frames_.empty() ? 0 : lazy_frames_.back().key; }
  // The name as the general lookup would find it once every lazy slot were flushed, without flushing them.
  // *frame_index: the lazy slot's index in the innermost lazy frame, -1 for a slot of a frame below it, -2 for a
  // name no lazy slot has.
  ValueId FindForCompiled(std::string_view name, int hash, NameCacheEntry* entry, int* frame_index) {
    if (!lazy_frames_.empty() && hash >= 0 && MayBeLazy(hash)) {
      const ValueId id = FindLazy(name, hash, frame_index);
      if (id != kNoValue) return id;
    }
    *frame_index = -2;
    return FindLinkedCached(name, hash, entry);
  }
  // The innermost lazy frame's layout (0: no lazy frame) and its slots in declaration order.
  std::uint64_t lazy_layout() const { return lazy_frames_.empty() ? 0 : lazy_frames_.back().layout; }
  const ValueId* lazy_frame_slots() const { return lazy_.data() + lazy_frames_.back().first; }
  // A set of names by their hash (a name may be in it that was never added, never the other way round): that of
  // the names of every lazy frame below the innermost one.
  using BucketSet = std::uint64_t;
  BucketSet lazy_names_below() const { return lazy_frames_.back().below; }
  static void AddBucket(BucketSet& set, int hash) { set |= BucketSet{1} << (hash & 63); }
  static bool Meet(BucketSet a, BucketSet b) { return (a & b) != 0; }

  // ---- Members ----
  // The member of a family, created at the end of the member list when asked.
  ValueId FindMember(ValueId family, std::string_view member, bool create);
  // Follows aliases and references (with the serial check) to the slot that holds the data. A reference
  // whose target's lifetime has ended becomes undefined (type 15) and resolves to itself.
  ValueId Resolve(ValueId id);
  // Deletes every local on the declaration stack whose level is `level` or deeper, newest first.
  void PurgeLevel(int level);
  // Frees the value and removes the record (a family takes its members first). With keep_local, a local
  // record is only made undefined.
  void DeleteSymbol(ValueId id, bool keep_local);
  // The plain name or "%s_1".."%s_3", whichever is unused (all four are deleted when all are in use).
  ValueId UniqueName(std::string_view base, bool program_running);
  // Members of a family in creation order (empty for anything else).
  std::vector<ValueId> Members(ValueId family) const;
  ValueId FamilyOf(ValueId member) const;
  bool HasMembers(ValueId id) const;

  // ---- Values ----
  ValueId NewIntermediate();
  // Whether a new value can be made without running out of slots.
  bool HasFreeSlot() const;
  ValueId NewInteger(std::int32_t value);
  ValueId NewReal(double value);
  ValueId NewDateTime(DateTime value);
  ValueId NewAlpha(std::string_view text);
  ValueId NewEmptyAlpha(int length);
  // An intermediate array of n elements (1..8189) over start..start+n-1, elements empty.
  ValueId NewArray(ValueType type, int start, int count);

  void FreeValue(ValueId id);
  void FreeIfIntermediate(ValueId id);
  // Moves (source intermediate) or copies (source named) source into target, or into a new intermediate
  // when target is kNoValue. Returns the target, or kNoValue on failure.
  ValueId MoveOrCopyValue(ValueId source, ValueId target);
  // MoveOrCopyValue into a target that holds no value yet (a name just declared): an intermediate source moves
  // without the target being freed first.
  ValueId MoveIntoNew(ValueId source, ValueId target);
  bool PrepareTarget(ValueId id);

  // Scalars.
  void SetInteger(ValueId id, std::int32_t value);
  void SetReal(ValueId id, double value);
  void SetDateTime(ValueId id, DateTime value);
  // SetInteger or SetReal; a variable that already holds a number (whose storage is empty) only changes its
  // descriptor.
  void SetNumber(ValueId id, bool integer, std::int32_t i, double d) {
    ValueDesc& held = desc(id);
    if (!(held.defined() && !held.is_array() && IsRealType(held.type))) return SetNumberAfresh(id, integer, i, d);
    held.type = integer ? ValueType::Integer : ValueType::Real;
    if (integer) {
      held.payload.integer = i;
    } else {
      held.payload.real = d;
    }
  }
  bool SetText(ValueId id, std::string_view text);       // makes an alpha scalar (length 0..32767)
  bool SetStringLength(ValueId id, int length);
  // Makes a scalar the alpha `text` or, with `append`, adds `text` to the alpha scalar it is; the text may be a
  // part of the value itself and the caller has checked the length. False, with nothing changed and no message,
  // when memory runs out.
  bool PutTextQuietly(ValueId id, std::string_view text, bool append);
  std::string_view Text(ValueId id) const;                // an alpha scalar's characters
  char* MutableText(ValueId id);                          // LockText: length is Text(id).size()
  // An integer-held real turned into a double in place (same slot).
  void ConvertToDouble(ValueId id);
  double NumberOf(ValueId id) const;                      // real or integer-held scalar as a double

  // Arrays.
  bool NewRealArray(ValueId id, int count);               // StartValid 1, EndValid count
  bool ResizeArray(ValueId id, int count);
  bool SetNumericElement(ValueId id, int index, double value);
  bool SetDateElement(ValueId id, int index, DateTime value);
  std::span<double> RealElements(ValueId id);             // StartValid..EndValid
  std::span<const double> RealElements(ValueId id) const;
  // The same for a caller that has seen id's descriptor is a defined real array: its first valid element.
  [[gnu::always_inline]] double* RealElementData(ValueId id) { return storage_[SlotOfId(id)].reals.data(); }
  [[gnu::always_inline]] const double* RealElementData(ValueId id) const {
    return storage_[SlotOfId(id)].reals.data();
  }
  std::span<DateTime> DateElements(ValueId id);
  std::span<const DateTime> DateElements(ValueId id) const;
  std::string_view GetAlphaElement(ValueId id, int index) const;  // empty outside the valid range
  bool SetAlphaElement(ValueId id, int index, std::string_view text);
  // Makes id an alpha array from the pieces; valid range first..first+total-1.
  bool ComposeAlphaBlock(ValueId id, int first, std::span<const AlphaPiece> pieces);
  // A new intermediate array of the same type holding elements lo..hi (lo..hi inside the valid range).
  ValueId SubArray(ValueId id, int lo, int hi);
  // Bytes the alpha array block header takes for n elements.
  static int AlphaHeaderSize(int count);
  // Bytes of the text area an alpha array holding these texts needs (each text plus its NUL).
  static bool AlphaTextsFit(int count, long text_bytes);

  // ---- Descriptions and checks ----
  std::string DescribeValue(ValueId id) const;
  std::string TypeText(ValueType type) const;
  bool MatchesType(ValueId id, unsigned bits) const;
  // Raises "Expecting %s.  Found %s." with the phrase built from bits when id does not match.
  bool ExpectType(ValueId id, unsigned bits);
  // The name queries of QVar: stores the answer into a new intermediate; kNoValue on failure.
  ValueId NameQuery(ValueId id, int query, bool plain_context);
  std::string DisplayName(ValueId id) const;  // "PRIVATE NAME" for a private name

  // ---- Plain accessors ----
  const ValueDesc& desc(ValueId id) const { return descs_[SlotOfId(id)]; }
  ValueDesc& desc(ValueId id) { return descs_[SlotOfId(id)]; }
  ValueType type(ValueId id) const { return desc(id).type; }
  SymbolKind kind(ValueId id) const;
  int level(ValueId id) const;
  Serial serial(ValueId id) const;
  std::uint16_t format_ref(ValueId id) const;
  void set_format_ref(ValueId id, std::uint16_t format);
  int used_slots() const { return kSlotCount - free_count_; }
  int free_slots() const { return free_count_; }

  // EXPORT of one name while an encrypted source runs: the private global becomes an alias (type 11) of the
  // plainly spelled global, which takes over its data and members and gets the Linked flag.
  bool ExportName(std::string_view name, int hash);

  // Interpreter reset: purge locals, free every intermediate, then delete every member and named global
  // that is neither Defined nor Linked (and, for names, has no members).
  void ResetInterpreterState();
  // Start-up state: every slot free.
  void Clear();

 private:
  struct Record;
  // What a slot holds beside its descriptor.
  struct Storage {
    std::string text;                 // alpha scalar
    std::vector<double> reals;        // real array, elements StartValid..EndValid
    std::vector<DateTime> dates;      // date-time array
    std::vector<std::string> alphas;  // alpha array
    long alpha_bytes = 0;             // the alpha array's text area: every element's length plus its NUL

    // Member by member: cheaper than a swap through a moved temporary.
    void Swap(Storage& other) noexcept {
      text.swap(other.text);
      reals.swap(other.reals);
      dates.swap(other.dates);
      alphas.swap(other.alphas);
      std::swap(alpha_bytes, other.alpha_bytes);
    }
  };

  bool Valid(ValueId id) const { return id >= 1 && id <= kSlotCount; }
  Record& record(ValueId id);
  const Record& record(ValueId id) const;
  Storage& storage(ValueId id);
  const Storage& storage(ValueId id) const;
  bool HoldsData(ValueId id) const;
  bool IsArrayOf(ValueId id, ValueType type) const;

  ValueId NewNumber(bool integer, std::int32_t i, double d);
  // SetNumber of a slot that does not hold a real scalar yet.
  void SetNumberAfresh(ValueId id, bool integer, std::int32_t i, double d);

  // Slot lifetimes.
  ValueId TakeSlot();
  ValueId GroupOf(std::size_t bucket, std::string_view name) const;
  void LinkLocal(ValueId id, ValueId group);
  ValueId TakeNamedSlot(const StoredName& name, int level);
  void ReleaseSlot(ValueId id, bool may_defer);
  void ClearStorage(ValueId id);
  bool MayHoldStorage(ValueId id) const;
  void ScanDeferred();

  // The symbol table's chains.
  ValueId CreateName(std::string_view stored, int bucket, int level, bool is_private);
  void InsertBefore(ValueId id, ValueId at);
  void InsertAfterGroup(ValueId id, ValueId group_first);
  void UnlinkFromBucket(ValueId id);
  void UnlinkLocal(ValueId id);
  void UnlinkMember(ValueId id);
  void RemoveRecord(ValueId id);
  void DeleteMembers(ValueId family);
  void SetLinkedOnFamily(ValueId id, bool linked);
  void AdoptMembers(ValueId from, ValueId to, bool is_private);
  ValueId FindAliasOf(ValueId plain) const;
  ValueId DissolveLink(ValueId plain);
  void TransferValue(ValueId from, ValueId to);
  void CopyValueFields(ValueId from, ValueId to);

  // Values.
  void MakeScalar(ValueId id, ValueType type);
  bool MakeArray(ValueId id, ValueType type, int start, int count);
  bool GrowToInclude(ValueId id, int index);
  bool CheckElementCount(long count);
  std::string OwnName(ValueId id, bool reveal) const;
  std::string Spelling(ValueId id, bool reveal) const;

  Diagnostics& diagnostics_;
  const OperandStackProbe* probe_ = nullptr;
  ExternalRecordOwner* external_owner_ = nullptr;
  bool encrypted_ = false;
  // Name changes are stamped by one counter: a bucket's last change, and the last change of every bucket at once.
  void NamesChanged(int bucket) { bucket_stamps_[static_cast<std::size_t>(bucket & 0xFF)] = ++names_generation_; }
  void AllNamesChanged() { names_epoch_ = ++names_generation_; }
  std::uint64_t names_generation_ = 1;
  std::uint64_t names_epoch_ = 1;
  std::array<std::uint64_t, 256> bucket_stamps_{};
  std::array<ValueDesc, kSlotCount> descs_{};
  std::unique_ptr<Record[]> records_;
  std::unique_ptr<Storage[]> storage_;
  bool LinkedCacheCurrent(const NameCacheEntry& entry, int hash) const {
    return entry.generation >= names_epoch_ && entry.generation >= bucket_stamps_[static_cast<std::size_t>(hash & 0xFF)];
  }
  // Whether a lazy frame slot might have a name of this hash (lazy frames there).
  bool MayBeLazy(int hash) const {
    return (lazy_frames_.back().all >> (hash & 63)) & 1;
  }
  // FindOnly through the remembered answer, over the linked records only.
  ValueId FindLinkedCached(std::string_view name, int hash, NameCacheEntry* entry) {
    if (hash < 0) return LookupName(name, hash, Lookup::FindOnly);
    if (!LinkedCacheCurrent(*entry, hash)) {
      entry->id = FindLinked(name, hash);
      entry->generation = names_generation_;
      entry->hash = static_cast<std::uint16_t>(hash);
    }
    return entry->id;
  }
  ValueId FindLinked(std::string_view name, int hash) const;
  ValueId FindLazy(std::string_view name, int hash, int* frame_index) const;
  void FlushLazy();
  void FreeLazy(int level);
  struct LazyFrame {
    std::uint64_t key = 0;
    std::uint64_t layout = 0;
    BucketSet below = 0;  // the names of the frames below
    BucketSet all = 0;    // and its own too
    std::uint32_t first = 0;  // its first slot in lazy_
    int level = 0;
  };
  std::vector<ValueId> lazy_;  // every lazy slot, oldest first
  std::vector<LazyFrame> lazy_frames_;
  std::uint64_t lazy_keys_ = 0;
  // Further state (free list, deferred list, buckets, local declaration stack, serial counter) is private
  // to value_store.cpp.
  struct Tables;
  std::unique_ptr<Tables> tables_;
  int free_count_ = 0;  // slots on the free list
};

}  // namespace tessarin
