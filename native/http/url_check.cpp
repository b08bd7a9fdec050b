/*
 * Answers questions about URL text with libcurl's URL parser, without a lookup or a connection.
 * Both checks share one parsing step; the origin check then reads the parts and refuses at the
 * first that does not fit.
 */
#include "http/url_check.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace qb::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

UrlHandle parse(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  std::string copy(text);
  if (copy.find('\0') != std::string::npos) return nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

bool parses_as_url(std::string_view text) { return parse(text) != nullptr; }

bool is_loopback_origin(std::string_view text) {
  auto url = parse(text);
  if (!url) return false;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
      part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT)) {
    return false;
  }
  auto path = part(url.get(), CURLUPART_PATH);
  if (path && *path != "/" && !path->empty()) return false;
  auto host = part(url.get(), CURLUPART_HOST);
  if (!host) return false;
  if (*host == "localhost") return true;
  if (*host == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host->c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

}  // namespace qb::http
