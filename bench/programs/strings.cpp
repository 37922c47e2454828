// Strings: building by concatenation, then searching and taking apart. Positions are 1-based as in the other
// versions; a search that finds nothing gives 0.
#include <cstdio>
#include <string>

static long Find(const std::string& text, const std::string& what, std::size_t from) {
  std::size_t at = text.find(what, from);
  return at == std::string::npos ? 0 : static_cast<long>(at) + 1;
}

int main() {
  long found = 0;
  long total = 0;
  std::string t;
  for (int r = 1; r <= 1000; ++r) {
    std::string s;
    for (int i = 1; i <= 1000; ++i) {
      s = s + static_cast<char>(65 + (i * 7 + r) % 26);
    }
    long p = Find(s, "AH", 0);
    while (p > 0) {
      found = found + 1;
      p = Find(s, "AH", static_cast<std::size_t>(p));
    }
    t = s.substr(0, 20) + std::string(5, '-') + s.substr(s.size() - 20);
    for (int j = 1; j <= 100; ++j) {
      std::string u = s.substr(static_cast<std::size_t>(j * 9 - 1), 4);
      total = total + static_cast<unsigned char>(u[0]) + Find(t, u.substr(u.size() - 1), 0);
    }
    total = total + static_cast<long>(t.size() + s.size());
  }
  std::printf("found %ld total %ld\n", found, total);
  std::printf("last %s\n", t.c_str());
  return 0;
}
