#include "catalog/embedding/tags.hpp"

#include <unicode/ucasemap.h>

#include <memory>

namespace qb::catalog {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One root-locale case map per thread: a UCaseMap is not safe to share while in use.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Pure ASCII text (nearly every tag) is lowercased without a round trip through ICU.
bool is_ascii(std::string_view text) {
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string lowercase_text(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UCaseMap* map = root_case_map();
  if (map == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 3)) return std::string(text);
  // Lowercasing grows a UTF-8 text by at most a factor of 3/2 (U+0130 -> "i\u0307"); start
  // with room for that and retry with the exact size ICU asks for.
  std::string out(text.size() + text.size() / 2 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                  static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string normalize_tag(std::string_view display_name) {
  std::string lowered = lowercase_text(display_name);
  std::string text;
  text.reserve(lowered.size());
  for (char c : lowered) {
    if (c != '-' && c != ' ') text.push_back(c);
  }
  const std::size_t n = text.size();
  if (n <= 3) return text;
  // Plural endings, first matching rule only. The endings are ASCII, so cutting bytes never
  // splits a character. The endings that lose "es" share no ending with "ies" or "ves", so they
  // are tried together.
  if ((n >= 6 && ends_with(text, "sses")) ||
      (n >= 5 && (ends_with(text, "xes") || ends_with(text, "ches") || ends_with(text, "shes")))) {
    text.resize(n - 2);
  } else if (n >= 6 && ends_with(text, "ies")) {
    text.resize(n - 3);
    text += 'y';
  } else if (n >= 5 && ends_with(text, "ves")) {
    text.resize(n - 3);
    text += 'f';
  } else if (ends_with(text, "s") && !ends_with(text, "ss")) {
    text.resize(n - 1);
  }
  return text;
}

}  // namespace qb::catalog
