// Build-time generator: turns resources/builtin_names.txt into builtin_names.h (the entry type, the lookup
// functions and a named constant per built-in number) and builtin_table.cpp (the entries grouped by hash bucket,
// with the bucket index). It refuses a table with a repeated name, a repeated built-in number or a field out of
// range, so that a typing error in the data file fails the build instead of shadowing a name.
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "name_hash.h"

namespace {

constexpr int kBuckets = 1024;
constexpr int kKindFunction = 19;
constexpr int kKindProcedure = 20;
constexpr int kKindSetProc = 21;
constexpr int kKindConstant = 18;
constexpr int kKindSystemValue = 13;
constexpr int kKindUnreachable = 0;

struct Entry {
  std::string name;
  int kind = 0;
  int code = 0;
  int info = 0;
  std::string identifier;  // for built-in functions and procedures
  int line = 0;
};

bool IsKeywordKind(int kind) {
  return kind == 14 || (kind >= 22 && kind <= 26) || kind == 31 || (kind >= 40 && kind <= 44) ||
         (kind >= 50 && kind <= 58) || (kind >= 64 && kind <= 127);
}

bool IsBuiltinKind(int kind) { return kind == kKindFunction || kind == kKindProcedure || kind == kKindSetProc; }

bool IsIdentifier(const std::string& text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

bool ParseInt(const std::string& text, int& value) {
  std::size_t used = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::string CppString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads and checks the data file; reports every fault it finds before giving up.
bool ReadEntries(const char* path, std::vector<Entry>& entries) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "gen_names: cannot read " << path << "\n";
    return false;
  }
  bool good = true;
  auto fail = [&](int line_number, const std::string& why) {
    std::cerr << path << ":" << line_number << ": " << why << "\n";
    good = false;
  };
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() != 4 && fields.size() != 5) {
      fail(line_number, "expected NAME, KIND, CODE, INFO and an optional identifier separated by tabs");
      continue;
    }
    Entry entry;
    entry.name = fields[0];
    entry.line = line_number;
    int code = 0;
    if (!ParseInt(fields[1], entry.kind) || !ParseInt(fields[2], code) || !ParseInt(fields[3], entry.info)) {
      fail(line_number, "KIND, CODE and INFO must be whole numbers");
      continue;
    }
    if (entry.name.empty() || entry.name.size() > 255 || entry.name.find_first_of(" \t") != std::string::npos) {
      fail(line_number, "a name must be 1 to 255 characters without blanks");
      continue;
    }
    if (entry.kind == kKindConstant) {
      if (code < -32768 || code > 32767 || entry.info != 0) {
        fail(line_number, "a named constant needs a 16-bit signed value and INFO 0");
        continue;
      }
      entry.code = code & 0xFF;
      entry.info = (code >> 8) & 0xFF;
    } else if (IsBuiltinKind(entry.kind)) {
      if (code < 0 || code > 255 || entry.info < 0 || entry.info > 15) {
        fail(line_number, "a built-in needs a number 0..255 and a parameter count 0..15");
        continue;
      }
      entry.code = code;
      std::string identifier = fields.size() == 5 ? fields[4] : entry.name;
      for (char& c : identifier) {
        if (c == '$') c = 'S';
      }
      if (!IsIdentifier(identifier)) {
        fail(line_number, "no usable identifier for this built-in; give one in a fifth field");
        continue;
      }
      entry.identifier = identifier;
    } else if (IsKeywordKind(entry.kind) || entry.kind == kKindSystemValue || entry.kind == kKindUnreachable) {
      if (code < 0 || code > 255 || entry.info != 0) {
        fail(line_number, "CODE must be 0..255 and INFO 0");
        continue;
      }
      if (IsKeywordKind(entry.kind) && code != entry.kind) {
        fail(line_number, "a keyword's CODE is its token code");
        continue;
      }
      entry.code = code;
    } else {
      fail(line_number, "KIND is not a token code that a built-in name can produce");
      continue;
    }
    if (fields.size() == 5 && !IsBuiltinKind(entry.kind)) {
      fail(line_number, "only built-in functions and procedures take an identifier");
      continue;
    }
    entries.push_back(entry);
  }

  // Names are unique without regard to case; numbers and identifiers within functions and within procedures.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (tessarin::NamesEqual(entries[i].name, entries[j].name)) {
        fail(entries[i].line, "name " + entries[i].name + " repeats line " + std::to_string(entries[j].line));
      }
    }
  }
  std::map<int, int> function_numbers, procedure_numbers;
  std::set<std::string> function_identifiers, procedure_identifiers;
  for (const Entry& entry : entries) {
    if (!IsBuiltinKind(entry.kind)) continue;
    bool function = entry.kind == kKindFunction;
    auto& numbers = function ? function_numbers : procedure_numbers;
    auto& identifiers = function ? function_identifiers : procedure_identifiers;
    if (!numbers.emplace(entry.code, entry.line).second) {
      fail(entry.line,
           "built-in number " + std::to_string(entry.code) + " repeats line " + std::to_string(numbers[entry.code]));
    }
    if (!identifiers.insert(entry.identifier).second) fail(entry.line, "identifier " + entry.identifier + " repeats");
  }
  return good;
}

void WriteHeader(std::ostream& out, const std::vector<Entry>& entries) {
  int functions = 0, procedures = 0;
  for (const Entry& entry : entries) {
    if (entry.kind == kKindFunction) ++functions;
    if (entry.kind == kKindProcedure || entry.kind == kKindSetProc) ++procedures;
  }
  out << R"(// Generated from resources/builtin_names.txt: do not edit.
// The built-in name table: keywords, built-in functions and procedures, system values and named constants,
// found by name without regard to case through the same name hash as the symbol table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tessarin {

struct BuiltinName {
  const char* name;
  std::uint8_t kind;  // token code the name produces; 0 only for "*/", which no token can reach
  std::uint8_t code;  // built-in number, keyword code, system value number, or low byte of a constant
  std::uint8_t info;  // parameter count (low 4 bits, 15 = any number) or high byte of a constant
  std::int16_t value() const { return static_cast<std::int16_t>(code | (info << 8)); }  // named constants
  int parameters() const { return info & 0x0F; }                                        // 15 = variable
};

inline constexpr int kBuiltinNameCount = )"
      << entries.size() << R"(;
inline constexpr int kBuiltinFunctionCount = )"
      << functions << R"(;
inline constexpr int kBuiltinProcedureCount = )"
      << procedures << R"(;  // kinds 20 and 21
inline constexpr int kVariableParameters = 15;

// Finds a name without regard to case (characters equal after clearing bit 0x20, same length) in bucket
// NameHash(name) & 0x3FF. Null when the name is not built in.
const BuiltinName* FindBuiltin(std::string_view name);
// The same with the name's hash already known (NameHash of the whole name).
const BuiltinName* FindBuiltin(std::string_view name, std::uint16_t hash);
// Every entry, grouped by bucket.
std::span<const BuiltinName> AllBuiltins();

// Name of a built-in function or procedure (kinds 20 and 21) by number, as the table writes it; null for a
// number that no built-in has.
const char* BuiltinFunctionName(int number);
const char* BuiltinProcedureName(int number);

namespace builtin_function {
)";
  std::map<int, const Entry*> by_number;
  for (const Entry& entry : entries) {
    if (entry.kind == kKindFunction) by_number[entry.code] = &entry;
  }
  for (const auto& [number, entry] : by_number) {
    out << "inline constexpr int " << entry->identifier << " = " << number << ";\n";
  }
  out << "}  // namespace builtin_function\n\nnamespace builtin_procedure {\n";
  by_number.clear();
  for (const Entry& entry : entries) {
    if (entry.kind == kKindProcedure || entry.kind == kKindSetProc) by_number[entry.code] = &entry;
  }
  for (const auto& [number, entry] : by_number) {
    out << "inline constexpr int " << entry->identifier << " = " << number << ";"
        << (entry->kind == kKindSetProc ? "  // SetProc" : "") << "\n";
  }
  out << "}  // namespace builtin_procedure\n\n}  // namespace tessarin\n";
}

void WriteTable(std::ostream& out, const std::vector<Entry>& entries) {
  std::vector<std::vector<const Entry*>> buckets(kBuckets);
  for (const Entry& entry : entries) buckets[tessarin::NameHash(entry.name) & (kBuckets - 1)].push_back(&entry);

  out << R"(// Generated from resources/builtin_names.txt: do not edit.
// The entries are stored bucket after bucket, so that a bucket's chain is a run of neighbouring entries:
// bucket b holds the entries from kBucketStart[b] up to kBucketStart[b + 1].
#include "builtin_names.h"
#include "name_hash.h"

namespace tessarin {

namespace {

constexpr int kBuckets = )"
      << kBuckets << R"(;

constexpr BuiltinName kEntries[kBuiltinNameCount] = {
)";
  std::vector<const Entry*> ordered;
  std::vector<int> bucket_start;
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    bucket_start.push_back(static_cast<int>(ordered.size()));
    for (const Entry* entry : buckets[bucket]) {
      ordered.push_back(entry);
      out << "    {" << CppString(entry->name) << ", " << entry->kind << ", " << entry->code << ", " << entry->info
          << "},  // bucket " << bucket << "\n";
    }
  }
  bucket_start.push_back(static_cast<int>(ordered.size()));
  out << "};\n\nconstexpr std::uint8_t kNameLengths[kBuiltinNameCount] = {";
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    out << (i % 20 == 0 ? "\n    " : " ") << ordered[i]->name.size() << ",";
  }
  out << "\n};\n\nconstexpr std::uint16_t kBucketStart[kBuckets + 1] = {";
  for (std::size_t i = 0; i < bucket_start.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << bucket_start[i] << ",";
  }
  out << "\n};\n\n";

  auto write_names = [&](const char* array, auto belongs) {
    std::map<int, const Entry*> by_number;
    for (const Entry& entry : entries) {
      if (belongs(entry.kind)) by_number[entry.code] = &entry;
    }
    out << "constexpr const char* " << array << "[256] = {\n";
    for (int number = 0; number < 256; ++number) {
      auto found = by_number.find(number);
      out << "    " << (found == by_number.end() ? std::string("nullptr") : CppString(found->second->name)) << ",  // "
          << number << "\n";
    }
    out << "};\n\n";
  };
  write_names("kFunctionNames", [](int kind) { return kind == kKindFunction; });
  write_names("kProcedureNames", [](int kind) { return kind == kKindProcedure || kind == kKindSetProc; });

  out << R"(// A misplaced entry could never be found, so the layout is checked when this file is compiled.
constexpr bool EveryEntryInItsBucket() {
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    for (int i = kBucketStart[bucket]; i < kBucketStart[bucket + 1]; ++i) {
      std::string_view name(kEntries[i].name, kNameLengths[i]);
      if ((NameHash(name) & (kBuckets - 1)) != bucket) return false;
    }
  }
  return kBucketStart[kBuckets] == kBuiltinNameCount;
}
static_assert(EveryEntryInItsBucket());

}  // namespace

const BuiltinName* FindBuiltin(std::string_view name, std::uint16_t hash) {
  unsigned bucket = hash & (kBuckets - 1);
  for (int i = kBucketStart[bucket]; i < kBucketStart[bucket + 1]; ++i) {
    if (kNameLengths[i] == name.size() && NamesEqual(std::string_view(kEntries[i].name, kNameLengths[i]), name)) {
      return &kEntries[i];
    }
  }
  return nullptr;
}

const BuiltinName* FindBuiltin(std::string_view name) { return FindBuiltin(name, NameHash(name)); }

std::span<const BuiltinName> AllBuiltins() { return kEntries; }

const char* BuiltinFunctionName(int number) {
  return number >= 0 && number < 256 ? kFunctionNames[number] : nullptr;
}

const char* BuiltinProcedureName(int number) {
  return number >= 0 && number < 256 ? kProcedureNames[number] : nullptr;
}

}  // namespace tessarin
)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_names builtin_names.txt builtin_names.h builtin_table.cpp\n";
    return 2;
  }
  std::vector<Entry> entries;
  if (!ReadEntries(argv[1], entries)) return 1;
  std::ofstream header(argv[2]);
  WriteHeader(header, entries);
  std::ofstream table(argv[3]);
  WriteTable(table, entries);
  header.close();
  table.close();
  if (!header || !table) {
    std::cerr << "gen_names: cannot write the generated files\n";
    return 1;
  }
  return 0;
}
