// Program files on disk: resolving a name along a search path, reading a file for a window or for running,
// the encrypted form, and writing a window's text back. A program file is the window's text with CR LF line
// ends; on disk it may be UTF-8 or code page 1252 and end its lines with CR LF or LF, and it is written back in
// the encoding it was read in. Every write goes to a temporary file beside the target and replaces it only once
// complete, so a failed save never damages the old file. Nothing here shows anything: failures come back as
// message codes with the file's name as resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message_codes.h"
#include "program_file.h"
#include "scramble.h"

namespace tessarin {

inline constexpr std::string_view kProgramExtension = ".tsn";

// The name along the path list (entries separated by ";", an empty entry standing for the current folder):
// each entry, a separator, the name, and the default extension when the name's last component has none. A
// name that starts with a separator is taken as it is. A candidate that begins with "." or holds "/." is made a
// full path. Without `search` the first candidate is the result; with it, the first that names an existing file
// (matched without regard to case when it does not exist as written, and then spelled as on disk), or else the
// first candidate. Both "/" and "\" separate; the result uses "/". A name with a drive ("c:...") is returned
// as it is (it then names no file).
std::string ResolveFileName(std::string_view path_list, std::string_view name, std::string_view default_extension,
                            bool search);
// True for a name with a drive letter ("c:\x"): such a name names no file here.
bool HasDriveLetter(std::string_view name);
// The part of a path after its last separator (or colon).
std::string_view FileNamePart(std::string_view path);

enum class TextEncoding : std::uint8_t { kUtf8, kCp1252 };

// The program file scramble: a key stream over the bytes, length-preserving and its own inverse; every byte's
// high bit is flipped, so a plain text (whose first byte has it clear) becomes one whose first byte has it set,
// which is how readers recognise an encrypted file. The key is a setting; its default is kDefaultScrambleKey.
std::string ScrambleProgramFile(std::string_view bytes, std::uint8_t key);
// The "ScrambleKey" setting of TESSARIN.INI: a number 0..255, decimal or with "0x" in hexadecimal; none when the
// text is not one (the built-in kDefaultScrambleKey then stays).
inline constexpr const char* kScrambleKeySetting = "ScrambleKey";
std::optional<std::uint8_t> ParseScrambleKey(std::string_view text);
// A UTF-8 file that starts with a character beyond ASCII is plain all the same: a scrambled text is never valid
// UTF-8.
bool IsEncryptedProgram(std::string_view bytes);

// A program file as a window shows it: the system's text with CR LF line ends, and how it was stored.
struct ProgramFileText {
  std::string text;
  TextEncoding encoding = TextEncoding::kUtf8;
};

// The outcome of a read or a write; `code` is 0 on success, else the message to show with the file's name.
struct FileResult {
  MessageCode code = 0;
  std::string reason;  // the system's reason, for whoever wants it
  bool ok() const { return code == 0; }
};

// Reads a program file into a window's text: an encrypted file is refused (it can only run), a file of 32768
// bytes or more is too large, and what cannot be opened or read says so. LF line ends become CR LF; UTF-8 is
// converted (a UTF-8 byte order mark is dropped), anything else is taken as code page 1252. Plain ASCII counts
// as UTF-8.
FileResult ReadProgramFileForWindow(const std::string& path, ProgramFileText* out);

// The bytes of a file as a run reads them: a plain file decoded as for a window, with the window's CR LF line ends
// whenever it could be shown in one, so that a window that opens the file later takes over the very same text
// (positions of a suspended statement stay where they are); an encrypted one unscrambled with the key and then
// held in the in-memory form of encrypted sources (*encrypted set). Returns false when the text is too large.
bool DecodeProgramForRunning(std::string_view bytes, std::uint8_t key, std::string* text, bool* encrypted);

// The window's text as it goes to disk: every line ending in CR LF, in the encoding given.
std::string EncodeProgramText(std::string_view text, TextEncoding encoding);

// Writes the text to the file, replacing it atomically: plain, or (encrypt) through the file scramble. The text
// passed is never changed: the scramble works on a copy.
FileResult WriteProgramFile(const std::string& path, std::string_view text, TextEncoding encoding, bool encrypt,
                            std::uint8_t key);

// The command text RUN"name": double quotes in the name are doubled, so that no name can end the string and run
// as code.
std::string RunCommandFor(std::string_view name);
// The name as a full path: a relative one from the current folder, "." and ".." taken out.
std::string FullPath(std::string_view name);

}  // namespace tessarin
