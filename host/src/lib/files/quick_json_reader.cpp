/*
 * Holds the parts of the quick reader that need SSE2 or simdjson: the count of '{' taken once when
 * a reader is made, and the UTF-8 check.
 */
#include "quick_json_reader.h"

#include <simdjson.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zkhost::files {

std::size_t QuickJsonReader::countObjects(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  std::size_t n = 0;
#if defined(__SSE2__)
  // Byte counters (a match is -1), summed before they can wrap.
  const __m128i brace = _mm_set1_epi8('{');
  while (end - p >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16)
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), brace));
    // The sums of the two 8-byte halves lie in 16-bit words 0 and 4; each is at most 8 * 255 =
    // 2040.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) n += *p == '{';
  return n;
}

bool QuickJsonReader::validUtf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

}  // namespace zkhost::files
