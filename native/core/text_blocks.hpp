#pragma once

// Texts copied into a few large blocks instead of an allocation each. An answer that carries
// hundreds of thousands of texts (the archive listings of a large producer's files) keeps them in
// a handful of blocks: no allocator walk per text, and the memory is touched once, in order.

#include <cstddef>
#include <string_view>
#include <vector>

namespace qb {

class TextBlocks {
 public:
  TextBlocks() = default;
  TextBlocks(const TextBlocks&) = delete;
  TextBlocks& operator=(const TextBlocks&) = delete;
  ~TextBlocks();

  // A copy of `text` that stays where it is for as long as the blocks live.
  std::string_view keep(std::string_view text);

 private:
  struct Block {
    char* bytes;
    std::size_t size;
    bool mapped;  // by the system directly, not by the allocator
  };

  char* add_block(std::size_t size);

  std::vector<Block> blocks_;
  char* free_ = nullptr;  // the unused rest of the newest block of short texts
  std::size_t left_ = 0;
  std::size_t last_size_ = 0;
};

}  // namespace qb
