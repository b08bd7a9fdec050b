/*
 * Decides whether a downloaded image may be installed by holding the fields of its signature
 * comment against the running version, the offered version and the download address. The comment
 * is split into fields once, then the checks run in a fixed order and the first mismatch gives the
 * refusal. No state is kept between calls, and the signature itself is not verified here.
 */
#include "shell/updater/signed_release.hpp"

#include <utility>

namespace qb::shell::updater {

SignedRelease parse_signed_release(std::string_view trusted_comment) {
  SignedRelease release;
  bool seen_version = false, seen_file = false;
  while (!trusted_comment.empty()) {
    const auto start = trusted_comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    trusted_comment.remove_prefix(start);
    const auto end = trusted_comment.find_first_of(" \t");
    const std::string_view word = trusted_comment.substr(0, end);
    // Removes the word's own length, not `end`: for the last word `end` is npos, while the length
    // stays in bounds and empties the view.
    trusted_comment.remove_prefix(word.size());
    // The first of a repeated field counts: a second cannot override what was checked.
    if (word.starts_with("version:") && !std::exchange(seen_version, true)) {
      release.version = word.substr(8);
    } else if (word.starts_with("file:") && !std::exchange(seen_file, true)) {
      release.file = word.substr(5);
    }
  }
  return release;
}

std::string release_file_name(std::string_view url) {
  // Cutting the query first keeps its slashes out of the search below.
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  // With no slash left, rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
  return std::string(url.substr(url.rfind('/') + 1));
}

Status check_signed_release(std::string_view trusted_comment, const SemVer& running,
                            std::string_view running_text, std::string_view offered_version,
                            std::string_view url) {
  const SignedRelease release = parse_signed_release(trusted_comment);
  const auto signed_version = parse_semver(release.version);
  if (!signed_version) return fail("the signature names no version");
  if (release.file.empty()) return fail("the signature names no file");
  if (compare_semver(*signed_version, running) <= 0) {
    return fail("the signed version " + release.version + " is not newer than " + std::string(running_text));
  }
  const auto offered = parse_semver(offered_version);
  // Compares precedence, not text, so a signed "0.3.0+build.7" matches an offered "0.3.0".
  if (!offered || compare_semver(*signed_version, *offered) != 0) {
    return fail("the signed version " + release.version + " is not the offered " +
                std::string(offered_version));
  }
  if (const std::string downloaded = release_file_name(url); release.file != downloaded) {
    return fail("the signature is for " + release.file + ", not " + downloaded);
  }
  return {};
}

}  // namespace qb::shell::updater
