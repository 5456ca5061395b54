#include "text_out.h"

#include <cmath>

#include "zkhost/core/strings.h"

namespace zkhost::files {

char* TextOut::numberAtAny(char* q, double v) {
  const double a = std::fabs(v);
  if (a >= 1 && a < 1e15) {
    // A whole number m over 10^k that reads back as a, m not ending in a
    // zero for k > 0. With at most 15 digits, no other decimal of as few
    // digits reads as the same double, so m with k decimals is the shortest
    // text, whichever k is tried first (two decimals are the most common),
    // unless the exponent form is shorter (whole numbers ending in zeros,
    // which to_chars writes).
    static constexpr int kOrder[] = {2, 0, 1, 3, 4, 5, 6};
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    for (int k : kOrder) {
      const double scaled = a * kPowers[k];
      if (!(scaled < 1e15)) continue;
      const auto m = static_cast<std::uint64_t>(scaled + 0.5);
      if ((k > 0 && m % 10 == 0) || static_cast<double>(m) / kPowers[k] != a) continue;
      // The digits from the right, two at a time, into a scratch of fixed
      // size, which is then copied whole.
      static constexpr char kPairs[] =
          "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
          "8081828384858687888990919293949596979899";
      // At most 17 bytes ("-" and 15 digits with a point) end at last, and
      // the 24 copied from their start stay within the scratch.
      char scratch[48] = {};
      char* const last = scratch + 24;
      char* w = last;
      std::uint64_t rest = m;
      auto pair = [&] {
        w -= 2;
        std::memcpy(w, kPairs + static_cast<std::size_t>(rest % 100) * 2, 2);
        rest /= 100;
      };
      int decimals = k;
      for (; decimals >= 2; decimals -= 2) pair();
      if (decimals == 1) {
        *--w = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      if (k > 0) *--w = '.';
      while (rest >= 100) pair();
      if (rest >= 10)
        pair();
      else
        *--w = static_cast<char>('0' + rest);
      if (k == 0) {
        int zeros = 0;
        while (last[-1 - zeros] == '0') ++zeros;
        const int digits = static_cast<int>(last - w), significant = digits - zeros;
        if (digits > significant + (significant > 1) + 4) break;  // "1e+05" is shorter than "100000"
      }
      if (v < 0) *--w = '-';
      std::memcpy(q, w, 24);
      return q + (last - w);
    }
  }
  return std::to_chars(q, q + kNumber, v).ptr;
}

void TextOut::string(std::string_view s) {
  if (s.size() <= kSize / 4) {
    bool plain = true;
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      plain &= c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
    if (plain) {
      char* q = room(s.size() + 2);
      *q = '"';
      std::memcpy(q + 1, s.data(), s.size());
      q[s.size() + 1] = '"';
      p = q + s.size() + 2;
      return;
    }
  }
  std::string escaped;
  appendJsonString(escaped, s);
  *this += std::string_view(escaped);
}

}  // namespace zkhost::files
