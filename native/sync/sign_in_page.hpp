#pragma once

// What the sign-in reads from the site's answers: the form's CSRF token, the session cookie,
// and the page's text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.hpp"

namespace qb::sync {

// The value of the first field named "_csrf_token": the text between the next `value="` after
// the name and the following double quote, taken as it stands (no entity decoding; may be
// empty). None when any of the three cannot be found.
std::optional<std::string> extract_csrf_token(std::string_view html);

// The PHPSESSID value from the response's Set-Cookie headers, in order received: the first
// non-blank value of one that begins "PHPSESSID=", cut at ";" and trimmed. A header holding any
// byte other than a tab or 0x20-0x7E ends the search with none.
std::optional<std::string> session_cookie_from_response(const std::vector<http::Header>& headers);

// Whether every byte is a tab or printable ASCII (what a usable Location or cookie holds).
bool is_visible_ascii(std::string_view text);

// The page's bytes as UTF-8 text: a byte-order mark decides for UTF-8 and UTF-16, else the
// charset the Content-Type names, else UTF-8; undecodable sequences become U+FFFD.
std::string decode_page_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace qb::sync
