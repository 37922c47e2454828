// Build-time generator: turns resources/messages.txt into message_codes.h (a named constant per code) and
// message_table.cpp (the text of every slot of the message table).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string CppString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_messages messages.txt message_codes.h message_table.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "gen_messages: cannot read " << argv[1] << "\n";
    return 1;
  }
  constexpr int kFirstCode = 1024;
  constexpr int kSlots = 774;
  std::map<int, std::pair<std::string, std::string>> messages;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto tab1 = line.find('\t');
    auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      std::cerr << argv[1] << ":" << line_number << ": expected code, name and text separated by tabs\n";
      return 1;
    }
    int code = std::stoi(line.substr(0, tab1));
    if (code < kFirstCode || code >= kFirstCode + kSlots || messages.count(code)) {
      std::cerr << argv[1] << ":" << line_number << ": code out of range or repeated\n";
      return 1;
    }
    messages[code] = {line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)};
  }

  std::ofstream header(argv[2]);
  header << "// Generated from resources/messages.txt: do not edit.\n#pragma once\n\n#include <cstdint>\n\n"
            "namespace tessarin {\n\nusing MessageCode = std::uint16_t;\n\n"
            "inline constexpr MessageCode kFirstMessageCode = "
         << kFirstCode << ";\ninline constexpr int kMessageSlots = " << kSlots << ";\n\nnamespace msg {\n";
  for (const auto& [code, entry] : messages) {
    header << "inline constexpr MessageCode " << entry.first << " = " << code << ";  // " << entry.second.substr(0, 60)
           << "\n";
  }
  header << "}  // namespace msg\n\n}  // namespace tessarin\n";

  std::ofstream table(argv[3]);
  table << "// Generated from resources/messages.txt: do not edit.\n#include \"message_table.h\"\n\n"
           "namespace tessarin {\n\nnamespace {\nconst char* const kTexts[kMessageSlots] = {\n";
  for (int slot = 0; slot < kSlots; ++slot) {
    auto found = messages.find(kFirstCode + slot);
    table << "    " << (found == messages.end() ? std::string("\"\"") : CppString(found->second.second)) << ",\n";
  }
  table << "};\n}  // namespace\n\nstd::string_view MessageSlotText(int slot) {\n"
           "  if (slot < 0 || slot >= kMessageSlots) return {};\n  return kTexts[slot];\n}\n\n"
           "}  // namespace tessarin\n";
  return header && table ? 0 : 1;
}
