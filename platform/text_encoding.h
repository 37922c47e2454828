// Text inside the system is single-byte code page 1252; the terminal and files in UTF-8 are converted at the
// border. Program files may be UTF-8 or code page 1252 on disk.
#pragma once

#include <string>
#include <string_view>

namespace tessarin {

// True when the bytes are well-formed UTF-8 (plain ASCII included).
bool IsValidUtf8(std::string_view bytes);
// UTF-8 to code page 1252; characters that code page 1252 cannot hold become '?'.
std::string Utf8ToCp1252(std::string_view utf8);
// Code page 1252 to UTF-8.
std::string Cp1252ToUtf8(std::string_view text);
// A name from the file system (a path, a file name) as the system's text, for every message, title or list that
// shows it: UTF-8 is converted; bytes that are not UTF-8 (a name a program made in code page 1252) are already the
// system's text and stay as they are.
std::string PathText(std::string_view name);
// A program file's bytes as the system's text: UTF-8 is converted, anything else is taken as code page 1252.
std::string DecodeProgramFile(std::string_view bytes);

}  // namespace tessarin
