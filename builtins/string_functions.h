// The string functions (numbers 120 to 134): positions, pieces and copies of alpha strings, conversions between
// strings and numbers, characters and date-times, the clipboard, and formatting into a string. Every position is
// 1-based; every result is a new string made through the value store, so the 32767-character limit holds.
#pragma once

#include "builtin_dispatch.h"
#include "clipboard.h"
#include "formats.h"
#include "system_values.h"
#include "text_search.h"

namespace tessarin {

class StringFunctions final : public BuiltinFamily {
 public:
  // lists: the predefined format lists that SetFormat adds to and SPrint and QFormat read; null leaves those three
  // unavailable.
  StringFunctions(ArgumentChecks& checks, const SystemValues& system, StopPoll& poll, Clipboard& clipboard,
                  FormatLists* lists = nullptr)
      : checks_(checks), system_(system), poll_(poll), clipboard_(clipboard), lists_(lists) {}

  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

 private:
  bool Asc(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool Chr(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool ClipGet(Machine& machine, ValueId result);
  bool ClipSet(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool InStr(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool LeftOrRight(Machine& machine, bool left, const ArgumentList& arguments, ValueId result);
  bool Len(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool Mid(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool QFormat(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool SetFormat(Machine& machine, const ArgumentList& arguments);
  bool SPrint(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool StringOf(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool StrToDate(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool StrToNum(Machine& machine, const ArgumentList& arguments, ValueId result);
  bool SubStr(Machine& machine, const ArgumentList& arguments, ValueId result);

  bool Unavailable(Machine& machine, const char* name);
  bool CaseSensitive() const { return system_.case_sensitive == 1; }

  ArgumentChecks& checks_;
  const SystemValues& system_;
  StopPoll& poll_;
  Clipboard& clipboard_;
  FormatLists* lists_;
};

// StrToNum's reading of a number: blanks before it, an optional sign, digits with an optional fraction and
// exponent, and nothing but blanks after it, within the first 256 characters after the leading blanks.
std::optional<double> ReadNumber(std::string_view text);

}  // namespace tessarin
