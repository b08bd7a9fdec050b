#pragma once

// What a release's signature vouches for beyond its bytes. The trusted comment, which the global
// signature binds to the file's signature, names the version and the file it signs:
//   minisign -S -m quillbox-0.2.0-x86_64.AppImage -t "version:0.2.0 file:quillbox-0.2.0-x86_64.AppImage"
// Without that binding a manifest could offer any genuinely signed image, an older release
// among them, under a newer version number.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/updater/semver.hpp"

namespace qb::shell::updater {

// The fields of a trusted comment: space- or tab-separated "name:value" words; other words
// (minisign's own "timestamp:…", "hashed") are ignored. Empty where a field is missing.
struct SignedRelease {
  std::string version;
  std::string file;
};

SignedRelease parse_signed_release(std::string_view trusted_comment);

// The last path segment of `url` (without query or fragment): the file name a release is
// downloaded as.
std::string release_file_name(std::string_view url);

// Whether the verified `trusted_comment` allows installing the image downloaded from `url` for
// the offered `offered_version` over `running`. Fails with the refusal, one of:
//   "the signature names no version"
//   "the signature names no file"
//   "the signed version <signed> is not newer than <running>"
//   "the signed version <signed> is not the offered <offered>"
//   "the signature is for <file>, not <downloaded file>"
Status check_signed_release(std::string_view trusted_comment, const SemVer& running,
                            std::string_view running_text, std::string_view offered_version,
                            std::string_view url);

}  // namespace qb::shell::updater
