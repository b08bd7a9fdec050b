/*
 * Turns the text of a release manifest into a ReleaseManifest, taking the one entry for this
 * build's platform. The required fields are read in turn and the first that is missing or of the
 * wrong type ends the parse with an error naming it; the optional ones simply stay empty.
 */
#include "shell/updater/release_manifest.hpp"

#include "core/json.hpp"

namespace qb::shell::updater {
namespace {

// `where` goes before the field's name, giving for example "invalid release manifest: platform
// linux-x86_64: `url` is missing or not text". An empty string counts as text and passes.
Result<std::string> text_field(const Json& object, const char* key, std::string_view where) {
  auto field = object.find(key);
  if (field == object.end() || !field->is_string()) {
    return fail("invalid release manifest: " + std::string(where) + "`" + key + "` is missing or not text");
  }
  return field->get<std::string>();
}

// A value of the wrong type counts as absent, so a number under `notes` does not spoil the
// release.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto field = object.find(key);
  if (field == object.end() || !field->is_string()) return std::nullopt;
  return field->get<std::string>();
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  auto document = parse_json(text);
  if (!document) return fail("invalid release manifest: " + document.error());
  if (!document->is_object()) return fail("invalid release manifest: not a JSON object");
  ReleaseManifest manifest;
  auto version = text_field(*document, "version", "");
  if (!version) return fail(version.error());
  manifest.version = std::move(*version);
  manifest.notes = optional_text(*document, "notes");
  manifest.pub_date = optional_text(*document, "pub_date");

  auto platforms = document->find("platforms");
  if (platforms == document->end() || !platforms->is_object()) {
    return fail("invalid release manifest: `platforms` is missing or not an object");
  }
  // Entries for other platforms are not looked at, so a mistake in one of them does no harm here.
  auto platform = platforms->find(std::string(kPlatformKey));
  if (platform == platforms->end() || !platform->is_object()) {
    return fail("the release manifest has no entry for " + std::string(kPlatformKey));
  }
  const std::string where = "platform " + std::string(kPlatformKey) + ": ";
  auto url = text_field(*platform, "url", where);
  if (!url) return fail(url.error());
  auto signature = text_field(*platform, "signature", where);
  if (!signature) return fail(signature.error());
  manifest.url = std::move(*url);
  manifest.signature = std::move(*signature);
  return manifest;
}

}  // namespace qb::shell::updater
