/*
 * Looks up headers and gathers whole bodies through the virtual methods of Response, so each
 * implementation gets the same matching and size cap. Reading a body uses up the response's
 * pieces, while header lookups can be repeated. The remaining helpers word the cap errors and
 * bound the connect timeout.
 */
#include "http/http_client.hpp"

#include <algorithm>
#include <iterator>

namespace qb::http {

bool same_header_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // Written out by hand so the locale plays no part and bytes outside A to Z compare exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::vector<std::string_view> Response::header_values(std::string_view name) const {
  // These views point into the response's own headers and must not outlive them.
  std::vector<std::string_view> values;
  for (const auto& header : headers()) {
    if (same_header_name(header.name, name)) values.emplace_back(header.value);
  }
  return values;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& header : headers()) {
    if (same_header_name(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

Result<std::string> Response::read_body(std::string_view answer, std::size_t max_bytes) {
  if (auto announced = content_length(); announced && static_cast<std::uint64_t>(*announced) > max_bytes)
    return fail(ErrorCode::too_large, answer_too_large_text(answer, max_bytes));
  std::string body;
  while (true) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    if (chunk->empty()) return body;
    // The gathered body stays within the cap, so this subtraction cannot wrap, as adding the sizes
    // could; a body of exactly the cap passes.
    if (chunk->size() > max_bytes - body.size())
      return fail(ErrorCode::too_large, answer_too_large_text(answer, max_bytes));
    // The first piece is taken as it is: most answers arrive in one.
    if (body.empty()) {
      body = std::move(*chunk);
    } else {
      body += *chunk;
    }
  }
}

std::string byte_count_text(std::uint64_t bytes) {
  constexpr std::string_view kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // Divides only while nothing is lost: 65536 becomes 64 KiB, but 1536 stays 1536 B.
  while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + std::string(kUnits[unit]);
}

std::string answer_too_large_text(std::string_view answer, std::uint64_t max_bytes) {
  return "the " + std::string(answer) + " answer is larger than " + byte_count_text(max_bytes);
}

std::int64_t clamp_connect_timeout(std::int64_t requested_ms) {
  // Zero or a negative request becomes 1,000, not an unlimited wait.
  return std::clamp<std::int64_t>(requested_ms, 1'000, 120'000);
}

}  // namespace qb::http
