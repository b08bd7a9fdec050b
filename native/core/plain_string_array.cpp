#include "core/plain_string_array.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qb::json_text {
namespace {

constexpr std::size_t kBlock = 64;

// Of 64 bytes, bit i standing for byte i: the quotes, the commas, and the bytes no plain string
// holds (the backslash, control characters and bytes beyond ASCII).
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t commas = 0;
  std::uint64_t specials = 0;
};

BlockMasks masks_of(const char* block) {
  BlockMasks masks;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (std::size_t i = 0; i < kBlock / 16; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const auto bits = [](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m)));
    };
    masks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote)) << (16 * i);
    masks.commas |= bits(_mm_cmpeq_epi8(bytes, comma)) << (16 * i);
    // Signed, bytes beyond ASCII are below the space as well as the control characters.
    masks.specials |= bits(_mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, backslash)))
                      << (16 * i);
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const auto byte = static_cast<unsigned char>(block[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (byte == '"') masks.quotes |= bit;
    if (byte == ',') masks.commas |= bit;
    if (byte < 0x20 || byte >= 0x80 || byte == '\\') masks.specials |= bit;
  }
#endif
  return masks;
}

// Bit i set when an odd number of the bits up to and including i are.
std::uint64_t prefix_xor(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

}  // namespace

bool is_plain_string_array(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  // Between the brackets: strings, each followed by a comma and the next or by the end. Bytes
  // inside a string are those after an odd number of quotes; outside, only commas may stand,
  // each right after a closing quote.
  const std::string_view body = text.substr(1, text.size() - 2);
  bool inside = false;          // within a string where the block starts
  std::uint64_t comma_due = 0;  // the block's first byte follows a closing quote
  for (std::size_t at = 0; at < body.size(); at += kBlock) {
    const std::size_t length = body.size() - at < kBlock ? body.size() - at : kBlock;
    BlockMasks masks;
    if (length == kBlock) {
      masks = masks_of(body.data() + at);
    } else {
      char last[kBlock];
      std::memset(last, ' ', sizeof last);
      std::memcpy(last, body.data() + at, length);
      masks = masks_of(last);
    }
    const std::uint64_t valid = length == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    if ((masks.specials & valid) != 0) return false;
    const std::uint64_t in_string = prefix_xor(masks.quotes) ^ (inside ? ~std::uint64_t{0} : 0);
    const std::uint64_t closing = masks.quotes & ~in_string & valid;
    const std::uint64_t outside = ~in_string & ~masks.quotes & valid;
    if ((outside & ~masks.commas) != 0) return false;
    // Every closing quote is followed by a comma, and every comma outside follows one; what
    // follows such a comma stands outside, so only an opening quote passes there.
    if ((((closing << 1) | comma_due) & valid) != outside) return false;
    comma_due = closing >> 63;
    inside = ((in_string >> (length - 1)) & 1) != 0;
  }
  // Nothing left open and no comma left waiting for a string: the last byte closed a string, or
  // there was none.
  return !inside && (body.empty() || body.back() == '"');
}

}  // namespace qb::json_text
