/*
 * Turns the service's detail answer for one object into the catalog's document with its fixed set
 * of members. Each member is looked up on its own, and a missing or unusable value is replaced by
 * a default instead of failing the whole object. Only an answer that is not a JSON object gives no
 * result.
 */
#include "sync/object_detail.hpp"

#include <string_view>

namespace qb::sync {
namespace {

// Uses `absent` only when the key is missing; a null from the service is copied as null. So a
// document without "id" gives 0, but {"id":null} gives null.
Json copied(const Json& document, std::string_view key, Json absent = nullptr) {
  const auto it = document.find(key);
  if (it == document.end()) return absent;
  return *it;
}

// Takes the value only if its JSON type matches exactly, so null or a number under "name" becomes
// the fallback.
Json of_type(const Json& document, std::string_view key, Json::value_t type, Json fallback) {
  const auto it = document.find(key);
  if (it != document.end() && it->type() == type) return *it;
  return fallback;
}

// Reads the names from categories.items; if either level has another shape, the result is an empty
// array.
Json category_names(const Json& document) {
  const auto categories = document.find("categories");
  if (categories == document.end() || !categories->is_object()) return Json::array();
  const auto items = categories->find("items");
  if (items == categories->end() || !items->is_array()) return Json::array();
  return Json(collect_json_tag_names(*items));
}

}  // namespace

std::vector<std::string> collect_json_tag_names(const Json& array) {
  std::vector<std::string> names;
  if (!array.is_array()) return names;
  for (const Json& element : array) {
    if (!element.is_object()) continue;
    const auto name = element.find("name");
    if (name != element.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

std::optional<Json> normalize_object_detail(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  // The catalog's document uses camelCase; the service's own camelCase members, if it ever sends
  // them, are not what it means by these fields and are ignored.
  return Json{
      {"categories", category_names(document)},
      {"description", copied(document, "description")},
      {"descriptionHtml", copied(document, "description_html")},
      {"designer", copied(document, "designer")},
      {"id", copied(document, "id", 0)},
      {"images", of_type(document, "images", Json::value_t::array, Json::array())},
      {"license", copied(document, "license")},
      {"name", of_type(document, "name", Json::value_t::string, "")},
      {"price", copied(document, "price")},
      {"printingDetails", copied(document, "printing_details")},
      {"printingDetailsHtml", copied(document, "printing_details_html")},
      {"publishedAt", copied(document, "published_at")},
      {"tags", of_type(document, "tags", Json::value_t::array, Json::array())},
      {"url", of_type(document, "url", Json::value_t::string, "")},
  };
}

}  // namespace qb::sync
