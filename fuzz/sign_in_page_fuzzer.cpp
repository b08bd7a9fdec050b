// The marketplace's sign-in page: its text decoded by its declared charset, and the form's token.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/sign_in_page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first line, when there is one, is the Content-Type header the page came with.
  const auto newline = bytes.find('\n');
  const std::optional<std::string_view> content_type =
      newline == std::string_view::npos ? std::nullopt : std::optional(bytes.substr(0, newline));
  const auto body = newline == std::string_view::npos ? bytes : bytes.substr(newline + 1);
  const std::string page = qb::sync::decode_page_text(body, content_type);
  (void)qb::sync::extract_csrf_token(page);
  (void)qb::sync::session_cookie_from_response({{"Set-Cookie", std::string(bytes)}});
  return 0;
}
