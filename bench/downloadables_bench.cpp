// The memory and time of turning one object's downloadables answer into the entries the catalog
// stores, as a refresh does for each object: the answer's text read whole, parsed, built into
// entries, which then wait in memory for the catalog's writer.
//
//   cmake --build build --target qb_downloadables_bench
//   build/bin/qb_downloadables_bench
//
// Heap bytes are counted by this program's own operator new and delete (the usable size of each
// block), so the figures are the C++ heap in use, exact and free of the allocator's caching: the
// peak while the answer becomes entries (the answer's own text included) and what the entries
// hold once made. Goal: the entries hold at most about twice the answer's bytes.

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sync/downloadable_entries.hpp"

namespace {

std::atomic<std::int64_t> heap_in_use{0};
std::atomic<std::int64_t> heap_peak{0};

void* counted_allocation(std::size_t size, std::size_t alignment = 0) {
  void* block = alignment > alignof(std::max_align_t)
                    ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                    : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const auto now = heap_in_use += static_cast<std::int64_t>(malloc_usable_size(block));
  auto peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void counted_release(void* block) noexcept {
  if (block == nullptr) return;
  heap_in_use -= static_cast<std::int64_t>(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { counted_release(block); }
void operator delete[](void* block) noexcept { counted_release(block); }
void operator delete(void* block, std::size_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_release(block); }
void operator delete(void* block, std::align_val_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { counted_release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { counted_release(block); }

namespace {

using namespace qb;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

sync::LibraryPreviewItem bench_item() {
  sync::LibraryPreviewItem item;
  item.id = "object-4242";
  item.name = "Heroes of the Deep Vault";
  item.creator_name = "Forge of Minis";
  item.numeric_object_id = 4242;
  return item;
}

// The listing of an archive of `files` files, as the service writes it: every number a text.
std::string extracted_files(int first, int files) {
  std::string text = "[";
  for (int i = first; i < first + files; ++i) {
    if (i != first) text += ',';
    text += R"({"path":"Heroes of the Deep Vault/STL/Supported/Group )" + std::to_string(i / 1000) +
            "/Miniature " + std::to_string(100000 + i) + R"( - body (presupported) 32mm.stl","size":")" +
            std::to_string(1000000 + i * 37 % 900000) + R"("})";
  }
  return text + "]";
}

std::string archive(int id, int first, int files) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"Heroes of the Deep Vault part )" +
         std::to_string(id) + R"(.zip","size":")" + std::to_string(50000000 + id) +
         R"(","updatedAt":"2024-03-01T08:00:00+00:00","extractedFiles":)" + extracted_files(first, files) +
         "}";
}

std::string archives_answer(int archives, int files_each) {
  std::string text = R"({"archives":[)";
  for (int a = 0; a < archives; ++a) {
    if (a != 0) text += ',';
    text += archive(a + 1, a * files_each, files_each);
  }
  return text + R"(],"parts":[],"pdfs":[]})";
}

std::string parts_answer(int parts) {
  std::string text = R"({"archives":[],"pdfs":[],"parts":[)";
  for (int p = 0; p < parts; ++p) {
    if (p != 0) text += ',';
    text += R"({"id":)" + std::to_string(700000 + p) + R"(,"name":"Miniature )" + std::to_string(p) +
            R"( body.stl","size":")" + std::to_string(1000000 + p) +
            R"(","updatedAt":"2024-03-01T08:00:00+00:00"})";
  }
  return text + "]}";
}

struct Figures {
  double answer_mib = 0;
  double peak_mib = 0;
  double entries_mib = 0;
  double seconds = 0;
  std::size_t entries = 0;
};

Figures measure(const std::string& text, const sync::LibraryPreviewItem& item) {
  const std::int64_t base = heap_in_use.load();
  std::string answer = text;
  heap_peak.store(heap_in_use.load());
  const auto start = Clock::now();
  // What a refresh does with one answer it has read whole: its entries are read out of it, then
  // its text goes.
  auto entries = sync::read_downloadable_entries(answer, item);
  if (!entries) std::abort();
  answer.clear();
  answer.shrink_to_fit();
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.answer_mib = static_cast<double>(text.size()) / kMiB;
  figures.peak_mib = static_cast<double>(heap_peak.load() - base) / kMiB;
  figures.entries_mib = static_cast<double>(heap_in_use.load() - base) / kMiB;
  figures.entries = entries->size();
  return figures;
}

void report(const char* name, const std::string& text) {
  const auto item = bench_item();
  std::array<Figures, 3> runs;
  for (Figures& run : runs) run = measure(text, item);
  std::sort(runs.begin(), runs.end(),
            [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  const Figures& median = runs[1];
  std::printf("%s: answer %.1f MiB, %zu entries\n", name, median.answer_mib, median.entries);
  std::printf("  time %.0f ms (median of 3)\n", median.seconds * 1000);
  std::printf("  peak heap while building %.1f MiB = %.1fx the answer (answer's text included)\n",
              median.peak_mib, median.peak_mib / median.answer_mib);
  std::printf("  entries hold %.1f MiB = %.2fx the answer (goal <= ~2x)\n", median.entries_mib,
              median.entries_mib / median.answer_mib);
}

}  // namespace

int main() {
  report("one archive of 100,000 files", archives_answer(1, 100'000));
  report("2,000 archives of 50 files", archives_answer(2'000, 50));
  report("20,000 parts", parts_answer(20'000));
  return 0;
}
