/*
 * Holds the plain values that the library queries fill and, for each, a `Contract` specialization
 * that ties its C++ fields to the JSON names the page sees. A query fills the struct, and the
 * generic writer then walks the contract's `members` tuple, emitting keys in that order. The
 * enumeration goes the other way: its `values` table turns the page's text into an enumerator. A
 * field and its tuple entry must therefore be changed together, and reordering a tuple changes the
 * written text.
 */
#pragma once

// What the library queries answer the page with (producer cards, tag entries, a producer's
// objects and files, totals, missed searches) and the sync filter of a producer's detail.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/contract.hpp"
#include "core/json.hpp"

namespace qb::catalog {

// Read from the page by the names in its contract below; the enumerators' own spelling and order
// do not reach the page.
enum class SyncFilter { all, synced, unsynced };

// Counts start at 0 and `hidden` at false, so a value filled in part still writes as complete
// JSON. The matching count can be lower than the total: with hidden objects left out, a producer
// of three may show 1 of 3.
struct FilteredProducerSummary {
  std::string name;
  std::int64_t matching_object_count = 0;
  std::int64_t total_object_count = 0;
  std::int64_t downloadable_count = 0;
  std::int64_t synced_count = 0;
  std::int64_t total_size = 0;
  // The producer's stored lists, passed through as their written text.
  TextListJson thumbnail_urls;
  TextListJson tags;
  // Written as null when empty, so the page can tell a missing time from an empty text.
  std::optional<std::string> latest_updated_at;
  bool hidden = false;
};

// Carries two spellings of the same tag, both sent to the page, so neither has to be derived from
// the other there.
struct FilteredTagEntry {
  std::string display_name;
  std::string normalized;
  std::int64_t object_count = 0;
  bool selected = false;
};

// Repeats its object's ids, producer and pack, so a file can be used without the object that lists
// it. Empty optionals are written as null, not left out.
struct ProducerDetailFile {
  std::string file_name;
  // Empty is different from 0: an unknown size is written as null, an empty file as 0.
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
  // An unset document is written as null, so the key is present either way.
  RawJson kind;      // stored document, passed through
  RawJson download;  // stored document, passed through
  bool synced = false;
  std::optional<std::string> local_path;
  std::string object_id;
  // The same id as `object_id` in number form, for example 12 beside "12"; whoever fills the
  // struct must set both.
  std::int64_t numeric_object_id = 0;
  std::string producer;
  std::string pack;
};

// Nests its files, unlike the producer card, which carries counts alone. The counts are fields of
// their own and are not derived from `files`, so the query that fills them must keep the two in
// step.
struct ProducerDetailObject {
  std::string object_id;
  std::string name;
  std::string pack;
  std::optional<std::string> thumbnail_url;
  std::int64_t total_size = 0;
  std::int64_t file_count = 0;
  std::int64_t synced_count = 0;
  bool hidden = false;
  // Held as separate strings here, whereas the producer card passes its tag list through as stored
  // text.
  std::vector<std::string> tags;
  std::vector<ProducerDetailFile> files;
};

// Filled by `read_library_stats` from one row. `total_objects` is the number recorded with the
// index, while `total_files` counts rows, so the two need not describe the same moment of a
// refresh.
struct LibraryStats {
  std::int64_t total_objects = 0;
  std::int64_t total_files = 0;
  std::int64_t total_size = 0;
  std::int64_t producer_count = 0;
  std::int64_t synced_count = 0;
  // Empty until index metadata has been written.
  std::optional<std::string> generated_at;
};

// The time is not optional, since an entry stands for a search that has already missed at least
// once.
struct SearchMiss {
  std::string term;
  std::int64_t miss_count = 0;
  std::string last_missed_at;
};

}  // namespace qb::catalog

namespace qb {

// The specializations stand in `qb`, the namespace of the primary template, which is why
// `qb::catalog` is closed above.
template <>
struct Contract<catalog::SyncFilter> {
  static constexpr std::string_view name = "SyncFilter";
  static constexpr std::string_view doc = "Which objects a producer's detail lists.";
  // Names are matched exactly, so "Synced" is refused. The refusal lists the names in this order,
  // and a new enumerator cannot be read until it has an entry here.
  static constexpr std::array values{contract::value("all", catalog::SyncFilter::all),
                                     contract::value("synced", catalog::SyncFilter::synced),
                                     contract::value("unsynced", catalog::SyncFilter::unsynced)};
};

// The keys are literals apart from the member pointers: renaming `matching_object_count` in C++
// leaves "matchingObjectCount" as it is for the page.
template <>
struct Contract<catalog::FilteredProducerSummary> {
  using S = catalog::FilteredProducerSummary;
  // A static constexpr member is implicitly inline, so this header can be included in many source
  // files without duplicate definitions.
  static constexpr std::string_view name = "FilteredProducerSummary";
  static constexpr std::string_view doc = "One producer card.";
  static constexpr auto members = std::tuple{
      contract::member("name", &S::name),
      contract::member("matchingObjectCount", &S::matching_object_count),
      contract::member("totalObjectCount", &S::total_object_count),
      contract::member("downloadableCount", &S::downloadable_count),
      contract::member("syncedCount", &S::synced_count),
      contract::member("totalSize", &S::total_size),
      contract::member("thumbnailUrls", &S::thumbnail_urls),
      contract::member("tags", &S::tags),
      contract::member("latestUpdatedAt", &S::latest_updated_at),
      contract::member("hidden", &S::hidden),
  };
};

template <>
struct Contract<catalog::FilteredTagEntry> {
  using S = catalog::FilteredTagEntry;
  static constexpr std::string_view name = "FilteredTagEntry";
  static constexpr std::string_view doc = "One tag of the tag filter.";
  static constexpr auto members = std::tuple{
      contract::member("displayName", &S::display_name), contract::member("normalized", &S::normalized),
      contract::member("objectCount", &S::object_count), contract::member("selected", &S::selected)};
};

// `kind` and `download` carry a third argument, a description of their own, because their types
// say nothing about the shape of the stored document.
template <>
struct Contract<catalog::ProducerDetailFile> {
  using S = catalog::ProducerDetailFile;
  static constexpr std::string_view name = "ProducerDetailFile";
  static constexpr std::string_view doc = "One downloadable file of a producer's detail.";
  static constexpr auto members = std::tuple{
      contract::member("fileName", &S::file_name),
      contract::member("size", &S::size),
      contract::member("updatedAt", &S::updated_at),
      contract::member("kind", &S::kind, "The stored file kind, passed through."),
      contract::member("download", &S::download, "The stored download scheme, passed through."),
      contract::member("synced", &S::synced),
      contract::member("localPath", &S::local_path),
      contract::member("objectId", &S::object_id),
      contract::member("numericObjectId", &S::numeric_object_id),
      contract::member("producer", &S::producer),
      contract::member("pack", &S::pack),
  };
};

// Its `files` are written through the file contract above. A specialization must be declared
// before anything instantiates it, so keep that order.
template <>
struct Contract<catalog::ProducerDetailObject> {
  using S = catalog::ProducerDetailObject;
  static constexpr std::string_view name = "ProducerDetailObject";
  static constexpr std::string_view doc = "One object of a producer with its files.";
  static constexpr auto members = std::tuple{
      contract::member("objectId", &S::object_id),
      contract::member("name", &S::name),
      contract::member("pack", &S::pack),
      contract::member("thumbnailUrl", &S::thumbnail_url),
      contract::member("totalSize", &S::total_size),
      contract::member("fileCount", &S::file_count),
      contract::member("syncedCount", &S::synced_count),
      contract::member("hidden", &S::hidden),
      contract::member("tags", &S::tags),
      contract::member("files", &S::files),
  };
};

// The sums are signed and written as they are; a negative total is neither clamped nor refused.
template <>
struct Contract<catalog::LibraryStats> {
  using S = catalog::LibraryStats;
  static constexpr std::string_view name = "LibraryStats";
  static constexpr std::string_view doc = "Totals of the whole library.";
  static constexpr auto members = std::tuple{
      contract::member("totalObjects", &S::total_objects),
      contract::member("totalFiles", &S::total_files),
      contract::member("totalSize", &S::total_size),
      contract::member("producerCount", &S::producer_count),
      contract::member("syncedCount", &S::synced_count),
      contract::member("generatedAt", &S::generated_at),
  };
};

// Lists of these are written as an array, `[]` when nothing was missed.
template <>
struct Contract<catalog::SearchMiss> {
  using S = catalog::SearchMiss;
  static constexpr std::string_view name = "SearchMiss";
  static constexpr std::string_view doc = "A search text that found nothing.";
  static constexpr auto members =
      std::tuple{contract::member("term", &S::term), contract::member("missCount", &S::miss_count),
                 contract::member("lastMissedAt", &S::last_missed_at)};
};

}  // namespace qb
