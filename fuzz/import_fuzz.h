// What the importers' fuzz entry points share: the bytes become a data file, which a small program imports with
// FileImport in the _Named layout and through a template in the _Plain layout. Every input must end in values or
// a message: never a crash, a hang, a leak, a read past the data or an internal error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "session.h"

namespace fuzz_import {

class NullLog final : public tessarin::LogSink {
 public:
  void AppendText(std::string_view) override {}
  void EndLine() override {}
};

inline const std::string& Folder() {
  static const std::string folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "tessarin-fuzz-import-XXXXXX").string();
    const char* made = ::mkdtemp(name.data());
    return made != nullptr ? name : std::filesystem::temp_directory_path().string();
  }();
  return folder;
}

// type: the rsType constant's name; plain_format: the FORMAT texts of a three-column template.
inline int ImportBytes(const std::uint8_t* data, std::size_t size, const char* type, const char* plain_format) {
  if (size > 65536) return 0;
  const std::string path = Folder() + "/input.dat";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string program = std::string("FileImport(\"") + path + "\", " + type + ", _Named)\r\n" +
                              "t.VARIABLE = {\"a\", \"b\", \"c\"}\r\n" + "t.FORMAT = " + plain_format + "\r\n" +
                              "FileImport(\"" + path + "\", " + type + ", _Plain, t; 2, 5)\r\n";
  NullLog print_log;
  NullLog error_log;
  tessarin::fuzz::FatalCheckingMessageBoxes boxes;
  tessarin::Session session(print_log, error_log, boxes);
  session.report().set_fatal_exit([] { std::abort(); });
  session.set_poll_budget(200000);
  session.procedures().set_confined(true);
  // Each import runs alone, so that the second runs even when the first fails.
  session.RunProgramText("fuzz.tsn", program.substr(0, program.find("t.VARIABLE")));
  session.RunProgramText("fuzz.tsn", program.substr(program.find("t.VARIABLE")));
  return 0;
}

}  // namespace fuzz_import
