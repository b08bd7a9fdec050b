/*
 * Pins down the wire form of the page bridge in both directions. The parsing tests feed whole
 * messages to parse_page_call and look at the call, at the keys noted as repeated, or at the error
 * and the id that comes with it. The remaining tests cover channel references and the exact text
 * of heads and rejections. No page or web view is involved, as the functions work on text and JSON
 * values alone.
 */
#include "shell/webview/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace qb::shell::webview {
namespace {

TEST(ParsePageCall, ReadsIdCommandAndArguments) {
  // The channel reference stays ordinary text in the arguments; parse_page_call does not interpret
  // it.
  auto call =
      parse_page_call(R"({"id":7,"cmd":"execute_sync","args":{"syncDir":"/x","onEvent":"__CHANNEL__:3"}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->command, "execute_sync");
  EXPECT_EQ(call->args["syncDir"], "/x");

  auto bare = parse_page_call(R"({"id":1,"cmd":"config_exists"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->args.is_object());  // a call without arguments gets an empty object
}

TEST(ParsePageCall, NotesAKeyGivenTwiceInsideTheArguments) {
  struct Case {
    const char* text;
    // Maps the top-level argument to the key repeated somewhere inside it; empty when nothing is
    // repeated.
    std::map<std::string, std::string> repeated;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"c","args":{"request":{"concurrency":1,"concurrency":2}}})",
       {{"request", "concurrency"}}},
      {R"({"id":1,"cmd":"c","args":{"syncDir":"/a","syncDir":"/b"}})", {{"syncDir", "syncDir"}}},
      {R"({"id":1,"cmd":"c","args":{"f":{"tags":[{"x":1},{"x":2,"x":3}]}}})", {{"f", "x"}}},
      // the same key in two objects is no repetition
      {R"({"id":1,"cmd":"c","args":{"a":{"k":1},"b":{"k":1},"k":[{"k":1},{"k":2}]}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto call = parse_page_call(c.text);
    // A repetition inside the arguments does not fail the call as a whole, so each row must still
    // parse.
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->repeated_keys, c.repeated);
  }
}

TEST(ParsePageCall, RefusesMalformedCallsAndKeepsTheIdWhenUsable) {
  struct Case {
    const char* name;
    const char* text;
    // True once the message has shown a valid id before the fault is found; an unreadable text or
    // a refused id leaves none.
    bool id_kept;  // the call can still be rejected instead of hanging
  };
  const Case cases[] = {
      {"not JSON", "{", false},
      // a NUL byte ends the parser's input; what follows must not be ignored
      {"trailing bytes after a NUL byte", "", false},
      {"not an object", "[1]", false},
      {"no id", R"({"cmd":"x"})", false},
      {"negative id", R"({"id":-1,"cmd":"x"})", false},
      {"id beyond what the page can hold", R"({"id":9007199254740992,"cmd":"x"})", false},
      {"fractional id", R"({"id":1.5,"cmd":"x"})", false},
      {"no command", R"({"id":4})", true},
      {"empty command", R"({"id":4,"cmd":""})", true},
      {"arguments not an object", R"({"id":4,"cmd":"x","args":[1]})", true},
      {"command given twice", R"({"id":4,"cmd":"x","cmd":"y"})", true},
      {"arguments given twice", R"({"id":4,"cmd":"x","args":{},"args":{"a":1}})", true},
      // The parser's depth limit guards the stack against hostile nesting.
      {"deep nesting", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row without text stands for the nesting case: 300 open brackets that are never closed,
    // with a valid id and command in front.
    std::string text = c.text ? c.text : R"({"id":4,"cmd":"x","args":{"a":)" + std::string(300, '[');
    // This text is built as a std::string because a NUL inside a const char* would end it there.
    // The part before the NUL is a complete, valid call, so the refusal can only come from the
    // bytes after it.
    if (c.text && !*c.text) text = std::string(R"({"id":4,"cmd":"x"})") + '\0' + "{\"a\":";
    std::optional<std::uint64_t> id;
    auto call = parse_page_call(text, &id);
    ASSERT_FALSE(call);
    EXPECT_TRUE(call.error().starts_with("invalid_bridge_message"));
    // The nesting row only has to be refused with the right prefix; its id is not compared.
    if (c.text) {
      EXPECT_EQ(id.has_value(), c.id_kept);
    }
  }
}

TEST(ParseChannelRef, AcceptsOnlyTheChannelForm) {
  EXPECT_EQ(parse_channel_ref(Json("__CHANNEL__:12")), 12u);
  // The rows cover a bare number, a missing, trailing or signed part, a wrong prefix, null, and
  // twenty nines, which exceed 64 bits.
  const Json refused[] = {Json(12),
                          Json("__CHANNEL__:"),
                          Json("__CHANNEL__:1x"),
                          Json("__CHANNEL__:-1"),
                          Json("channel:1"),
                          Json(nullptr),
                          Json("__CHANNEL__:99999999999999999999")};
  for (const auto& value : refused) {
    SCOPED_TRACE(value.dump());
    EXPECT_FALSE(parse_channel_ref(value));
  }
}

TEST(RecordHeads, AreJsonThePageCanRead) {
  // Heads are compared as text, so key order and the absence of spaces count too.
  EXPECT_EQ(reply_head(5, true), R"({"kind":"reply","id":5,"ok":true})");
  EXPECT_EQ(reply_head(5, false), R"({"kind":"reply","id":5,"ok":false})");
  EXPECT_EQ(channel_head(3), R"({"kind":"channel","id":3})");
  // An event name is quoted, never spliced raw.
  EXPECT_EQ(event_head("a\"b"), R"({"kind":"event","event":"a\"b"})");
  EXPECT_EQ(command_not_found("nope"), R"("command nope not found")");
  EXPECT_EQ(command_not_found("x\"}"), R"("command x\"} not found")");
  EXPECT_EQ(command_not_allowed("plugin:dialog|save"), R"("plugin:dialog|save not allowed")");
}

}  // namespace
}  // namespace qb::shell::webview
