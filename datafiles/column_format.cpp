// The letters and widths a column format may have, by file type.
#include "file_format.h"

#include <string_view>

namespace tessarin {

namespace {

// The letters of one file type with the column type each gives, and the message for any other letter.
struct LetterSet {
  std::string_view letters;
  const ColumnType* types;  // one for each letter
  Outcome unknown;
};

constexpr ColumnType kOwnTypes[] = {ColumnType::Alpha, ColumnType::DateTime, ColumnType::Real, ColumnType::Any};
constexpr ColumnType kBinaryTypes[] = {ColumnType::Alpha, ColumnType::Alpha, ColumnType::DateTime, ColumnType::Real,
                                       ColumnType::Real,  ColumnType::Real,  ColumnType::Any};
constexpr ColumnType kSheetTypes[] = {ColumnType::Alpha, ColumnType::DateTime, ColumnType::Real, ColumnType::Any,
                                      ColumnType::Any};

LetterSet LettersOf(int type) {
  if (type == file_type::kTessarin) return {"ADRX", kOwnTypes, Outcome::ExpectingADRX};
  if (type == file_type::kBinary) return {"ABDRIUX", kBinaryTypes, Outcome::ExpectingBinaryLetter};
  return {"ADRXZ", kSheetTypes, Outcome::ExpectingADRXZ};
}

}  // namespace

Outcome CheckColumnFormat(int type, char letter, int width, Column* column) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (width < 0 || width > kMaxFieldWidth) return Outcome::FieldTooWide;
  const LetterSet set = LettersOf(type);
  const std::size_t at = set.letters.find(letter);
  if (at == std::string_view::npos) return set.unknown;
  Column result;
  result.letter = letter;
  result.width = width;
  result.type = set.types[at];
  if (type == file_type::kTessarin) {
    // Dates and reals are always 8 bytes; texts and skipped columns need their width.
    if (letter == 'D' || letter == 'R') result.width = 8;
    if ((letter == 'A' || letter == 'X') && width == 0) return Outcome::FreeFormat;
  } else if (type == file_type::kBinary) {
    if (width == 0) return Outcome::FreeFormat;
    if ((letter == 'D' || letter == 'R') && width != 4 && width != 8) return Outcome::WidthNotAllowed;
    if ((letter == 'I' || letter == 'U') && width > 4) return Outcome::WidthNotAllowed;
    if (letter == 'B' || letter == 'I') result.width = -width;
  }
  result.variable = column->variable;
  *column = result;
  return Outcome::Ok;
}

}  // namespace tessarin
