/*
 * Reads what signing in needs from a web response: page text as UTF-8, the form's token and the
 * session cookie. decode_page_text picks a decoding from the byte-order mark, then the declared
 * charset, and falls back to UTF-8, so it returns text for whatever bytes it gets. The token and
 * cookie readers return none when they find nothing usable.
 */
#include "sync/sign_in_page.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>

#include "core/utf8.hpp"

namespace qb::sync {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // std::tolower requires a value in the unsigned char range; a negative char would be undefined
  // behaviour.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The charset parameter of a Content-Type value, unquoted; empty when none is named.
std::string charset_of(std::string_view content_type) {
  // The whole value is lowered, not just the parameter name, and decode_page_text relies on that
  // when it compares with "utf-8". For example, 'text/html; Charset="ISO-8859-1"; x=y' gives
  // "iso-8859-1".
  std::string lowered = lower_ascii(content_type);
  auto at = lowered.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view value = std::string_view(lowered).substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = trim_space(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::string lossy_utf8(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }

std::optional<std::string> convert(std::string_view bytes, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened to find out whether ICU knows the charset; the conversion below takes the name and not
  // this converter.
  UConverter* converter = ucnv_open(charset, &status);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // Leaves three UTF-8 bytes for each input byte plus 16 spare, so 10 bytes get room for 46. If
  // the output still did not fit, ICU would report a failure and the result would be none.
  std::string out(bytes.size() * 3 + 16, '\0');
  status = U_ZERO_ERROR;
  // Undecodable input becomes the substitution character, which ICU writes as U+FFFD in UTF-8.
  int32_t length = ucnv_convert("UTF-8", charset, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return lossy_utf8(out);
}

}  // namespace

std::optional<std::string> extract_csrf_token(std::string_view html) {
  auto name = html.find("name=\"_csrf_token\"");
  if (name == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kValue = "value=\"";
  // Searching from the name onwards skips the values of fields that stand earlier in the page.
  auto value = html.find(kValue, name);
  if (value == std::string_view::npos) return std::nullopt;
  auto start = value + kValue.size();
  auto end = html.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(html.substr(start, end - start));
}

bool is_visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

std::optional<std::string> session_cookie_from_response(const std::vector<http::Header>& headers) {
  constexpr std::string_view kPrefix = "PHPSESSID=";
  for (const auto& header : headers) {
    if (lower_ascii(header.name) != "set-cookie") continue;
    // This comes before the prefix test, so an unusable Set-Cookie header ends the search even if
    // it sets a different cookie.
    if (!is_visible_ascii(header.value)) return std::nullopt;
    std::string_view value = header.value;
    if (!value.starts_with(kPrefix)) continue;
    value.remove_prefix(kPrefix.size());
    value = trim_space(value.substr(0, value.find(';')));
    // A blank value, as in "PHPSESSID=; path=/", does not end the search; a later header may still
    // hold the session.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::string decode_page_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return lossy_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    // The mark is cut off so it does not appear in the text, which is why the byte order must be
    // named explicitly. If the conversion fails, control goes on to the charset below with the
    // bytes uncut.
    if (auto text = convert(bytes.substr(2), "UTF-16LE")) return *text;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    if (auto text = convert(bytes.substr(2), "UTF-16BE")) return *text;
  }
  std::string charset = content_type ? charset_of(*content_type) : std::string();
  // A missing Content-Type and one without a charset both leave the name empty and end up here.
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return lossy_utf8(bytes);
  // An unknown charset reads as UTF-8.
  if (auto text = convert(bytes, charset.c_str())) return *text;
  return lossy_utf8(bytes);
}

}  // namespace qb::sync
