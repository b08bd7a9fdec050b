// A release's public key and signature files, and the trusted comment a signature carries.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/updater/minisign.hpp"
#include "shell/updater/signed_release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qb::shell::updater::parse_minisign_public_key(text);
  // A fixed key and file: the input is the signature.
  qb::shell::updater::MinisignPublicKey key;
  key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::byte file[] = {std::byte{'q'}, std::byte{'b'}};
  (void)qb::shell::updater::verify_minisign(std::span(file), text, key);
  (void)qb::shell::updater::parse_signed_release(text);
  (void)qb::shell::updater::release_file_name(text);
  return 0;
}
