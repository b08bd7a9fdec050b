/*
 * Drives the library commands through the dispatcher and compares the JSON the page would receive.
 * The fixture puts a temporary folder, a folder check and a change channel into the test state;
 * tests that need data then add the test library, and the others start without a catalog. Later
 * calls in a test often rely on what earlier ones left in the catalog, such as recorded misses or
 * hidden producers, so their order matters.
 */
#include "shell/commands/library_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/search/search_text.hpp"
#include "catalog/testing/library_fixture.hpp"
#include "catalog/testing/library_test_data.hpp"
#include "catalog/testing/test_support.hpp"
#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"
#include "testing/command_calls.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell {
namespace {

using namespace std::chrono_literals;

// Sets up an empty library folder and a dispatcher over a test state. `SetUp` replaces members of
// the state after the dispatcher was built, which works because both share the one state object.
class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = (dir_.path() / "library").string();
    std::filesystem::create_directories(library_);
    // The reactive layer gets the sending end and the fixture keeps the receiving end, so a test
    // can read what the commands announce.
    auto [sender, receiver] = catalog::make_change_channel();
    receiver_ = std::move(receiver);
    state_->reactive = std::make_shared<catalog::ReactiveLayer>(std::move(sender));
    // Compares the text exactly and resolves nothing, so another spelling of the same folder is
    // refused.
    state_->authorize_sync_dir = [this](std::string_view dir) -> Result<std::string> {
      if (dir != library_) return fail("unauthorized_sync_dir");
      return library_;
    };
  }

  // Creates the catalog and fills it with the shared test data. A failed ASSERT leaves only this
  // helper, not the test that called it.
  void add_library() {
    auto fixture = catalog::testing::LibraryFixture::create(library_);
    ASSERT_TRUE(fixture) << fixture.error();
    ASSERT_TRUE(catalog::testing::add_test_library(*fixture));
  }

  // One call through the dispatcher, as the page makes it.
  CommandAnswer call(std::string command, const Json& args) {
    return qb::testing::call_and_wait(dispatcher_, std::move(command), args);
  }
  Json filter_args(std::string search, std::vector<std::string> tags = {}) {
    return {{"syncDir", library_}, {"filter", {{"search", search}, {"tags", tags}}}};
  }
  // Expects success and parses the answer. A failed call is reported with its JSON, but the test
  // goes on.
  Json result_of(const CommandAnswer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    return Json::parse(answer.json);
  }

  qb::testing::TempDir dir_;
  std::string library_;
  catalog::ChangeReceiver receiver_;
  // Members are initialised in the order they are declared: the state needs the runtime, and the
  // dispatcher needs the state. Keep these three in this order.
  std::shared_ptr<Runtime> runtime_ = std::make_shared<Runtime>(2);
  std::shared_ptr<AppState> state_ = testing::make_test_app_state(*runtime_);
  Dispatcher dispatcher_{state_};
};

// Runs each command once with a refused folder and, where it applies, once with the right folder
// but no catalog. The two filter commands wrap their errors in an object that names the kind,
// while the others answer a bare string.
TEST_F(LibraryCommands, RefusedFolderAndMissingCatalogInEachErrorForm) {
  const Json filter = {{"search", ""}, {"tags", Json::array()}};
  struct Case {
    const char* command;
    Json extra;
    const char* refused;
    const char* no_catalog;
  };
  const std::vector<Case> cases = {
      {"filtered_producers",
       {{"filter", filter}},
       R"({"InvalidFilter":"unauthorized_sync_dir"})",
       R"({"Database":"no_catalog"})"},
      {"filtered_tags",
       {{"filter", filter}},
       R"({"InvalidFilter":"unauthorized_sync_dir"})",
       R"({"Database":"no_catalog"})"},
      {"producer_detail",
       {{"producer", "Alpha"}, {"showHidden", nullptr}, {"filter", filter}, {"syncFilter", "all"}},
       R"("unauthorized_sync_dir")",
       R"("no_catalog")"},
      {"library_stats", Json::object(), R"("unauthorized_sync_dir")", R"("no_catalog")"},
      {"search_misses", Json::object(), R"("unauthorized_sync_dir")", R"("no_catalog")"},
      // Hiding opens for writing, which creates the catalog: no "no_catalog" there.
      {"set_producer_hidden",
       {{"producer", "Alpha"}, {"hidden", true}},
       R"("unauthorized_sync_dir")",
       nullptr},
      {"set_object_hidden", {{"objectId", 1}, {"hidden", true}}, R"("unauthorized_sync_dir")", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Json args = c.extra;
    // Names the same directory on disk by a different text, which the fixture's check refuses.
    args["syncDir"] = library_ + "/../library";
    const auto refused = call(c.command, args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, c.refused);
    // A null `no_catalog` marks the hide commands. Calling them with the right folder would create
    // the catalog and break the final check below.
    if (c.no_catalog == nullptr) continue;
    args["syncDir"] = library_;
    const auto missing = call(c.command, args);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json, c.no_catalog);
  }
  // Neither the refused calls nor the read-only queries may leave a catalog directory behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(library_) / ".qb"));
}

// Object 7 does not exist in the new catalog, yet hiding it succeeds and the database file is
// there afterwards.
TEST_F(LibraryCommands, HidingWithoutACatalogCreatesItAndAnswersNull) {
  const auto answer = call("set_object_hidden", {{"syncDir", library_}, {"objectId", 7}, {"hidden", true}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(library_) / ".qb" / "library.db"));
}

// Makes a series of searches and then reads the misses they left. Each term is missed exactly
// once, so repeating one of the searches would change the counts checked below.
TEST_F(LibraryCommands, ProducerListAndSearchMisses) {
  add_library();
  // A search that finds nothing answers the empty list and counts the trimmed text once.
  const auto miss = call("filtered_producers", filter_args("  nothing  "));
  EXPECT_TRUE(miss.ok);
  EXPECT_EQ(miss.json, "[]");
  // White space alone is no search: every visible producer, no miss.
  EXPECT_EQ(result_of(call("filtered_producers", filter_args(" \t "))).size(), 3u);
  // Tags alone that match nothing are no search gap.
  EXPECT_EQ(call("filtered_producers", filter_args("", {"unicorn"})).json, "[]");
  // Search text and tags that together match nothing count the text alone.
  EXPECT_EQ(call("filtered_producers", filter_args("lair", {"orc"})).json, "[]");
  // A hit of a hidden producer only: nothing listed, so a miss.
  EXPECT_EQ(call("filtered_producers", filter_args("egg")).json, "[]");
  // A pasted page of text is searched and counted by its first 64 words only.
  std::string page;
  // Builds 5000 different words, from "zzz0" to "zzz4999", far more than a search uses.
  for (int i = 0; i < 5000; ++i) page += "zzz" + std::to_string(i) + " ";
  EXPECT_EQ(call("filtered_producers", filter_args(page)).json, "[]");

  const auto misses = result_of(call("search_misses", {{"syncDir", library_}}));
  // Four of the six searches count: "nothing", "lair" together with the tag, "egg" and the long
  // page. The white space and the lone tag leave no entry.
  ASSERT_EQ(misses.size(), 4u);
  std::set<std::string> terms;
  for (const auto& entry : misses) {
    terms.insert(entry["term"].get<std::string>());
    EXPECT_EQ(entry["missCount"], 1);
  }
  // The expected term comes from the same function the command uses to cut the text, so the
  // comparison still holds if the word limit changes.
  const std::string bounded_page(catalog::search_query_text(page));
  EXPECT_LE(bounded_page.size(), catalog::kMaxSearchBytes);
  EXPECT_EQ(terms, (std::set<std::string>{"nothing", "lair", "egg", bounded_page}));

  // The same word that missed together with the tag "orc" finds beta on its own, so it was the
  // combination that matched nothing.
  const auto found = result_of(call("filtered_producers", filter_args("lair")));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "beta");
  EXPECT_EQ(found[0]["totalSize"], 1000);
}

TEST_F(LibraryCommands, TagsDetailAndStatsAnswer) {
  add_library();
  // The selected tag is sent as "Dragons" and comes back first in its normalized form, "dragon",
  // marked as selected.
  const auto tags = result_of(call("filtered_tags", filter_args("", {"Dragons"})));
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags[0]["normalized"], "dragon");
  EXPECT_EQ(tags[0]["selected"], true);

  // An empty search without tags restricts nothing, so only the producer, the sync filter and the
  // hidden flag decide which objects are listed.
  Json detail_args = filter_args("");
  detail_args["producer"] = "Alpha";
  detail_args["syncFilter"] = "unsynced";
  // The panel's own flag shows hidden objects, whatever the filter says.
  detail_args["showHidden"] = true;
  const auto detail = result_of(call("producer_detail", detail_args));
  ASSERT_EQ(detail.size(), 2u);  // object 3 has every file on disk
  EXPECT_EQ(detail[0]["objectId"], "2");
  EXPECT_EQ(detail[1]["objectId"], "1");
  // Object 1 counts as unsynced although its first file has a local path: one file on disk is not
  // enough to make an object synced.
  EXPECT_EQ(detail[1]["files"][0]["localPath"].is_string(), true);

  const auto stats = result_of(call("library_stats", {{"syncDir", library_}}));
  // The statistics count four producers where the list shows three, because hidden ones are
  // included here.
  EXPECT_EQ(stats["producerCount"], 4);
  EXPECT_EQ(stats["totalFiles"], 7);
  EXPECT_EQ(stats["generatedAt"], nullptr);
}

// Takes one folder through each stage in turn: no catalog, a catalog without an index, a complete
// index, and an index with an unsupported version.
TEST_F(LibraryCommands, LibraryIndexReadBack) {
  const Json args = {{"syncDir", library_}};
  // Another folder, no catalog, and a catalog without an index all answer null.
  EXPECT_EQ(call("read_library_index", {{"syncDir", library_ + "/../library"}}).json, "null");
  EXPECT_EQ(call("read_library_index", args).json, "null");
  auto fixture = catalog::testing::LibraryFixture::create(library_);
  ASSERT_TRUE(fixture) << fixture.error();
  EXPECT_EQ(call("read_library_index", args).json, "null");

  ASSERT_TRUE(fixture->write_meta(1, "2024-07-01T10:00:00.000Z"));
  // The stored payloads come back as JSON in the answer, the object under its id and the
  // downloadable as a list entry.
  ASSERT_TRUE(fixture->execute(
      R"(INSERT INTO objects (object_id, payload) VALUES ('1', '{"name":"Orc"}');)"
      R"(INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) )"
      R"(VALUES ('1', 'P', 'K', 'a.zip', 1, '{"fileName":"a.zip","objectId":"1","pack":"K","producer":"P"}'))"));
  const auto answer = call("read_library_index", args);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(
      answer.json,
      R"({"downloadables":[{"fileName":"a.zip","objectId":"1","pack":"K","producer":"P"}],)"
      R"("generatedAt":"2024-07-01T10:00:00.000Z","objects":{"1":{"name":"Orc"}},"totalObjects":1,"version":5})");

  // Only the version changes, from 5 to 4, so the error can come from nothing else. A stored index
  // that fails its check is an error, not null.
  ASSERT_TRUE(fixture->execute("UPDATE library_meta SET version = 4"));
  const auto old = call("read_library_index", args);
  EXPECT_FALSE(old.ok);
  EXPECT_EQ(old.json, R"("invalid_index_payload")");
}

// Checks that a hide sends its change first and the flush right after it, then that the producer
// list reflects both kinds of hiding.
TEST_F(LibraryCommands, HidingIsAnnouncedAtOnceAfterTheCommit) {
  add_library();
  // Throws away the messages from filling the library, so that those read below come from the hide
  // alone.
  catalog::testing::drain(receiver_);
  EXPECT_EQ(call("set_producer_hidden", {{"syncDir", library_}, {"producer", "beta"}, {"hidden", true}}).json,
            "null");
  auto messages = catalog::testing::drain(receiver_);
  // At least two messages are needed before indexing from the end; with fewer, `size() - 2` would
  // wrap around. Earlier messages are allowed, as only the last two are checked.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<catalog::ChangeBatch>(messages[messages.size() - 2]));
  EXPECT_TRUE(std::holds_alternative<catalog::ReactiveFlush>(messages.back()));

  const auto list = result_of(call("filtered_producers", filter_args("")));
  // Three producers were visible before, and hiding beta leaves two.
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(call("set_object_hidden", {{"syncDir", library_}, {"objectId", 1}, {"hidden", true}}).json,
            "null");
  const auto alpha = result_of(call("filtered_producers", filter_args("")));
  // Hiding object 1 does not remove its producer: Alpha still has one visible object, so the list
  // keeps two entries and only the count drops.
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_EQ(alpha[0]["name"], "Alpha");
  EXPECT_EQ(alpha[0]["matchingObjectCount"], 1);
}

}  // namespace
}  // namespace qb::shell
