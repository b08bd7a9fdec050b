#include "core/text_blocks.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace qb {
namespace {

// Blocks grow from a size a short answer hardly notices to one whose cost is paid rarely.
constexpr std::size_t kFirstBlockSize = std::size_t{64} << 10;
constexpr std::size_t kLargestBlockSize = std::size_t{4} << 20;
// From this size on a block is mapped on its own and asked to be backed by huge pages: a fresh
// answer of hundreds of megabytes otherwise spends much of its time faulting in 4 KiB pages.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Mapped blocks of the largest size that answers are done with, kept for the next answer: a large
// answer then reuses memory already backed instead of having fresh pages cleared for it. A kept
// block's pages are the system's to take back whenever memory runs short, so an application that
// showed one large producer does not hold on to its answer's memory for the rest of its life.
constexpr std::size_t kKeptBlocks = 64;

struct KeptBlocks {
  std::mutex mutex;
  std::vector<char*> blocks;
};

KeptBlocks& kept_blocks() {
  static KeptBlocks kept;
  return kept;
}

char* reuse_block() {
  KeptBlocks& kept = kept_blocks();
  const std::scoped_lock lock(kept.mutex);
  if (kept.blocks.empty()) return nullptr;
  char* block = kept.blocks.back();
  kept.blocks.pop_back();
  return block;
}

bool keep_block(char* block) {
  KeptBlocks& kept = kept_blocks();
  const std::scoped_lock lock(kept.mutex);
  if (kept.blocks.size() >= kKeptBlocks) return false;
  // Pages not taken back by the next answer are written without a fault; taken ones come back
  // cleared, which a block never relies on either way.
  madvise(block, kLargestBlockSize, MADV_FREE);
  kept.blocks.push_back(block);
  return true;
}

}  // namespace

TextBlocks::~TextBlocks() {
  for (const Block& block : blocks_) {
    if (block.mapped) {
      if (block.size == kLargestBlockSize && keep_block(block.bytes)) continue;
      munmap(block.bytes, block.size);
    } else {
      delete[] block.bytes;
    }
  }
}

char* TextBlocks::add_block(std::size_t size) {
  blocks_.reserve(blocks_.size() + 1);
  if (size == kLargestBlockSize) {
    if (char* reused = reuse_block()) {
      blocks_.push_back({reused, size, true});
      return reused;
    }
  }
  if (size >= kHugePageSize && size % kHugePageSize == 0) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      madvise(mapped, size, MADV_HUGEPAGE);  // a hint: without huge pages the block works all the same
      blocks_.push_back({static_cast<char*>(mapped), size, true});
      return blocks_.back().bytes;
    }
  }
  blocks_.push_back({new char[size], size, false});
  return blocks_.back().bytes;
}

std::string_view TextBlocks::keep(std::string_view text) {
  if (text.empty()) return {};
  char* copy = nullptr;
  if (text.size() > kLargestBlockSize / 4) {
    // A long text gets a block of its own, and the current block stays open for short ones.
    copy = add_block(text.size());
  } else {
    if (text.size() > left_) {
      const std::size_t grown =
          last_size_ == 0 ? kFirstBlockSize : std::min(2 * last_size_, kLargestBlockSize);
      const std::size_t size = std::max(grown, text.size());
      free_ = add_block(size);
      left_ = size;
      last_size_ = size;
    }
    copy = free_;
    free_ += text.size();
    left_ -= text.size();
  }
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

}  // namespace qb
