// UTF-8 checks shared by the file readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkhost::files {

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  // Works from the lead byte, which fixes both the length and how many payload bits it holds
  // itself. C0 and C1 could only begin overlong two-byte forms, so they fall through to 0, and the
  // final check needs no case for n == 2.
  unsigned c = p[0];
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Tested before the loop so that p[i] never reads past end; a sequence cut short by end counts
  // as invalid.
  if (static_cast<std::size_t>(end - p) < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Catches what the lead byte alone lets through: E0 80 80 decodes to 0 and is overlong, while ED
  // A0 80 decodes to 0xD800, a surrogate.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Expects a valid code point, since surrogates and values above 0x10FFFF are not turned away here.
// For 0xE9 it appends C3 (0xC0 | 3) and A9 (0x80 | 0x29).
inline void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace zkhost::files
