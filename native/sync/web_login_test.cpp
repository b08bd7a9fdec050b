// The sign-in against the fake marketplace over real HTTP on 127.0.0.1.

#include "sync/web_login.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "sync/fake_marketplace/fake_marketplace.hpp"
#include "sync/service_endpoints.hpp"
#include "sync/sign_in_page.hpp"
#include "sync/validate_credentials.hpp"

namespace qb::sync {
namespace {

using fake::FakeMarketplace;
using fake::Fault;

// The fake accepts this pair without further setup; a test that wants a refusal changes the
// password.
constexpr const char* kEmail = "reader@example.com";
constexpr const char* kPassword = "open sesame";

// GoogleTest builds a new fixture for each test, so faults and logged requests start empty every
// time.
class WebLoginTest : public ::testing::Test {
 protected:
  // A failed ASSERT in `SetUp` keeps the test body from running against a server that is not
  // there.
  void SetUp() override { ASSERT_TRUE(fake_.start()); }
  Outcome<std::string> login(std::string_view email = kEmail, std::string_view password = kPassword) {
    return web_login(fake_.origin(), email, password, 5000);
  }
  // A sign-in page of a test's own: token and cookie of a session the form accepts.
  Fault page(int status, std::vector<std::string> headers, std::string body, int times = 1) {
    Fault fault;
    fault.status = status;
    // The given lines take the place of the fake's own headers, so a page without a Set-Cookie
    // line really sends no cookie. `times` says how many requests get this answer, and -1 puts no
    // limit on them.
    fault.replace_headers = true;
    fault.header_lines = std::move(headers);
    fault.body = std::move(body);
    fault.times = times;
    return fault;
  }
  static std::string form_with(std::string_view token) {
    // The name stands before the value, the order in which the token is looked for.
    return "<form><input type=\"hidden\" name=\"_csrf_token\" value=\"" + std::string(token) + "\"></form>";
  }

  FakeMarketplace fake_{fake::FakeLibrary{}};
};

// Follows one plain sign-in on the wire: a single GET of the page, then a single POST of the form,
// each with the headers it should have.
TEST_F(WebLoginTest, SignsInWithTheFormAndAnswersTheNewSessionCookie) {
  auto cookie = login();
  ASSERT_TRUE(cookie.has_value()) << cookie.error();

  auto pages = fake_.requests_to("/login");
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::pair<std::string, std::string>> page_headers;
  for (const auto& h : pages[0].headers) page_headers.emplace_back(h.name, h.value);
  // The whole list is compared in order, so an extra header, such as a cookie or one libcurl adds
  // by itself, fails the test.
  EXPECT_EQ(page_headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Host", "127.0.0.1:" + std::to_string(fake_.port())},
                              {"Accept", "text/html"},
                              {"User-Agent", "quillbox/0.1.0"}}));

  auto posts = fake_.requests_to("/login_check");
  ASSERT_EQ(posts.size(), 1u);
  const auto& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  // libcurl sends an Accept header of its own unless told not to, so its absence from the post has
  // to be checked.
  bool has_accept = false;
  std::string cookie_header, content_type;
  for (const auto& h : post.headers) {
    if (h.name == "Accept") has_accept = true;
    if (h.name == "Cookie") cookie_header = h.value;
    if (h.name == "Content-Type") content_type = h.value;
  }
  EXPECT_FALSE(has_accept);
  EXPECT_EQ(content_type, "application/x-www-form-urlencoded");
  // The page's cookie value alone (its attributes cut off), and the fields in form order.
  EXPECT_TRUE(cookie_header.starts_with("PHPSESSID=") && cookie_header.find(';') == std::string::npos)
      << cookie_header;
  // The @ arrives as %40 and the space as +. The token comes from the fake, so only the text
  // before its value is compared.
  EXPECT_TRUE(post.body.starts_with("_username=reader%40example.com&_password=open+sesame&_csrf_token="))
      << post.body;
  // The answer is the session the form post set, and that session is signed in.
  EXPECT_NE("PHPSESSID=" + *cookie, cookie_header);
}

TEST_F(WebLoginTest, TheSessionItAnswersOpensTheApi) {
  auto cookie = login();
  ASSERT_TRUE(cookie.has_value());
  // Uses the client a run uses for its API calls, to show that the cookie value alone carries the
  // session over from the client that signed in.
  auto client = build_http_client(5000);
  ASSERT_TRUE(client.has_value());
  auto listing = (*client)->send(
      {.method = "GET",
       .url = library_listing_url(fake_.origin()),
       .headers = {{"Cookie", "PHPSESSID=" + *cookie}, {"Accept", "application/json, text/plain, */*"}},
       .body = {},
       .deadline = {}});
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ((*listing)->status(), 200);
  // The fixture's library is empty, so a signed-in listing is an empty array.
  EXPECT_EQ((*listing)->read_body(), "[]");
}

TEST_F(WebLoginTest, FailuresOfTheSiteGetTheirExactTexts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Fault>> faults;
    std::string password = kPassword;
    std::string error;
  };
  // The token belongs to a real session, so in the row without a cookie the missing cookie is the
  // only thing wrong with the page.
  auto [sid, csrf] = fake_.issue_session();
  Fault post_answers_200;
  post_answers_200.status = 200;
  // The address is on another host, yet nothing is sent there: the post's redirect is judged by
  // its text and not followed.
  Fault post_to_login = page(302, {"Location: http://elsewhere.invalid/login"}, "");
  // The rows break the exchange at different steps. The wrong password needs no fault because the
  // fake itself refuses it.
  Case cases[] = {
      {"wrong password", {}, "nope", "Login failed: invalid email or password"},
      {"no token, no cookie: the token is checked first",
       {{"/login", page(200, {}, "<html>maintenance</html>")}},
       kPassword,
       "Login failed: could not find CSRF token"},
      {"token without cookie",
       {{"/login", page(200, {}, form_with(csrf))}},
       kPassword,
       "Login failed: no PHPSESSID"},
      {"redirect without Location",
       {{"/login", page(302, {}, "")}},
       kPassword,
       "Login failed: redirect without Location header"},
      {"Location with a byte >= 0x80",
       {{"/login", page(301, {"Location: /caf\xC3\xA9"}, "")}},
       kPassword,
       "Login failed: redirect without Location header"},
      {"post answered 200",
       {{"/login_check", post_answers_200}},
       kPassword,
       "Login failed: expected 302, got 200"},
      {"post sent back to a sign-in page elsewhere",
       {{"/login_check", post_to_login}},
       kPassword,
       "Login failed: invalid email or password"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults of an earlier row may still be waiting for requests and would otherwise answer this
    // one.
    fake_.clear_faults();
    for (auto& [route, fault] : c.faults) fake_.add_fault(route, fault);
    auto result = login(kEmail, c.password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    // The code matters as much as the text: it marks these failures as the site's refusal, apart
    // from transport trouble.
    EXPECT_EQ(result.error().code, ErrorCode::auth_failed);
  }
}

TEST_F(WebLoginTest, ThePostsRedirectDecidesSuccessByItsEnding) {
  struct Case {
    std::vector<std::string> headers;
    bool succeeds;
  };
  // A refusal is a Location that ends in exactly "/login"; a slash or a query after it already
  // makes the same 302 a success, and so does having no Location.
  const Case cases[] = {
      {{"Location: /login"}, false},
      {{"Location: /login/"}, true},
      {{"Location: /login?failed=1"}, true},
      {{"Location: /x/login"}, false},
      {{}, true},  // no Location at all
      {{"Location: /dashboard"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers[0]);
    fake_.clear_faults();
    // These answers carry no Set-Cookie, so a success has to fall back on the cookie of the
    // sign-in page.
    fake_.add_fault("/login_check", page(302, c.headers, ""));
    auto result = login();
    EXPECT_EQ(result.has_value(), c.succeeds) << (result ? *result : result.error().message);
    // Without a cookie of its own the post leaves the sign-in page's cookie as the answer.
    if (result) {
      // The request log keeps growing over the loop; the last post is the one of this row.
      auto sent = fake_.requests_to("/login_check").back();
      for (const auto& h : sent.headers) {
        if (h.name == "Cookie") {
          EXPECT_EQ(h.value, "PHPSESSID=" + *result);
        }
      }
    }
  }
}

TEST_F(WebLoginTest, RedirectsOfTheSignInPageAreFollowedAndTheirCookiesKept) {
  auto [sid, csrf] = fake_.issue_session();
  std::string origin = fake_.origin();
  // /login -> /step (relative) -> {origin}/final (absolute), a cookie set on the way and replaced.
  fake_.add_fault("/login", page(302, {"Location: /step", "Set-Cookie: PHPSESSID=early; path=/"}, ""));
  fake_.add_fault("/step", page(302, {"Location: " + origin + "/final"}, ""));
  // The first cookie line has another name and the second has no value, so the third is taken,
  // with the blanks around it cut off. It also replaces "early" from the first hop.
  fake_.add_fault("/final", page(200,
                                 {"Set-Cookie: other=1", "Set-Cookie: PHPSESSID=; path=/",
                                  "Set-Cookie: PHPSESSID= " + sid + " ; HttpOnly"},
                                 form_with(csrf)));
  auto result = login();
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::string> targets;
  for (const auto& r : fake_.requests()) targets.push_back(r.target);
  // The order shows that the relative and the absolute Location were both followed before the form
  // was posted.
  EXPECT_EQ(targets, (std::vector<std::string>{"/login", "/step", "/final", "/login_check"}));
  // The cookie is held back until the post: not even the hops after the one that set "early" send
  // it.
  for (const auto& r : fake_.requests()) {
    if (r.method == "GET") {
      EXPECT_FALSE(std::ranges::any_of(r.headers, [](auto& h) { return h.name == "Cookie"; }));
    }
  }
  auto post = fake_.requests_to("/login_check").at(0);
  EXPECT_TRUE(std::ranges::any_of(post.headers, [&](auto& h) { return h.value == "PHPSESSID=" + sid; }));
}

TEST_F(WebLoginTest, AnErrorStatusPageWithTokenAndCookieStillGoesOnToThePost) {
  Fault error_page;
  // Only the status is changed. The fake's own form and cookie stay in the answer, and they are
  // all the sign-in needs to go on.
  error_page.status = 500;
  error_page.times = 1;
  fake_.add_fault("/login", error_page);
  EXPECT_TRUE(login().has_value());
}

TEST_F(WebLoginTest, ARelativeLocationWithoutSlashFailsAsAnUnparsableUrl) {
  // Without a leading slash the text is taken for a complete URL, which the HTTP client rejects.
  // That makes it a pipeline failure and not a refused sign-in.
  fake_.add_fault("/login", page(302, {"Location: step"}, ""));
  auto result = login();
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().message.starts_with("Login failed:")) << result.error();
  EXPECT_EQ(result.error().code, ErrorCode::pipeline_error);
}

TEST_F(WebLoginTest, AnEndlessRedirectLoopIsBoundedAndNotAnAuthFailure) {
  // The page redirects to itself without end, so only the limit on redirects can stop the loop
  // before the deadline.
  fake_.add_fault("/login", page(302, {"Location: /login"}, "", -1));
  auto result = login();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "sign-in page redirected more than 20 times");
  EXPECT_EQ(result.error().code, ErrorCode::pipeline_error);
  // The first request and the 20 redirects that may be followed make 21; the redirect in the last
  // answer ends the sign-in.
  EXPECT_EQ(fake_.requests_to("/login").size(), 21u);
}

TEST_F(WebLoginTest, ACancelledSignInEndsWhileTheSiteHangs) {
  Fault hang;
  // The request is taken but no answer begins, so without the cancel the sign-in would wait for
  // its deadline, 60 s at this timeout.
  hang.hang_before_head = true;
  fake_.add_fault("/login", hang);
  CancellationSource cancel;
  // `login_or_cancel` blocks this thread, so the stop has to come from another one. The pause
  // gives the request time to be under way.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.request_stop();
  });
  auto result = login_or_cancel(fake_.origin(), kEmail, kPassword, 5000, cancel.get_token());
  // Joined before the first ASSERT: returning from the test with a joinable thread would end the
  // whole process.
  canceller.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "cancelled");
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  // Already cancelled: nothing is sent.
  auto before = fake_.requests().size();
  EXPECT_EQ(login_or_cancel(fake_.origin(), kEmail, kPassword, 5000, cancel.get_token()).error(),
            (Failure{ErrorCode::cancelled, "cancelled"}));
  EXPECT_EQ(fake_.requests().size(), before);
}

TEST_F(WebLoginTest, SecretsNeverReachAnErrorText) {
  // The bytes of é change under form encoding, but "secret" reads the same raw or encoded, so the
  // search below finds the password in either form.
  const std::string password = "pw-\xC3\xA9-secret";
  Fault post_fails;
  post_fails.status = 500;
  Fault page_breaks;
  // Breaks the page off in the middle, so the failure carries the HTTP client's text; the other
  // fault gives a text made by the sign-in itself. Both must be free of the password and the
  // cookie.
  page_breaks.close_after = 10;
  const std::pair<const char*, Fault> faults[] = {{"/login_check", post_fails}, {"/login", page_breaks}};
  for (const auto& [route, fault] : faults) {
    SCOPED_TRACE(route);
    fake_.clear_faults();
    fake_.add_fault(route, fault);
    auto result = login(kEmail, password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message.find("secret"), std::string::npos) << result.error();
    EXPECT_EQ(result.error().message.find("PHPSESSID"), std::string::npos) << result.error();
  }
}

TEST_F(WebLoginTest, ValidateCredentialsTrimsTheEmailAndChecksInputFirst) {
  // The blanks and the tab around the e-mail must not reach the form. A timeout of 0 is clamped to
  // the shortest connection limit instead of failing.
  auto ok = validate_credentials({"  reader@example.com\t", kPassword, 0}, fake_.origin());
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_TRUE(*ok);
  EXPECT_TRUE(fake_.requests_to("/login_check").back().body.starts_with("_username=reader%40example.com&"));

  auto before = fake_.requests().size();
  for (const auto& request :
       {ValidateCredentialsRequest{"   ", kPassword, 5000}, ValidateCredentialsRequest{kEmail, "", 5000}}) {
    // An e-mail of blanks is empty once trimmed, and so is refused like the empty password in the
    // other row.
    auto refused = validate_credentials(request, fake_.origin());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "invalid_credentials_input");
  }
  EXPECT_EQ(fake_.requests().size(), before) << "no request before the input is checked";

  // A password of blanks is a password.
  auto blanks = validate_credentials({kEmail, "   ", 5000}, fake_.origin());
  // The text of a refused sign-in proves that the blanks were sent to the site and not turned away
  // as missing input.
  ASSERT_FALSE(blanks.has_value());
  EXPECT_EQ(blanks.error(), "Login failed: invalid email or password");
  // A blank origin fails while the base URL is made, before there is anything to connect to.
  EXPECT_EQ(validate_credentials({kEmail, kPassword, 5000}, "  ").error(), "invalid_mmf_base_url");
}

TEST(SignInPage, CsrfTokenIsTheNextValueAfterTheFieldName) {
  struct Case {
    const char* html;
    std::optional<std::string> token;
  };
  // The token is found by text search and not by parsing HTML: entities stay as written, only
  // double quotes count, and the next value is taken even from a later field. An empty value is
  // still a token; one without a closing quote is none.
  const Case cases[] = {
      {R"(<input type="hidden" name="_csrf_token" value="abc&amp;1">)", "abc&amp;1"},
      {R"(<input name="_csrf_token" value="">)", ""},
      // The value before the name belongs to another field.
      {R"(<input value="wrong" name="_csrf_token"><input name="x" value="right">)", "right"},
      {R"(<input name='_csrf_token' value='single'>)", std::nullopt},
      {R"(<input name="_csrf_token">)", std::nullopt},
      {R"(<input name="_csrf_token" value="unclosed)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(extract_csrf_token(c.html), c.token);
  }
}

TEST(SignInPage, SessionCookieRules) {
  using H = std::vector<http::Header>;
  struct Case {
    const char* name;
    H headers;
    std::optional<std::string> cookie;
  };
  // The header's name matches in any case, the cookie's name only as written and only at the start
  // of the value. A session cookie with a blank value is passed over, while a cookie with a byte
  // above ASCII keeps any later one from being found.
  const Case cases[] = {
      {"attributes cut off", {{"Set-Cookie", "PHPSESSID=abc; path=/; HttpOnly"}}, "abc"},
      {"blank skipped, later one taken",
       {{"Set-Cookie", "other=1"}, {"Set-Cookie", "PHPSESSID=  ; path=/"}, {"set-cookie", "PHPSESSID=v2"}},
       "v2"},
      {"a high byte first hides the rest",
       {{"Set-Cookie", "x=\xC3\xA9"}, {"Set-Cookie", "PHPSESSID=v"}},
       std::nullopt},
      {"case of the name matters", {{"Set-Cookie", "phpsessid=v"}}, std::nullopt},
      {"only at the very start", {{"Set-Cookie", " PHPSESSID=v"}}, std::nullopt},
      {"other headers are not cookies", {{"X-Cookie", "PHPSESSID=v"}}, std::nullopt},
      {"tab allowed", {{"Set-Cookie", "PHPSESSID=\tv\t;x"}}, "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_cookie_from_response(c.headers), c.cookie);
  }
}

TEST(SignInPage, PageTextFollowsByteOrderMarkThenCharset) {
  EXPECT_EQ(decode_page_text("caf\xC3\xA9", std::nullopt), "caf\xC3\xA9");
  // The byte order mark wins over the declared charset and is dropped. The literal is split
  // because the hex escape would otherwise take in the letter a.
  EXPECT_EQ(decode_page_text("\xEF\xBB\xBF"
                             "a",
                             "text/html; charset=iso-8859-1"),
            "a");
  // In ISO-8859-1 the byte E9 is é, which is C3 A9 in UTF-8.
  EXPECT_EQ(decode_page_text("caf\xE9", "text/html; charset=ISO-8859-1"), "caf\xC3\xA9");
  // Without a charset the text is read as UTF-8, where a lone E9 is invalid and becomes the
  // replacement character, EF BF BD.
  EXPECT_EQ(decode_page_text("caf\xE9", "text/html"), "caf\xEF\xBF\xBD");
  // The text holds zero bytes, so its length is given: two for the mark and two for each letter
  // make 6.
  EXPECT_EQ(decode_page_text(std::string("\xFF\xFE"
                                         "a\0b\0",
                                         6),
                             std::nullopt),
            "ab");
  // An unknown charset is no failure; the text is still decoded.
  EXPECT_EQ(decode_page_text("x", "text/html; charset=\"no-such-charset\""), "x");
}

TEST(ServiceEndpoints, BaseUrlAndPathSegments) {
  EXPECT_EQ(kBuiltInServiceOrigin.size(), 29u);
  EXPECT_EQ(service_base_url(), std::string(kBuiltInServiceOrigin));
  // Blanks around the origin and all slashes at its end are cut, so a path that begins with a
  // slash can be appended.
  EXPECT_EQ(service_base_url("  http://127.0.0.1:8080// \n"), "http://127.0.0.1:8080");
  // "///" has nothing left once its slashes are cut, so it counts as empty.
  for (const char* bad : {"", "   ", "///", "not a url"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(service_base_url(bad).error(), "invalid_mmf_base_url");
  }
  // ".." has to be encoded although dots are allowed in a path: URL handling would resolve the
  // segment away and the request would go to another path. Text beyond ASCII is encoded byte by
  // byte.
  const std::pair<const char*, const char*> ids[] = {{"object-123-dragon", "object-123-dragon"},
                                                     {"42", "42"},
                                                     {"a/b", "a%2Fb"},
                                                     {"x?y#z", "x%3Fy%23z"},
                                                     {"..", "%2E%2E"},
                                                     {"caf\xC3\xA9", "caf%C3%A9"},
                                                     {"a b%", "a%20b%25"}};
  for (auto [id, encoded] : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(encode_path_segment(id), encoded);
  }
  // The slash of the id stays inside its segment; unencoded it would split the id in two.
  EXPECT_EQ(downloadables_url("http://h", "a/b"), "http://h/api/data-library/myObjects/a%2Fb/downloadables");
}

}  // namespace
}  // namespace qb::sync
