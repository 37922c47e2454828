// The letters and widths a column format may have, by file type.
#include "file_format.h"

namespace tessarin {

Outcome CheckColumnFormat(int type, char letter, int width, Column* column) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (width < 0 || width > kMaxFieldWidth) return Outcome::FieldTooWide;
  Column result;
  result.letter = letter;
  result.width = width;
  if (type == file_type::kTessarin) {
    switch (letter) {
      case 'A':
        result.type = ColumnType::Alpha;
        break;
      case 'D':
        result.type = ColumnType::DateTime;
        result.width = 8;
        break;
      case 'R':
        result.type = ColumnType::Real;
        result.width = 8;
        break;
      case 'X':
        result.type = ColumnType::Any;
        break;
      default:
        return Outcome::ExpectingADRX;
    }
    if ((letter == 'A' || letter == 'X') && width == 0) return Outcome::FreeFormat;
  } else if (type == file_type::kBinary) {
    switch (letter) {
      case 'A':
      case 'B':
        result.type = ColumnType::Alpha;
        break;
      case 'D':
        result.type = ColumnType::DateTime;
        break;
      case 'R':
      case 'I':
      case 'U':
        result.type = ColumnType::Real;
        break;
      case 'X':
        result.type = ColumnType::Any;
        break;
      default:
        return Outcome::ExpectingBinaryLetter;
    }
    if (width == 0) return Outcome::FreeFormat;
    if ((letter == 'D' || letter == 'R') && width != 4 && width != 8) return Outcome::WidthNotAllowed;
    if ((letter == 'I' || letter == 'U') && width > 4) return Outcome::WidthNotAllowed;
    if (letter == 'B' || letter == 'I') result.width = -width;
  } else {
    switch (letter) {
      case 'A':
        result.type = ColumnType::Alpha;
        break;
      case 'D':
        result.type = ColumnType::DateTime;
        break;
      case 'R':
        result.type = ColumnType::Real;
        break;
      case 'X':
      case 'Z':
        result.type = ColumnType::Any;
        break;
      default:
        return Outcome::ExpectingADRXZ;
    }
  }
  result.variable = column->variable;
  *column = result;
  return Outcome::Ok;
}

}  // namespace tessarin
