#include "core/text_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qb {
namespace {

// Every kept text reads back as it was after many more were kept, whatever their lengths: short
// ones filling blocks, ones that do not fit the rest of a block, long ones with blocks of their
// own between short ones, and texts holding NUL bytes. The second answer reuses the blocks the
// first one was done with, whose pages the system may meanwhile have taken back.
TEST(TextBlocks, KeptTextsStayIntactWhileMoreAreKept) {
  for (int answer = 0; answer < 2; ++answer) {
    SCOPED_TRACE(answer);
    TextBlocks blocks;
    std::vector<std::pair<std::string, std::string_view>> kept;
    const std::vector<std::size_t> lengths = {1, 1000, 70000, 3, 2000000, 5, 300000, 1 << 20, 17, 0};
    for (int round = 0; round < 6; ++round) {
      for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::string text(lengths[i], static_cast<char>('a' + (answer + round + static_cast<int>(i)) % 26));
        if (!text.empty()) text[text.size() / 2] = '\0';
        const std::string_view view = blocks.keep(text);
        ASSERT_EQ(view.size(), text.size());
        kept.emplace_back(std::move(text), view);
      }
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(kept[i].second == kept[i].first);
    }
  }
}

}  // namespace
}  // namespace qb
