/*
 * Runs both URL tests over tables of a URL and its expected answer. The refused entries sit close
 * to accepted ones, so that each shows one rule at work.
 */
#include "shell/webview/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace qb::shell::webview {
namespace {

TEST(IsAppPage, AcceptsOnlyTheAppOrigin) {
  // In the ":80@evil" entry the text before the @ is user information and the host is "evil"; it
  // is refused because a colon follows the origin.
  const std::pair<const char*, bool> cases[] = {
      {"quillbox://localhost/index.html", true},
      {"quillbox://localhost", true},
      {"quillbox://localhost/?q=1", true},
      {"quillbox://localhost.evil.com/index.html", false},  // a longer host is another origin
      {"quillbox://localhost:80@evil/", false},
      {"quillbox://other/index.html", false},
      {"https://localhost/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    // Adds the URL to a failure message, since all entries share one assertion.
    SCOPED_TRACE(url);
    EXPECT_EQ(is_app_page(url), expected);
  }
}

TEST(OpensExternally, AdmitsWebMailAndPhoneLinksOnly) {
  // "https:" and "mailto:" have an allowed scheme but nothing after it, and "https:/x" lacks the
  // second slash.
  const std::pair<const char*, bool> cases[] = {
      {"https://www.myminifactory.com/object/1", true},
      {"HTTP://example.com", true},  // schemes compare without case
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quillbox://localhost/index.html", false},
      {"smb://host/share", false},
      {"https:", false},
      {"https:/x", false},
      {"mailto:", false},
      {"https://example.com/a b", false},  // white space could split an argument
      {"https://example.com/\n", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(opens_externally(url), expected);
  }
}

}  // namespace
}  // namespace qb::shell::webview
