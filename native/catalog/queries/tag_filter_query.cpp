/*
 * Answers one filter request by one of three routes. Without search text and tags,
 * visible_tag_facets counts the library directly; otherwise facet_object_ids finds the objects and
 * tag_facets counts their tags. Both counted routes finish in prefix_tag_keys and
 * build_tag_entries, while an empty id list goes to requested_tag_entries. An error from any
 * database step ends the query and is returned.
 */
#include "catalog/queries/tag_filter_query.hpp"

#include <string>

#include "catalog/embedding/tags.hpp"
#include "catalog/queries/tag_entries.hpp"
#include "catalog/queries/visible_tag_facets.hpp"
#include "catalog/search/search_text.hpp"

namespace qb::catalog {
namespace {

// The objects whose tags are counted.
Result<ObjectIds> facet_object_ids(const CatalogConnection& connection, const TextEmbedder& embed,
                                   const FilterRequest& filter, std::string_view query) {
  if (query.empty()) {
    auto visible = visible_object_ids(connection, filter.show_hidden.value_or(false));
    if (!visible) return fail(visible.error());
    return filter_by_tags(connection, *visible, filter.tags);
  }
  return hybrid_search(connection, embed, query, "filtered_tags");
}

}  // namespace

Result<std::vector<FilteredTagEntry>> query_filtered_tags(const CatalogConnection& connection,
                                                          const TextEmbedder& embed,
                                                          const FilterRequest& filter) {
  // Index i belongs to filter.tags[i]; requested_tag_entries relies on this pairing, so no key may
  // be skipped or merged here.
  std::vector<std::string> filter_tag_keys;
  filter_tag_keys.reserve(filter.tags.size());
  for (const std::string& tag : filter.tags) filter_tag_keys.push_back(normalize_tag(tag));

  const std::string_view query = search_query_text(filter.search);
  if (query.empty() && filter.tags.empty()) {
    // Nothing narrows the library: its tags are counted without listing every visible id.
    auto facets = visible_tag_facets(connection, filter.show_hidden.value_or(false));
    if (!facets) return fail(facets.error());
    // filter_tag_keys is empty on this route, so no pill comes out selected.
    return build_tag_entries(*facets, prefix_tag_keys(*facets), filter_tag_keys);
  }
  auto ids = facet_object_ids(connection, embed, filter, query);
  if (!ids) return fail(ids.error());
  // build_tag_entries makes pills only from facets, so without this branch the selected tags would
  // disappear from the row. A search without hits and without tags gives an empty list.
  if (ids->empty()) return requested_tag_entries(filter.tags, filter_tag_keys);

  auto facets = tag_facets(connection, *ids);
  if (!facets) return fail(facets.error());
  return build_tag_entries(*facets, prefix_tag_keys(*facets), filter_tag_keys);
}

}  // namespace qb::catalog
