/*
 * Answers library queries and hide requests by taking each call through the same path: check the
 * sync folder, open a catalog connection for this call alone, run one or two catalog functions,
 * and turn their errors into the form the command answers with. Queries open the catalog read-only
 * and leave a missing one missing, while hiding opens it for writing. Writes go through the
 * reactive layer held in the state, which is also where a hide asks for an early flush. Searches
 * share the embedding service of the state.
 */
#include "shell/commands/library_commands.hpp"

#include <filesystem>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/embedding/embedding_service.hpp"
#include "catalog/queries/hiding.hpp"
#include "catalog/queries/library_index_readback.hpp"
#include "catalog/queries/library_stats.hpp"
#include "catalog/queries/producer_detail_query.hpp"
#include "catalog/queries/producer_list_query.hpp"
#include "catalog/queries/search_misses.hpp"
#include "catalog/queries/tag_filter_query.hpp"
#include "catalog/search/search_candidates.hpp"
#include "catalog/search/search_text.hpp"
#include "core/error_texts.hpp"
#include "shell/commands/authorized_folder.hpp"

namespace qb::shell {
namespace {

// Wraps a catalog error text as the `database` kind. The filter commands use it for failures after
// the folder check; a refused folder is reported as `invalid_filter` instead.
std::unexpected<FilterError> database_error(std::string text) {
  return std::unexpected(FilterError{FilterError::Kind::database, std::move(text)});
}

// A read-only connection for a query; "no_catalog" before the first refresh created one.
Result<catalog::CatalogConnection> open_for_query(const std::filesystem::path& folder) {
  // The result has two layers: an error when opening failed, and an empty optional when there is
  // no catalog to open. The checks take them in that order, because the second one dereferences
  // the result.
  auto connection = catalog::open_catalog_read_only(folder);
  if (!connection) return fail(connection.error());
  if (!*connection) return fail(kNoCatalog);
  return std::move(**connection);
}

// Opens the catalog for a change, tied to the state's reactive layer so that the change can be
// announced. A missing catalog is created here, so the hide commands do not answer "no_catalog".
// `state.reactive` must be set.
Result<catalog::CatalogConnection> open_for_writing(const AppState& state,
                                                    const std::filesystem::path& folder) {
  return catalog::open_catalog(folder, *state.reactive);
}

// The semantic half of a search. Without a model the search goes on with full text alone.
catalog::TextEmbedder text_embedder(AppState& state) {
  // The lambda holds its own copy of the pointer, not a reference to `state`, and embeds nothing
  // until the search calls it.
  return [embedding = state.embedding](std::string_view text) -> Result<std::vector<float>> {
    return catalog::embed_text(*embedding, text);
  };
}

}  // namespace

// Lists the producers that fit the filter. The search and the tags are first resolved to candidate
// ids, then the producers are queried from those ids, so an error in either step comes back as a
// `database` error.
FilterResult<std::vector<catalog::FilteredProducerSummary>> filtered_producers(
    AppState& state, const SyncDir& sync_dir, const catalog::FilterRequest& filter) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return std::unexpected(FilterError{FilterError::Kind::invalid_filter, folder.error()});
  auto connection = open_for_query(*folder);
  if (!connection) return database_error(connection.error());
  auto candidates = catalog::resolve_candidate_ids(*connection, text_embedder(state), filter);
  if (!candidates) return database_error(candidates.error());

  // A filter without the flag counts as false, and both queries below get the same value.
  const bool show_hidden = filter.show_hidden.value_or(false);
  // An empty optional means that the filter restricts nothing, so all producers are listed. A set
  // that is present but holds no ids is different: it goes on to the matching query and can end as
  // a miss.
  if (!*candidates) {
    auto all = catalog::query_all_producers(*connection, show_hidden, filter.sort);
    if (!all) return database_error(all.error());
    return std::move(*all);
  }
  auto matching = catalog::query_matching_producers(*connection, **candidates, show_hidden, filter.sort);
  if (!matching) return database_error(matching.error());
  // Emptiness is judged after hidden producers have been left out, so a search that hits only a
  // hidden producer counts as a miss too.
  if (matching->empty()) {
    // Tags alone that match nothing are no search gap; only what the user typed is counted.
    const std::string_view term = catalog::search_query_text(filter.search);
    if (!term.empty()) catalog::record_search_miss(*folder, term, *state.reactive);
  }
  return std::move(*matching);
}

// Leaves the candidate step to the tag query, which takes the whole filter and the embedder.
// Errors take the same two forms as in `filtered_producers`.
FilterResult<std::vector<catalog::FilteredTagEntry>> filtered_tags(AppState& state, const SyncDir& sync_dir,
                                                                   const catalog::FilterRequest& filter) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return std::unexpected(FilterError{FilterError::Kind::invalid_filter, folder.error()});
  auto connection = open_for_query(*folder);
  if (!connection) return database_error(connection.error());
  auto entries = catalog::query_filtered_tags(*connection, text_embedder(state), filter);
  if (!entries) return database_error(entries.error());
  return std::move(*entries);
}

// Resolves the filter as the producer list does, but passes the optional candidates on unopened,
// so the detail query itself handles a filter that restricts nothing. Errors are plain texts here,
// not a `FilterError`.
Result<std::vector<catalog::ProducerDetailObject>> producer_detail(AppState& state, const SyncDir& sync_dir,
                                                                   const std::string& producer,
                                                                   std::optional<bool> show_hidden,
                                                                   const catalog::FilterRequest& filter,
                                                                   catalog::SyncFilter sync_filter) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto connection = open_for_query(*folder);
  if (!connection) return fail(connection.error());
  auto candidates = catalog::resolve_candidate_ids(*connection, text_embedder(state), filter);
  if (!candidates) return fail(candidates.error());
  // The panel's own flag decides about hidden objects; the filter's only reaches the search.
  return catalog::query_producer_detail(*connection, producer, show_hidden.value_or(false), *candidates,
                                        sync_filter);
}

// Opens the catalog directly and not through `open_for_query`, which would turn a missing catalog
// into the error "no_catalog". A catalog that exists but fails to open is still an error, not
// null.
Result<std::optional<Json>> read_library_index(AppState& state, const SyncDir& sync_dir) {
  // Another folder, no catalog yet and no index yet all read as "nothing to read".
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return std::nullopt;
  auto connection = catalog::open_catalog_read_only(*folder);
  if (!connection) return fail(connection.error());
  if (!*connection) return std::nullopt;
  auto document = catalog::assemble_library_index(**connection);
  if (!document) return std::nullopt;
  // Checked before it is returned, so the page gets either an index within its bounds or an error.
  // The same rows that pass with version 5 are refused with version 4.
  if (!catalog::validate_library_index(*document)) return fail("invalid_index_payload");
  return document;
}

Result<catalog::LibraryStats> library_stats(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto connection = open_for_query(*folder);
  if (!connection) return fail(connection.error());
  return catalog::read_library_stats(*connection);
}

Result<std::vector<catalog::SearchMiss>> search_misses(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto connection = open_for_query(*folder);
  if (!connection) return fail(connection.error());
  return catalog::read_search_misses(*connection);
}

// Writes the flag, then asks for a flush. The order matters: a flush requested before the change
// would have nothing of it to deliver. When the change fails, its error is returned and no flush
// is requested.
Status set_producer_hidden(AppState& state, const SyncDir& sync_dir, const std::string& producer,
                           bool hidden) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto connection = open_for_writing(state, *folder);
  if (!connection) return fail(connection.error());
  if (auto changed = catalog::set_producer_hidden(*connection, producer, hidden); !changed) return changed;
  // The page should redraw at once, not after the change forwarder's gathering window.
  catalog::request_reactive_flush(*state.reactive);
  return {};
}

// Follows the same steps as `set_producer_hidden` for a single object. An id the catalog does not
// hold is no error: hiding object 7 in a newly created catalog succeeds.
Status set_object_hidden(AppState& state, const SyncDir& sync_dir, std::int64_t object_id, bool hidden) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto connection = open_for_writing(state, *folder);
  if (!connection) return fail(connection.error());
  if (auto changed = catalog::set_object_hidden(*connection, object_id, hidden); !changed) return changed;
  catalog::request_reactive_flush(*state.reactive);
  return {};
}

}  // namespace qb::shell
