#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace qb::shell::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.push_back(strip_line_end(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The file's own text: given as is, or as base64 of it (the manifest and the packaged
// configuration carry it that way).
std::optional<std::string> file_text(std::string_view text) {
  if (text.starts_with(kUntrusted)) return std::string(text);
  std::string compact;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  auto decoded = base64_decode(compact);
  if (!decoded) return std::nullopt;
  return std::string(decoded->begin(), decoded->end());
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto key_from = [](std::string_view line) -> std::optional<MinisignPublicKey> {
    auto bytes = base64_decode(line);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
  };
  auto lines = lines_of(text);
  if (lines.size() == 1) {
    if (auto bare = key_from(lines[0])) return *bare;
  }
  auto file = file_text(text);
  if (!file) return fail("invalid public key: not a minisign public key");
  lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return fail("invalid public key: not a minisign public key");
  auto key = key_from(lines[1]);
  if (!key) return fail("invalid public key: not a minisign Ed25519 public key");
  return *key;
}

Result<std::string> verify_minisign(std::span<const std::byte> data, std::string_view signature,
                                    const MinisignPublicKey& key) {
  if (!sodium_ready()) return fail("signature check unavailable: libsodium failed to start");
  auto text = file_text(signature);
  if (!text) return fail("invalid signature: not a minisign signature");
  auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail("invalid signature: not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 74) return fail("invalid signature: malformed signature line");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool plain = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !plain) return fail("invalid signature: unsupported signature algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("invalid signature: signed with another key");
  }
  const std::uint8_t* signature_bytes = sig->data() + 10;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified = 0;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature_bytes, bytes, data.size(), key.key.data());
  }
  if (verified != 0) return fail("signature verification failed");

  const std::string_view trusted = lines[2].substr(kTrusted.size());
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return fail("invalid signature: malformed global signature");
  std::vector<unsigned char> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("trusted comment verification failed");
  }
  return std::string(trusted);
}

}  // namespace qb::shell::updater
