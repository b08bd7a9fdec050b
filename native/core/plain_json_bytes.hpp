#pragma once

// Finding the end of a run of plain string bytes in JSON text, eight bytes at a time: stored
// lists and documents are megabytes of such bytes, which a byte-by-byte loop walks at a tenth of
// the speed.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qb::json_text {

// In the high bit of each byte of `w` (in memory order), the bytes that end a run of plain
// string characters: the quote, the backslash, control characters and bytes of multi-byte
// characters. The lowest marked byte is always such a byte; bytes above it may be marked wrongly
// by a borrow, so only the lowest is used.
inline std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w) | w) &
         highs;
}

// The first byte from `p` on that is not a plain string character (printable ASCII but the quote
// and the backslash), or `end`.
inline const char* skip_plain_bytes(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where every x86-64 processor can: one signed comparison finds both
  // the control characters and the bytes of multi-byte characters, which read as negative.
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    if (const int mask = _mm_movemask_epi8(special); mask != 0)
      return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, sizeof w);
      const std::uint64_t special = special_bytes(w);
      if (special != 0) return p + std::countr_zero(special) / 8;
      p += 8;
    }
  }
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return p;
    ++p;
  }
  return p;
}

}  // namespace qb::json_text
