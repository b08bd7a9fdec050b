/*
 * Decides from the catalog what a sync has to fetch. Each stored entry is parsed, filtered by
 * object, turned into a URL and a target path, and compared with the file on disk. Files already
 * complete are collected apart, and the rest become the plan in stored order. The collected ones
 * are written to the catalog only after every row has been read, so an entry that fails the
 * planning leaves nothing recorded.
 */
#include "sync/download_plan.hpp"

#include <limits>
#include <system_error>

#include "catalog/catalog_database.hpp"
#include "catalog/store/downloadable_document.hpp"
#include "catalog/store/synced_file_layout.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "catalog/store/transaction.hpp"

namespace qb::sync {
namespace {

namespace stored = catalog::downloadable_document;

constexpr std::string_view kInvalidScheme = "invalid_download_scheme";

// An integer that fits a signed 64-bit value; fractions and larger numbers do not.
std::optional<std::int64_t> signed_integer(const Json& value) {
  // Unsigned values also count as integers for the JSON library, so they are tested first.
  // 9223372036854775808, one above the signed maximum, is refused here instead of wrapping to a
  // negative number.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// An absent member and one of the wrong kind give the same empty result, so callers cannot tell
// them apart.
std::optional<std::int64_t> signed_integer_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return signed_integer(*it);
}

// The fallback replaces an absent or non-text member; an empty string is text and is kept.
std::string text_member(const Json& object, std::string_view key, std::string_view fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

struct PresentFile {
  std::string object_id;
  std::string producer;
  std::string file_name;
  std::string path;
  std::optional<std::int64_t> size;
};

std::optional<std::int64_t> size_on_disk(const std::filesystem::path& path) {
  std::error_code error;
  // The overload with an error code reports a missing file as "no size" instead of throwing.
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

}  // namespace

Result<std::string> download_url(const Json& download, std::string_view base_url,
                                 std::int64_t numeric_object_id) {
  if (!download.is_object()) return fail(std::string(kInvalidScheme));
  auto scheme = download.find(stored::kScheme);
  if (scheme == download.end() || !scheme->is_string()) return fail(std::string(kInvalidScheme));
  const auto& name = scheme->get_ref<const std::string&>();
  const std::string base(base_url);
  const std::string object = std::to_string(numeric_object_id);
  // Settled before the id is read, because this scheme needs none. Any scheme below fails when the
  // id is missing, fractional or text.
  if (name == stored::kArchiveNameScheme) return base + "/download/" + object;
  const auto id = signed_integer_member(download, stored::kId);
  if (!id) return fail(std::string(kInvalidScheme));
  const std::string id_text = std::to_string(*id);
  if (name == stored::kArchiveIdScheme) return base + "/download/" + object + "?archive_id=" + id_text;
  if (name == stored::kFileIdScheme) return base + "/download/" + object + "?file_id=" + id_text;
  // The only form that leaves out the object's number: id 77 gives "/download/pdf/77/original".
  if (name == stored::kPdfOriginalScheme) return base + "/download/pdf/" + id_text + "/original";
  return fail(std::string(kInvalidScheme));
}

Result<DownloadPlan> plan_downloads(const std::filesystem::path& sync_dir, std::string_view base_url,
                                    const ObjectFilter& filter, const catalog::ReactiveLayer& layer) {
  auto connection = catalog::open_catalog(sync_dir, layer);
  if (!connection) return fail(std::move(connection.error()));
  return plan_downloads(*connection, sync_dir, base_url, filter);
}

Result<DownloadPlan> plan_downloads(const catalog::CatalogConnection& connection,
                                    const std::filesystem::path& sync_dir, std::string_view base_url,
                                    const ObjectFilter& filter) {
  auto query = connection.prepare("SELECT payload FROM downloadables ORDER BY ordinal ASC");
  if (!query) return fail(std::move(query.error()));

  DownloadPlan plan;
  std::vector<PresentFile> present;
  while (true) {
    auto row = query->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    auto text = query->column_text(0);
    if (!text) return fail("invalid_downloadable_payload");
    auto payload = parse_json(*text);
    if (!payload) return fail(std::move(payload.error()));
    if (!payload->is_object()) return fail("invalid_downloadable_payload");

    auto object_id = payload->find(stored::kObjectId);
    if (object_id == payload->end() || !object_id->is_string()) return fail("invalid_downloadable_object_id");
    // Refers into `payload`, which lives until the end of this round; the plan gets its own copy.
    const auto& id = object_id->get_ref<const std::string&>();
    // An entry the filter leaves out has passed the checks above, but its download document and
    // path are not looked at.
    if (!filter.empty() && !filter.contains(id)) continue;

    PlannedDownload planned;
    planned.object_id = id;
    planned.producer = text_member(*payload, stored::kProducer, "Unknown Producer");
    const std::string pack = text_member(*payload, stored::kPack, "Unknown Pack");
    planned.file_name = text_member(*payload, stored::kFileName, "download.zip");
    // Without a usable number the URL is still built, with 0 as the object:
    // "/download/0?file_id=5".
    const std::int64_t numeric_id = signed_integer_member(*payload, stored::kNumericObjectId).value_or(0);

    auto download = payload->find(stored::kDownload);
    if (download == payload->end()) return fail("invalid_downloadable_download");
    auto url = download_url(*download, base_url, numeric_id);
    if (!url) return fail(std::move(url.error()));
    planned.url = std::move(*url);

    auto target = catalog::downloadable_local_path(sync_dir, planned.producer, pack, planned.file_name);
    if (!target) return fail("invalid_local_path");
    planned.target = std::move(*target);
    planned.expected_size = signed_integer_member(*payload, stored::kSize);

    const auto found = size_on_disk(planned.target);
    // With a listed size the file must match it exactly: listed 5 and found 3 means fetching
    // again. Without one, any file found counts as complete, even an empty one.
    if (found && (!planned.expected_size || *planned.expected_size == *found)) {
      present.push_back({std::move(planned.object_id), std::move(planned.producer),
                         std::move(planned.file_name), planned.target.string(),
                         size_on_disk(planned.target)});
    } else {
      plan.push_back(std::move(planned));
    }
  }

  // A file that cannot be recorded now is found again by the next reconciliation or sync. One
  // transaction for them all: a commit each would sync the catalog's log once per file.
  if (present.empty()) return plan;
  // Taking the write lock at the start shows at once whether recording can go ahead.
  auto transaction = catalog::Transaction::begin_immediate(connection);
  auto upsert = catalog::SyncedFileUpsert::prepare(connection);
  // The plan rests on what is on disk, so it is returned as built even when the lock or the
  // statement cannot be had.
  if (!transaction || !upsert) return plan;
  for (const auto& file : present) {
    (void)upsert->run(file.object_id, file.producer, file.file_name, file.path, file.size);
  }
  (void)transaction->commit();
  return plan;
}

}  // namespace qb::sync
