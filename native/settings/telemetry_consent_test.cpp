/*
 * Checks the consent rules at three levels: the strict reader on bare text, the resolver with an
 * environment and a file set up for each case, and the value kept for the whole process. The first
 * two run through tables whose `why` text names the failing row. The resolver tests set both
 * switches explicitly, because a value inherited from the calling shell would otherwise decide the
 * outcome.
 */
#include "settings/telemetry_consent.hpp"

#include <gtest/gtest.h>

#include "settings/scoped_test_home.hpp"

namespace qb::settings {
namespace {

using testing::ScopedEnv;
using testing::ScopedTestHome;

TEST(ReadPartialConfig, ReadsOnlyTheConsentAndInsistsOnWellFormedJson) {
  struct Case {
    const char* why;
    std::string text;
    // Two layers keep three outcomes apart: `std::nullopt` is a failed read, `Consent()` a
    // successful read without an answer, and `Consent("granted")` a successful read with one.
    std::optional<std::optional<std::string>> expected;  // nothing: the read fails
  };
  using Consent = std::optional<std::string>;
  // The NUL case passes its length because a plain C string would end at the NUL: 30 bytes of
  // complete document, the NUL itself and 5 bytes after it make 36. The deeply nested case is
  // balanced, well-formed JSON, yet it must be refused, since a reader that recursed once per
  // bracket could exhaust the stack.
  const Case cases[] = {
      {"granted", R"({"telemetryConsent":"granted"})", Consent("granted")},
      {"null", R"({"telemetryConsent":null})", Consent()},
      {"absent", R"({"version":1})", Consent()},
      // other keys are not interpreted, so a bad version or syncDir does not matter
      {"other keys skipped",
       R"({"version":"x","syncDir":[{"a":[1,2.5e3,true,null]}],"telemetryConsent":"denied"})",
       Consent("denied")},
      {"nested consent key is not the consent", R"({"x":{"telemetryConsent":"granted"}})", Consent()},
      {"any text is read as text", R"({"telemetryConsent":"Granted"})", Consent("Granted")},
      {"blanks around", " \t\r\n{\"telemetryConsent\":\"granted\"} \n\n", Consent("granted")},
      {"empty array", "[]", Consent()},
      {"array of one", R"(["granted"])", Consent("granted")},
      {"array of null", "[null]", Consent()},
      // a duplicate would let two readers of the file see different answers
      {"duplicate key", R"({"telemetryConsent":"denied","telemetryConsent":"granted"})", std::nullopt},
      {"number", R"({"telemetryConsent":1})", std::nullopt},
      {"boolean", R"({"telemetryConsent":true})", std::nullopt},
      {"object", R"({"telemetryConsent":{"granted":null}})", std::nullopt},
      {"array value", R"({"telemetryConsent":["granted"]})", std::nullopt},
      {"array of two", R"(["granted","denied"])", std::nullopt},
      {"array element of another kind", "[1]", std::nullopt},
      {"stray character after", R"({"telemetryConsent":"granted"}x)", std::nullopt},
      {"second document after", R"({"telemetryConsent":"granted"}{})", std::nullopt},
      // the parser would end its input at the NUL byte and never see the rest
      {"NUL byte then more", std::string("{\"telemetryConsent\":\"granted\"}\0{\"a\":", 36), std::nullopt},
      {"malformed skipped value", R"({"other":[1,,2],"telemetryConsent":"granted"})", std::nullopt},
      {"empty", "", std::nullopt},
      {"string", R"("granted")", std::nullopt},
      {"number document", "1", std::nullopt},
      {"truncated", R"({"telemetryConsent":"granted")", std::nullopt},
      {"invalid UTF-8 in a skipped key", "{\"a\xFF\":1,\"telemetryConsent\":\"granted\"}", std::nullopt},
      {"deeply nested skipped value", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto partial = read_partial_config(c.text);
    // A mismatch must stop the test here. Past this line a successful read implies an expected
    // value, which makes the dereference of `c.expected` below valid.
    ASSERT_EQ(partial.has_value(), c.expected.has_value());
    if (partial) {
      EXPECT_EQ(partial->telemetry_consent, *c.expected);
    }
  }
}

TEST(ResolveTelemetryConsent, EnvironmentDeniesThenTheStoredAnswerDecides) {
  using Env = std::optional<std::string>;
  struct Case {
    const char* why;
    Env do_not_track;
    Env dnt;
    // An empty string is still a file, one with nothing in it, so it differs from no value at all.
    std::optional<std::string> config;  // nothing: no file
    ResolvedConsent expected;
  };
  const std::string granted = R"({"version":1,"syncDir":"/s","telemetryConsent":"granted"})";
  const std::string denied = R"({"version":1,"syncDir":"/s","telemetryConsent":"denied"})";
  // Rows that expect a denial from the environment store a grant, so the denial can come only from
  // the switch. With DO_NOT_TRACK at "0" and DNT at "yes", the first check is false and the second
  // still denies. The duplicate row gives the same answer twice and ends unanswered, which shows
  // that repetition itself is refused, not just conflict. "Granted" is read without error but
  // matches neither contract name.
  const Case cases[] = {
      {"stored granted", {}, {}, granted, ResolvedConsent::granted},
      {"stored denied", {}, {}, denied, ResolvedConsent::denied},
      {"DO_NOT_TRACK 1 overrides granted", "1", {}, granted, ResolvedConsent::denied},
      {"DO_NOT_TRACK true", "true", {}, granted, ResolvedConsent::denied},
      {"DNT yes", {}, "yes", granted, ResolvedConsent::denied},
      {"DO_NOT_TRACK 0 has no effect, DNT still denies", "0", "yes", granted, ResolvedConsent::denied},
      // only the exact lower-case values switch tracking off; nothing is trimmed
      {"DO_NOT_TRACK TRUE ignored", "TRUE", {}, granted, ResolvedConsent::granted},
      {"DNT on ignored", {}, "on", granted, ResolvedConsent::granted},
      {"DNT with a blank ignored", {}, "1 ", granted, ResolvedConsent::granted},
      {"DO_NOT_TRACK 0 does not grant", "0", {}, std::nullopt, ResolvedConsent::unanswered},
      {"no file", {}, {}, std::nullopt, ResolvedConsent::unanswered},
      {"not answered yet", {}, {}, R"({"version":1,"syncDir":"/s"})", ResolvedConsent::unanswered},
      // the consent does not depend on the rest of the configuration being usable
      {"version 2 but granted",
       {},
       {},
       R"({"version":2,"telemetryConsent":"granted"})",
       ResolvedConsent::granted},
      {"capitalised answer", {}, {}, R"({"telemetryConsent":"Granted"})", ResolvedConsent::unanswered},
      {"number", {}, {}, R"({"telemetryConsent":1})", ResolvedConsent::unanswered},
      {"duplicate key",
       {},
       {},
       R"({"telemetryConsent":"granted","telemetryConsent":"granted"})",
       ResolvedConsent::unanswered},
      {"stray character", {}, {}, granted + "x", ResolvedConsent::unanswered},
      {"trailing line breaks", {}, {}, granted + "\n\n", ResolvedConsent::granted},
      {"empty file", {}, {}, "", ResolvedConsent::unanswered},
      {"not UTF-8", {}, {}, "{\"telemetryConsent\":\"granted\",\"x\":\"\xFF\"}", ResolvedConsent::unanswered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Built anew for each row, so that a file written for one row cannot answer for a later row
    // that expects none.
    ScopedTestHome home;
    ScopedEnv do_not_track("DO_NOT_TRACK", c.do_not_track);
    ScopedEnv dnt("DNT", c.dnt);
    // Tests for presence, not for content, so the empty-file row does write its file.
    if (c.config) home.write_config(*c.config);
    EXPECT_EQ(resolve_telemetry_consent(), c.expected);
  }
}

TEST(ResolveTelemetryConsent, WithoutHomeIsUnanswered) {
  ScopedTestHome home;
  // With this grant stored and both switches unset, finding the file would give `granted`. The
  // expected `unanswered` therefore shows that the missing HOME alone ended the search.
  home.write_config(R"({"telemetryConsent":"granted"})");
  ScopedEnv do_not_track("DO_NOT_TRACK", std::nullopt);
  ScopedEnv dnt("DNT", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(resolve_telemetry_consent(), ResolvedConsent::unanswered);
}

TEST(ProcessTelemetryConsent, IsResolvedOnceAndThenKept) {
  ScopedTestHome home;
  ScopedEnv do_not_track("DO_NOT_TRACK", std::nullopt);
  ScopedEnv dnt("DNT", std::nullopt);
  home.write_config(R"({"telemetryConsent":"granted"})");
  // The kept value belongs to the process, so an earlier call in the same run may already have
  // fixed it. Comparing with `first` instead of a literal `granted` holds in either case.
  const ResolvedConsent first = process_telemetry_consent();
  home.write_config(R"({"telemetryConsent":"denied"})");
  // The file and the environment now both say no, so a fresh resolution would return `denied`.
  ScopedEnv now_forbidden("DO_NOT_TRACK", "1");
  EXPECT_EQ(process_telemetry_consent(), first);
}

}  // namespace
}  // namespace qb::settings
