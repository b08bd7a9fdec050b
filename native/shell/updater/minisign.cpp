/*
 * Checks minisign signatures with libsodium, over bytes in memory or over a file behind a
 * descriptor. Both verifying functions first have read_signature take the signature file apart and
 * compare its algorithm and key id, then check the signature over the data or its hash, and last
 * have trusted_comment_of check the global signature. That order matters: the comment is handed
 * out only after both signatures hold.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "core/errno_text.hpp"

namespace qb::shell::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix: what follows it is exactly the text the global
// signature covers.
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four characters give three bytes, and the extra three leave room for an incomplete group: the
  // 56 characters of a key line get 45 bytes and fill 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given somewhere to store `end`, libsodium stops at a foreign character and still reports
  // success, so `end` must be compared with the end of the text or trailing junk would pass.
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

// The lines are views into `text`, which must outlive them. Empty lines at the end are dropped,
// but one in the middle stays and counts towards the line counts the callers check.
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
  // No base64 text can start this way, since a colon is not in its alphabet, so the two forms
  // cannot be confused.
  if (text.starts_with(kUntrusted)) return std::string(text);
  std::string compact;
  // base64_decode ignores no characters, so line breaks and spaces of wrapped base64 have to go
  // first.
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  auto decoded = base64_decode(compact);
  if (!decoded) return std::nullopt;
  return std::string(decoded->begin(), decoded->end());
}

bool sodium_ready() {
  // The static makes libsodium start once, even with several threads calling; sodium_init answers
  // 1, not an error, when it was already started.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto key_from = [](std::string_view line) -> std::optional<MinisignPublicKey> {
    auto bytes = base64_decode(line);
    // A key line holds 42 bytes: 2 of algorithm, 8 of key id, 32 of key. Only "Ed" is a key
    // algorithm; "ED" occurs in signatures alone.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
  };
  auto lines = lines_of(text);
  // A single line may be the bare key or the base64 of a whole key file. The latter does not
  // decode to 42 bytes starting with "Ed", so it falls through to file_text.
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

namespace {

// A signature file's parts, checked for form and key before any byte of the file is read.
struct SignatureParts {
  bool prehashed = false;
  std::vector<std::uint8_t> line;  // algorithm, key id, signature
  std::string trusted_comment;
  std::string global_line;

  // Skips the 2 algorithm bytes and the 8 of the key id; the size check in read_signature
  // guarantees 64 bytes from here.
  const unsigned char* signature() const { return line.data() + 10; }
};

Result<SignatureParts> read_signature(std::string_view signature, const MinisignPublicKey& key) {
  if (!sodium_ready()) return fail("signature check unavailable: libsodium failed to start");
  auto text = file_text(signature);
  if (!text) return fail("invalid signature: not a minisign signature");
  auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail("invalid signature: not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the fixed offsets used later
  // rely on it.
  if (!sig || sig->size() != 74) return fail("invalid signature: malformed signature line");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool plain = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !plain) return fail("invalid signature: unsupported signature algorithm");
  // The key id is only a label, compared to give a clearer error. What proves the key is the
  // signature check itself.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("invalid signature: signed with another key");
  }
  // The comment and the last line are copied because `lines` points into `text`, which ends with
  // this function.
  return SignatureParts{prehashed, std::move(*sig), std::string(lines[2].substr(kTrusted.size())),
                        std::string(lines[3])};
}

bool verify_detached(const SignatureParts& parts, std::span<const unsigned char> message,
                     const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(parts.signature(), message.data(), message.size(), key.key.data()) == 0;
}

// The trusted comment, once the global signature shows it belongs to the file's signature.
Result<std::string> trusted_comment_of(const SignatureParts& parts, const MinisignPublicKey& key) {
  auto global = base64_decode(parts.global_line);
  // The verify call reads 64 bytes whatever the vector holds, so the length must be right
  // beforehand.
  if (!global || global->size() != crypto_sign_BYTES)
    return fail("invalid signature: malformed global signature");
  // The global signature covers the 64 signature bytes followed by the comment without its prefix:
  // a comment of 41 characters makes 105 signed bytes.
  std::vector<unsigned char> signed_comment(parts.signature(), parts.signature() + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), parts.trusted_comment.begin(), parts.trusted_comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("trusted comment verification failed");
  }
  return parts.trusted_comment;
}

std::string read_error(const std::string& what) { return "cannot read the installer: " + what; }

// Owns one mapping and unmaps it when it goes out of scope. Length 0 stands for no mapping at all,
// and copying is ruled out because two owners would unmap the same address.
class ReadOnlyMapping {
 public:
  ReadOnlyMapping(void* address, std::size_t length) : address_(address), length_(length) {}
  ~ReadOnlyMapping() {
    if (length_ != 0) ::munmap(address_, length_);
  }
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  std::span<const unsigned char> bytes() const {
    return {static_cast<const unsigned char*>(address_), length_};
  }

 private:
  void* address_;
  std::size_t length_;
};

}  // namespace

Result<std::string> verify_minisign(std::span<const std::byte> data, std::string_view signature,
                                    const MinisignPublicKey& key) {
  auto parts = read_signature(signature, key);
  if (!parts) return fail(std::move(parts.error()));
  const std::span message(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  bool verified = false;
  if (parts->prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    verified = verify_detached(*parts, digest, key);
  } else {
    verified = verify_detached(*parts, message, key);
  }
  if (!verified) return fail("signature verification failed");
  return trusted_comment_of(*parts, key);
}

Result<std::array<std::uint8_t, 64>> minisign_prehash(const ReadInto& read) {
  // The result type spells out 64, which has to stay equal to libsodium's largest hash length.
  static_assert(crypto_generichash_BYTES_MAX == 64);
  if (!sodium_ready()) return fail("signature check unavailable: libsodium failed to start");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::byte> buffer(kMinisignReadBytes);
  for (;;) {
    auto length = read(buffer);
    if (!length) return fail(std::move(length.error()));
    // Zero bytes means the end, so `read` may hand out short pieces but must never answer 0 before
    // the file is done.
    if (*length == 0) break;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), *length);
  }
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

Result<std::string> verify_minisign_file(int fd, std::string_view signature, const MinisignPublicKey& key) {
  auto parts = read_signature(signature, key);
  if (!parts) return fail(std::move(parts.error()));
  bool verified = false;
  if (parts->prehashed) {
    // pread with an offset of its own starts at the first byte wherever the descriptor stands, and
    // leaves its position alone.
    off_t offset = 0;
    auto digest = minisign_prehash([&](std::span<std::byte> buffer) -> Result<std::size_t> {
      for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n >= 0) {
          offset += n;
          return static_cast<std::size_t>(n);
        }
        // A read interrupted by a signal is tried again at the same offset; any other error ends
        // the check.
        if (errno != EINTR) return fail(read_error(errno_text(errno)));
      }
    });
    if (!digest) return fail(std::move(digest.error()));
    verified = verify_detached(*parts, *digest, key);
  } else {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(read_error(errno_text(errno)));
    if (!S_ISREG(info.st_mode)) return fail(read_error("not a regular file"));
    const auto length = static_cast<std::size_t>(info.st_size);
    void* address = nullptr;
    // mmap refuses a length of 0, so an empty file is checked as an empty span instead.
    if (length != 0) {
      address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
      if (address == MAP_FAILED) return fail(read_error(errno_text(errno)));
    }
    const ReadOnlyMapping mapping(address, length);
    verified = verify_detached(*parts, mapping.bytes(), key);
  }
  if (!verified) return fail("signature verification failed");
  return trusted_comment_of(*parts, key);
}

}  // namespace qb::shell::updater
