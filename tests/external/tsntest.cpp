// A small shared library that the tests of EXTERNAL declare and call: an entry point for every native type, for
// structures by value, as results and by pointer, and entries that write through a pointer, so that every
// conversion can be followed from the program into C and back.
#include <cctype>
#include <cstdint>
#include <cstring>

extern "C" {

// Each simple type comes back as it arrived.
double tsn_real(double v) { return v; }
std::int32_t tsn_long(std::int32_t v) { return v; }
std::uint32_t tsn_dword(std::uint32_t v) { return v; }
std::int16_t tsn_integer(std::int16_t v) { return v; }
std::uint16_t tsn_word(std::uint16_t v) { return v; }
signed char tsn_char(signed char v) { return v; }
std::uint8_t tsn_byte(std::uint8_t v) { return v; }
std::uint32_t tsn_all_bits() { return 0xFFFFFFFFu; }

// Arguments of every width in one call: each lands in its own place of the result.
double tsn_mixed(double a, std::int32_t b, std::uint32_t c, std::int16_t d, std::uint16_t e, signed char f,
                 std::uint8_t g) {
  return a + b * 10.0 + c * 100.0 + d * 1000.0 + e * 10000.0 + f * 100000.0 + g * 1000000.0;
}

// 32 parameters, each weighted by its position.
std::int32_t tsn_sum32(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4, std::int32_t a5,
                       std::int32_t a6, std::int32_t a7, std::int32_t a8, std::int32_t a9, std::int32_t a10,
                       std::int32_t a11, std::int32_t a12, std::int32_t a13, std::int32_t a14, std::int32_t a15,
                       std::int32_t a16, std::int32_t a17, std::int32_t a18, std::int32_t a19, std::int32_t a20,
                       std::int32_t a21, std::int32_t a22, std::int32_t a23, std::int32_t a24, std::int32_t a25,
                       std::int32_t a26, std::int32_t a27, std::int32_t a28, std::int32_t a29, std::int32_t a30,
                       std::int32_t a31, std::int32_t a32) {
  const std::int32_t a[32] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12, a13, a14, a15, a16,
                              a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32};
  std::int32_t sum = 0;
  for (int k = 0; k < 32; ++k) sum += (k + 1) * a[k];
  return sum;
}

// A pointer value passed on as it is.
std::int32_t tsn_is_null(const void* p) { return p == nullptr ? 1 : 0; }

// Texts by pointer: read up to the NUL, and changed in place.
std::int32_t tsn_length(const char* text) { return static_cast<std::int32_t>(std::strlen(text)); }
void tsn_upper(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// Numbers by pointer: a real, a real array, a date-time (day, then seconds).
void tsn_set_real(double* v) { *v = 2.5; }
void tsn_scale(double* values, std::int32_t count, double factor) {
  for (std::int32_t i = 0; i < count; ++i) values[i] *= factor;
}
void tsn_next_day(std::int32_t* date_time) {
  date_time[0] += 1;
  date_time[1] = 3600;
}

// An alpha array's block: its count, and the length of element k (0-based) from the offsets.
std::int32_t tsn_alpha_block(const unsigned char* block, std::int32_t k) {
  auto word = [block](int at) { return block[at] | (block[at + 1] << 8); };
  const int count = word(0);
  const int length = word(2 + 2 * (k + 1)) - word(2 + 2 * k) - 1;
  return count * 1000 + length;
}
// Upper-cases every text of an alpha array's block in place.
void tsn_alpha_upper(unsigned char* block) {
  auto word = [block](int at) { return block[at] | (block[at + 1] << 8); };
  const int count = word(0);
  for (int at = word(2); at < word(2 + 2 * count); ++at) block[at] = static_cast<unsigned char>(std::toupper(block[at]));
}

// Structures: one that travels in registers, and one larger than 16 bytes that travels in memory.
struct Small {
  std::int32_t a;
  std::int16_t b;
  std::uint8_t c;
  std::uint8_t d;
};
struct Big {
  double x[3];
};
std::int32_t tsn_small_sum(Small s) { return s.a + s.b * 10 + s.c * 100 + s.d * 1000; }
Small tsn_make_small(std::int32_t a) { return Small{a, 2, 3, 4}; }
double tsn_big_sum(Big b) { return b.x[0] + b.x[1] * 10 + b.x[2] * 100; }
Big tsn_make_big(double v) { return Big{{v, v * 2, v * 3}}; }
void tsn_fill_big(Big* b) {
  b->x[0] = 10;
  b->x[1] = 20;
  b->x[2] = 30;
}
// The high 32 bits of an 8-byte structure (of a real scalar: the sign, the exponent and the top of the fraction).
std::uint32_t tsn_high_word(Small s) {
  std::uint32_t high = 0;
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&s) + 4, 4);
  return high;
}

// A procedure that counts its calls, to show that a call which fails never reaches the library.
static std::int32_t calls = 0;
void tsn_count(char* text, std::int16_t) {
  ++calls;
  if (*text != '\0') *text = '!';
}
std::int32_t tsn_calls() { return calls; }

}  // extern "C"
