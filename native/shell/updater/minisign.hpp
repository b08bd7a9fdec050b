#pragma once

// Signatures as minisign makes them: Ed25519 over the file ("Ed") or over its BLAKE2b-512 hash
// ("ED"), a key id naming the key, and a global signature binding the trusted comment to the
// signature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::shell::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A public key file ("untrusted comment: …" line, then the key line), as text or as the base64
// of that text, or the bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `data` against a signature file (as text or as the base64 of that text): the algorithm,
// the key id, the signature and the global signature over the trusted comment. Answers the
// trusted comment, which only now can be believed; fails with what did not match.
Result<std::string> verify_minisign(std::span<const std::byte> data, std::string_view signature,
                                    const MinisignPublicKey& key);

// Puts the next bytes of a file into `buffer` and answers how many; 0 at its end.
using ReadInto = std::function<Result<std::size_t>(std::span<std::byte> buffer)>;
// The buffer a prehashed file is read through, whatever the file's size.
inline constexpr std::size_t kMinisignReadBytes = std::size_t{64} * 1024;

// The BLAKE2b-512 hash that an "ED" signature signs, of all the bytes `read` hands out, read
// through one buffer of kMinisignReadBytes.
Result<std::array<std::uint8_t, 64>> minisign_prehash(const ReadInto& read);

// verify_minisign for the whole regular file open for reading as `fd`, read from disk: a
// prehashed signature over the file read piece by piece, the legacy one (Ed25519 over the whole
// file at once) over a read-only mapping of it, so that neither holds a copy of the file.
Result<std::string> verify_minisign_file(int fd, std::string_view signature, const MinisignPublicKey& key);

}  // namespace qb::shell::updater
