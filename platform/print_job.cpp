// Printer selection helpers.
#include "print_job.h"

#include <algorithm>
#include <cctype>

namespace tessarin {

namespace {
// Fields count from 0, and a line with too few commas gives an empty string. For "Office,drv,
// out.pdf", index 2 passes two commas and the blank after the second, giving "out.pdf"; blanks
// before a comma stay in the field.
std::string Field(std::string_view line, int index) {
  int at = 0;
  std::size_t start = 0;
  while (at < index) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    ++at;
  }
  const std::size_t end = line.find(',', start);
  return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}
}  // namespace

std::string PdfFileFor(const PrinterSelection& selection, std::string_view title) {
  const std::string port = Field(selection.device_line, 2);
  // A port of just ".pdf" has no name before the ending and is passed over; the test also keeps
  // the subtraction from wrapping.
  if (port.size() > 4) {
    std::string tail = port.substr(port.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    if (tail == ".pdf") return port;
  }
  std::string name;
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Each unfit character becomes one underscore, so "a/b:c" gives "a_b_c".
    name += (u < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
             c == '>' || c == '|')
                ? '_'
                : c;
  }
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  // A title of only dots and blanks is empty by now and gives "print.pdf".
  if (name.empty()) name = "print";
  return name + ".pdf";
}

std::string PrinterQueueOf(const PrinterSelection& selection) { return Field(selection.device_line, 0); }

}  // namespace tessarin
