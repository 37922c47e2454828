// The built-in name table: every entry reachable through its hash bucket in any letter case, the size of each
// group of names, sample entries of every kind, and the number-to-name maps used by messages.
#include "builtin_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "name_hash.h"

namespace tessarin {
namespace {

// Returns a copy and leaves the table's spelling alone. The cast to unsigned char matters because
// std::toupper is undefined for negative values other than EOF, which a plain char may hold.
std::string Upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Alternates the case of the letters, starting with upper case, so that no table spelling survives intact.
std::string Mixed(std::string_view name) {
  // "_NoFiles" becomes "_NoFiLeS" and "Left$" becomes "LeFt$".
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    // Skipping a non-letter here leaves the case switch untouched, so underscores, digits and '$'
    // do not disturb the alternation.
    if (!std::isalpha(static_cast<unsigned char>(c))) continue;
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = !upper;
  }
  return out;
}

TEST(BuiltinNames, EveryEntryIsFoundInItsBucketInAnyCase) {
  auto all = AllBuiltins();
  // The loop below proves nothing about entries that were dropped from the table, so the size is
  // pinned first.
  ASSERT_EQ(all.size(), 511u);
  for (const BuiltinName& entry : all) {
    SCOPED_TRACE(entry.name);
    std::uint16_t hash = NameHash(entry.name);
    for (const std::string& spelling :
         {std::string(entry.name), Upper(entry.name), Lower(entry.name), Mixed(entry.name)}) {
      // The low ten bits of the hash choose one of 1024 buckets, so all four spellings must agree
      // in them.
      EXPECT_EQ(NameHash(spelling) & 0x3FF, hash & 0x3FF) << spelling;
      // Comparing addresses is stricter than comparing names: two entries that differ only in
      // letter case would share a bucket, and the one found second would fail here.
      EXPECT_EQ(FindBuiltin(spelling), &entry) << spelling;
      // The overload with a hash gets the full 16-bit value, not the masked one, and must reach
      // the same entry.
      EXPECT_EQ(FindBuiltin(spelling, NameHash(spelling)), &entry) << spelling;
    }
    // Only the name's own bucket is searched.
    EXPECT_EQ(FindBuiltin(entry.name, static_cast<std::uint16_t>(hash ^ 0x200)), nullptr);
  }
}

TEST(BuiltinNames, EachKindHasTheNumberOfEntriesOfTheLanguage) {
  std::map<int, int> by_kind;
  int keywords = 0;
  for (const BuiltinName& entry : AllBuiltins()) {
    ++by_kind[entry.kind];
    // These kinds are the keywords. What is left over is kinds 0, 13 and 18 to 21, whose counts
    // are checked one by one below.
    bool keyword = entry.kind == 14 || (entry.kind >= 22 && entry.kind <= 26) || entry.kind == 31 ||
                   (entry.kind >= 40 && entry.kind <= 44) || (entry.kind >= 50 && entry.kind <= 58) ||
                   (entry.kind >= 64 && entry.kind <= 127);
    if (keyword) {
      ++keywords;
      // A keyword repeats its kind as its code, as PRINT does with 92 and 92, and carries no
      // further info.
      EXPECT_EQ(entry.code, entry.kind) << entry.name;
      EXPECT_EQ(entry.info, 0) << entry.name;
    }
  }
  // Indexing the map creates a zero for a kind that never occurred, so a group that is missing
  // altogether fails as 0 against its count.
  EXPECT_EQ(by_kind[19], 99);
  EXPECT_EQ(by_kind[20], 65);
  EXPECT_EQ(by_kind[21], 8);
  EXPECT_EQ(by_kind[18], 264);
  EXPECT_EQ(by_kind[13], 3);
  EXPECT_EQ(by_kind[0], 1);
  // The remainder is 71. Since the total is fixed at 511, an entry of a kind that belongs to no
  // listed group would make this sum fail.
  EXPECT_EQ(keywords, 511 - 99 - 65 - 8 - 264 - 3 - 1);
  EXPECT_EQ(kBuiltinNameCount, 511);
  EXPECT_EQ(kBuiltinFunctionCount, 99);
  // Procedures are the sum of two kinds: 65 of kind 20 and 8 of kind 21.
  EXPECT_EQ(kBuiltinProcedureCount, 73);
}

TEST(BuiltinNames, SampleEntries) {
  struct Case {
    const char* spelling;
    int kind;
    int code;
    int parameters;  // built-ins only
    int value;       // named constants only
  };
  // clang-format off
  const Case cases[] = {
      {"_center", 18, 0, 0, -16},
      {"_NoFiles", 18, 0, 0, -32768},
      {"_Drives", 18, 0, 0, 16384},
      {"_CCM", 18, 0, 0, 1296},
      {"_none", 18, 0, 0, 0},
      {"Left$", 19, 125, 2, 0},
      {"LEFT$", 19, 125, 2, 0},
      {"max", 19, 75, 15, 0},
      {"QDate", 19, 53, 0, 0},
      {"ChartXYMark", 20, 253, 15, 0},
      {"fileclose", 20, 100, 1, 0},
      {"FormSetProc", 21, 155, 1, 0},
      {"PRINT", 92, 92, 0, 0},
      {"Print", 92, 92, 0, 0},
      {"FUNCTION", 74, 74, 0, 0},
      {"FUNC", 74, 74, 0, 0},
      {"sub", 75, 75, 0, 0},
      {"PROC", 75, 75, 0, 0},
      {"rem", 14, 14, 0, 0},
      {"Mod", 31, 31, 0, 0},
      {"qoptparam", 118, 118, 0, 0},
      {"POINTER", 57, 57, 0, 0},
      {"_HPxlPerInch", 13, 1, 0, 0},
      {"_vpxlperinch", 13, 2, 0, 0},
      {"_CCStyle", 13, 3, 0, 0},
      {"*/", 0, 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    const BuiltinName* entry = FindBuiltin(c.spelling);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, c.kind);
    // Named constants are compared by value(), which must keep its sign, as in -32768 for
    // "_NoFiles". The code column of these rows is not checked.
    if (c.kind == 18) {
      EXPECT_EQ(entry->value(), c.value);
    } else {
      EXPECT_EQ(entry->code, c.code);
    }
    // The parameter count is read for functions and both kinds of procedures; the zeros in the
    // other rows are not compared.
    if (c.kind >= 19 && c.kind <= 21) {
      EXPECT_EQ(entry->parameters(), c.parameters);
    }
  }
}

// Mostly near misses: a name cut short or run on, a missing '$' or underscore, a trailing blank,
// and "SetProc", which is just the tail of "FormSetProc".
TEST(BuiltinNames, NamesOutsideTheTableAreNotFound) {
  for (const char* name : {"", "x", "PRINTX", "PRIN", "Left", "LeftS", "_Centre", "center", "_center_", "FUNCTIONS",
                           "*", "/*", "_Center ", "POINTER$", "SetProc"}) {
    EXPECT_EQ(FindBuiltin(name), nullptr) << '"' << name << '"';
  }
}

TEST(BuiltinNames, NumbersGiveTheTableSpellingBack) {
  int functions = 0, procedures = 0;
  // The range starts below zero and runs to 256, so both lookups must also cope with numbers that
  // have no name and return null for them.
  for (int number = -1; number <= 256; ++number) {
    if (const char* name = BuiltinFunctionName(number)) {
      ++functions;
      const BuiltinName* entry = FindBuiltin(name);
      ASSERT_NE(entry, nullptr) << number;
      EXPECT_EQ(entry->kind, 19);
      // Going from number to name to entry must end at the same number, so two numbers can't share
      // one function name.
      EXPECT_EQ(entry->code, number);
      EXPECT_STREQ(entry->name, name);
    }
    if (const char* name = BuiltinProcedureName(number)) {
      ++procedures;
      const BuiltinName* entry = FindBuiltin(name);
      ASSERT_NE(entry, nullptr) << number;
      // Kinds 20 and 21 are numbered together, so one lookup serves both.
      EXPECT_TRUE(entry->kind == 20 || entry->kind == 21) << name;
      EXPECT_EQ(entry->code, number);
    }
  }
  // Together with the round trip above, the full count shows that no function is left without a
  // name in this range.
  EXPECT_EQ(functions, kBuiltinFunctionCount);
  EXPECT_EQ(procedures, kBuiltinProcedureCount);
}

// Ties the constants used in code to the table, so that renumbering one side alone is noticed. A
// '$' in the name appears as S in the constant, as in LeftS for "Left$".
TEST(BuiltinNames, NamedNumbersMatchTheTable) {
  struct Case {
    int number;
    const char* name;
    int kind;
  };
  const Case cases[] = {
      {builtin_function::AddToDate, "ADDTODATE", 19},
      {builtin_function::ChrS, "Chr$", 19},
      {builtin_function::LeftS, "Left$", 19},
      {builtin_function::SubStrS, "SubStr$", 19},
      {builtin_function::Atan2, "ATAN2", 19},
      {builtin_function::ChartQUnique, "ChartQUnique", 19},
      {builtin_procedure::FileClose, "FileClose", 20},
      {builtin_procedure::ChartSetXAxis2, "ChartSetXAxis2", 20},
      {builtin_procedure::DDESetProc, "DDESetProc", 21},
  };
  for (const Case& c : cases) {
    const BuiltinName* entry = FindBuiltin(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->kind, c.kind) << c.name;
    EXPECT_EQ(entry->code, c.number) << c.name;
  }
}

}  // namespace
}  // namespace tessarin
