#pragma once

// Key pairs and signatures made by Debian's minisign at test time; no secret key is ever kept.

#include <filesystem>
#include <string>

namespace qb::shell::updater::testing {

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);
std::string base64(const std::string& bytes);

class MinisignKey {
 public:
  // Generates a key pair without a password in `folder` under `name`.
  MinisignKey(const std::filesystem::path& folder, const std::string& name);

  // The public key file's text.
  const std::string& public_key_file() const { return public_key_file_; }
  // The signature file's text for `file`: prehashed ("ED") unless `legacy`.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:update.AppImage") const;

 private:
  std::filesystem::path secret_;
  std::string public_key_file_;
};

}  // namespace qb::shell::updater::testing
