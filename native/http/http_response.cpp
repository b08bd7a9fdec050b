#include "http/http_client.hpp"

#include <algorithm>

namespace qb::http {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::vector<std::string_view> Response::header_values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& header : headers()) {
    if (same_name(header.name, name)) values.emplace_back(header.value);
  }
  return values;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& header : headers()) {
    if (same_name(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

Result<std::string> Response::read_body() {
  std::string body;
  while (true) {
    auto chunk = next_chunk();
    if (!chunk) return fail(std::move(chunk.error()));
    if (chunk->empty()) return body;
    body += *chunk;
  }
}

std::int64_t clamp_connect_timeout(std::int64_t requested_ms) {
  return std::clamp<std::int64_t>(requested_ms, 1'000, 120'000);
}

}  // namespace qb::http
