/*
 * Plain data structures and one enumeration, each followed by a `Contract` specialization that
 * describes it. A description ties a JSON key to a member pointer, or a text to an enumerator, and
 * is `constexpr`, so generic code can walk the members at compile time without naming them. The
 * structures have no behaviour and enforce nothing: whoever fills one keeps related members
 * consistent. Keys are in camel case and members in snake case, so a renamed member leaves the
 * JSON unchanged as long as its key stays.
 */
#pragma once

// The typed values that cross the command contract and the subsystems below the shell take or
// produce. Each is described once, right after its definition; the shell reads arguments into
// them and writes results from them by that description (see contract.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/contract.hpp"
#include "core/json.hpp"

namespace qb {

// Both texts are plain strings, so a value that was never set looks the same as an empty one.
struct StoredCredentials {
  std::string email;
  std::string password;
};

// Must follow the structure, because pointers to its members need the complete type. The compiler
// does not compare the two, so a member added above without an entry in `members` goes undescribed
// without an error.
template <>
struct Contract<StoredCredentials> {
  using S = StoredCredentials;
  static constexpr std::string_view name = "StoredCredentials";
  static constexpr std::string_view doc = "The account's e-mail address and password.";
  static constexpr auto members =
      std::tuple{contract::member("email", &S::email), contract::member("password", &S::password)};
};

struct FilterRequest {
  std::string search;
  std::vector<std::string> tags;
  // Optional, so a request without a sort order differs from one with an empty text.
  std::optional<std::string> sort;
  // Three states: not given, false and true. Code that reads it has to decide what "not given"
  // means.
  std::optional<bool> show_hidden;
};

template <>
struct Contract<FilterRequest> {
  using S = FilterRequest;
  static constexpr std::string_view name = "FilterRequest";
  static constexpr std::string_view doc = "The library filter shared by the library queries.";
  // A tuple and not an array, because the entries differ in type: `search` points to a string and
  // `tags` to a vector. The third argument of `member` is a description and may be left out.
  static constexpr auto members = std::tuple{
      contract::member("search", &S::search, "The search text as typed."),
      contract::member("tags", &S::tags, "Chosen tags, by display name."),
      contract::member("sort", &S::sort),
      contract::member("showHidden", &S::show_hidden),
  };
};

// The texts for these values stand in the description below and also in `read_sync_filter`; a new
// value has to be added in both places.
enum class SyncFilter { all, synced, unsynced };

template <>
struct Contract<SyncFilter> {
  static constexpr std::string_view name = "SyncFilter";
  static constexpr std::string_view doc = "Which objects a producer's detail lists.";
  // Every entry has the same type here, so an array works, and its size is deduced from the
  // entries. Text and enumerator sit in one entry, so their order need not follow the enumeration.
  static constexpr std::array values{contract::value("all", SyncFilter::all),
                                     contract::value("synced", SyncFilter::synced),
                                     contract::value("unsynced", SyncFilter::unsynced)};
};

// Results.

struct FilteredProducerSummary {
  std::string name;
  // The counts start at zero because a plain integer member would otherwise be left indeterminate
  // in a default-built summary.
  std::int64_t matching_object_count = 0;
  std::int64_t total_object_count = 0;
  std::int64_t downloadable_count = 0;
  std::int64_t synced_count = 0;
  std::int64_t total_size = 0;
  std::vector<std::string> thumbnail_urls;
  std::vector<std::string> tags;
  // Without a value the key is still written, as null.
  std::optional<std::string> latest_updated_at;
  bool hidden = false;
};

template <>
struct Contract<FilteredProducerSummary> {
  using S = FilteredProducerSummary;
  static constexpr std::string_view name = "FilteredProducerSummary";
  static constexpr std::string_view doc = "One producer card.";
  // The entries keep the order in which `write_json` for this type writes its keys; comparisons of
  // whole JSON texts depend on that order.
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

struct FilteredTagEntry {
  // `FilterRequest` describes its tags as display names, so this is the spelling a filter carries,
  // not `normalized`.
  std::string display_name;
  std::string normalized;
  std::int64_t object_count = 0;
  bool selected = false;
};

template <>
struct Contract<FilteredTagEntry> {
  using S = FilteredTagEntry;
  static constexpr std::string_view name = "FilteredTagEntry";
  static constexpr std::string_view doc = "One tag of the tag filter.";
  static constexpr auto members = std::tuple{
      contract::member("displayName", &S::display_name), contract::member("normalized", &S::normalized),
      contract::member("objectCount", &S::object_count), contract::member("selected", &S::selected)};
};

struct ProducerDetailFile {
  std::string file_name;
  // An unknown size stays empty and is written as null, which keeps it apart from a real size of
  // 0.
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
  RawJson kind;      // stored document, passed through
  RawJson download;  // stored document, passed through
  bool synced = false;
  // Independent of `synced` as far as this type goes: nothing here forces a path to be present
  // when the flag is true.
  std::optional<std::string> local_path;
  std::string object_id;
  // The same object's id as a number, next to the text form: "12" and 12 in the tests. Neither is
  // derived from the other here, so both must be set.
  std::int64_t numeric_object_id = 0;
  std::string producer;
  std::string pack;
};

template <>
struct Contract<ProducerDetailFile> {
  using S = ProducerDetailFile;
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

struct ProducerDetailObject {
  std::string object_id;
  std::string name;
  std::string pack;
  std::optional<std::string> thumbnail_url;
  std::int64_t total_size = 0;
  // Stored on its own and not computed from `files`; the code that fills the object has to keep
  // the two in step.
  std::int64_t file_count = 0;
  std::int64_t synced_count = 0;
  bool hidden = false;
  std::vector<std::string> tags;
  // Held by value, so the file structure has to be complete before this point. In JSON each file
  // is a nested object in an array, and an empty list is written as [].
  std::vector<ProducerDetailFile> files;
};

template <>
struct Contract<ProducerDetailObject> {
  using S = ProducerDetailObject;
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

// A default-built value is already a valid answer: five zeros and a null `generatedAt`.
struct LibraryStats {
  std::int64_t total_objects = 0;
  std::int64_t total_files = 0;
  // Signed, like the other totals; a negative number would be written unchanged.
  std::int64_t total_size = 0;
  std::int64_t producer_count = 0;
  std::int64_t synced_count = 0;
  std::optional<std::string> generated_at;
};

template <>
struct Contract<LibraryStats> {
  using S = LibraryStats;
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

struct SearchMiss {
  std::string term;
  std::int64_t miss_count = 0;
  // A plain string, unlike the optional `generated_at` above: when unset it is written as an empty
  // text, not as null.
  std::string last_missed_at;
};

template <>
struct Contract<SearchMiss> {
  using S = SearchMiss;
  static constexpr std::string_view name = "SearchMiss";
  static constexpr std::string_view doc = "A search text that found nothing.";
  // The number in the middle is why this too is a tuple: its member pointer has another type than
  // its neighbours.
  static constexpr auto members =
      std::tuple{contract::member("term", &S::term), contract::member("missCount", &S::miss_count),
                 contract::member("lastMissedAt", &S::last_missed_at)};
};

struct SyncedFileRecord {
  std::string object_id;
  std::string producer;
  std::string file_name;
  // May hold bytes that are not valid UTF-8, as file names can. The JSON writers replace such
  // bytes, so the path in the output can differ from the one stored here.
  std::string path;
  // Empty when no size is recorded; it then appears as null and not as 0.
  std::optional<std::int64_t> size;
};

template <>
struct Contract<SyncedFileRecord> {
  using S = SyncedFileRecord;
  static constexpr std::string_view name = "SyncedFileRecord";
  static constexpr std::string_view doc = "One file recorded as present on disk.";
  static constexpr auto members =
      std::tuple{contract::member("objectId", &S::object_id), contract::member("producer", &S::producer),
                 contract::member("fileName", &S::file_name), contract::member("path", &S::path),
                 contract::member("size", &S::size)};
};

}  // namespace qb
