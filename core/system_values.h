// The environment-wide system values that the language core reads, with their start-up defaults.
// SetSys and QSys change and read this one table; RESET with _SysVar puts the defaults back.
#pragma once

#include <string>

namespace tessarin {

struct SystemValues {
  char separator = '\t';               // _Separator (-3)
  int error_log = -2;                  // _ErrorLog (-2): Log number
  int error_log_form = 0;
  int print_log = -1;                  // _PrintLog (-1): Log number
  int print_log_form = 0;
  std::string load_dir;                // _LoadDir (1): path list
  std::string macro_dir;               // _MacroDir (2): path list
  int output_width = 512;              // _OutputWidth (5): 10..512
  int century_split = 50;              // _CenturySplit (8): 0..100
  int fp_error = 0;                    // _FPError (10): math faults are reported only when 1
  std::string date_format = "D(M1/D1/Y1)";  // _DateFormat (11)
  std::string alpha_format = "&";           // _AlphaFormat (12)
  std::string real_format = "######.####";  // _RealFormat (13)
  int case_sensitive = 1;              // _CaseSensitive (15)
  int print_best = 0;                  // _PrintBest (16)

  void ResetToDefaults(const std::string& home_directory) {
    *this = SystemValues{};
    load_dir = ".;" + home_directory;
    macro_dir = ".;" + home_directory + ";" + home_directory + "lib\\";
  }
};

}  // namespace tessarin
