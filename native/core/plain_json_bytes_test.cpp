#include "core/plain_json_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb::json_text {
namespace {

// Every byte that ends a run, at every position of a run longer than two of the widest steps the
// scan takes (sixteen bytes, then eight, then one), after plain bytes that sit next to the special
// ones in value (a borrow from one byte must not mark its neighbour).
TEST(SkipPlainBytes, StopsAtTheFirstByteThatEndsARun) {
  const std::string plain_bytes = std::string(" !#[]~\x7f", 7) + "a";
  const std::string special_bytes = std::string("\"\\\x00\x01\x1f\x80\xc3\xff", 8);
  for (const char special : special_bytes) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += plain_bytes[(i + at) % plain_bytes.size()];
        text[at] = special;
        // A second special byte after the first one never moves the answer.
        if (at + 1 < length) text[length - 1] = '\\';
        SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(special))
                                          << " at " << at << " of " << length);
        EXPECT_EQ(skip_plain_bytes(text.data(), text.data() + text.size()) - text.data(),
                  static_cast<std::ptrdiff_t>(at));
      }
    }
  }
}

TEST(SkipPlainBytes, RunsToTheEndWhenEveryByteIsPlain) {
  std::string plain;
  for (int c = 0x20; c <= 0x7f; ++c) {
    if (c != '"' && c != '\\') plain += static_cast<char>(c);
  }
  for (std::size_t length = 0; length <= plain.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string text = plain.substr(plain.size() - length);
    EXPECT_EQ(skip_plain_bytes(text.data(), text.data() + text.size()), text.data() + text.size());
  }
}

}  // namespace
}  // namespace qb::json_text
