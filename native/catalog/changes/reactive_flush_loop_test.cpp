/*
 * Exercises the gathering of change batches into windows and the loop that turns a finished window
 * into one emitted event. Several tests queue their messages first and then run the loop on the
 * test's own thread with an endless window, so the outcome depends on message order and not on
 * timing. Two tests run the loop on another thread while they send. Events land in a
 * CapturingEmitter as pairs of event name and JSON payload.
 */
#include "catalog/changes/reactive_flush_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalog/catalog_database.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "catalog/testing/test_support.hpp"
#include "testing/capturing_emitter.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using namespace std::chrono_literals;
using qb::testing::CapturingEmitter;
using qb::testing::TempDir;

constexpr auto kLibraryOnly = R"({"targets":[{"kind":"library"}]})";
// Long enough that only a flush, a shutdown or a closed channel can end a window in a test.
constexpr std::chrono::milliseconds kEndless = std::chrono::hours(1);

ChangeBatch batch(const std::filesystem::path& db, ChangedRows rows) { return {db, std::move(rows)}; }

TEST(GatheringWindow, DeadlineIsSetByTheFirstBatchAndNeverMoves) {
  const auto start = GatheringWindow::Clock::now();
  GatheringWindow window(50ms);
  EXPECT_EQ(window.deadline(), std::nullopt);

  window.add(batch("/s/.qb/library.db", {{"objects", {1}}}), start);
  // This path differs only by a doubled slash and a "." component, so it must fall into the same
  // entry. Arriving 40 ms in, it must leave the deadline at start + 50 ms.
  window.add(batch("/s//.qb/./library.db", {{"objects", {1, 2}}}), start + 40ms);
  EXPECT_EQ(window.deadline(), start + 50ms);

  const ChangeWindow taken = window.take();
  // One entry per catalog however its path was spelled, each row once.
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.begin()->second, (ChangedRows{{"objects", {1, 2}}}));
  EXPECT_EQ(window.deadline(), std::nullopt);

  // take() emptied the window, so this batch counts as a first one again: 60 ms + 50 ms gives the
  // deadline of 110 ms.
  window.add(batch("/s/.qb/library.db", {{"objects", {3}}}), start + 60ms);
  EXPECT_EQ(window.deadline(), start + 110ms);
}

class ReactiveFlushLoopTest : public testing::CatalogFolderTest {
 protected:
  // db_path_ is initialised by opening the catalog, so messages from its creation are already
  // queued when the body drains them. Left in the channel, they would add to the events the tests
  // count.
  ReactiveFlushLoopTest() : db_path_(open_writing().path()) {
    testing::drain(receiver());  // the catalog's creation
  }

  void send(ReactiveMessage message) { ASSERT_TRUE(sender().send(std::move(message))); }
  ChangeBatch objects_changed(std::int64_t rowid) { return batch(db_path_, {{"objects", {rowid}}}); }

  std::filesystem::path db_path_;
  CapturingEmitter emitter_;
};

// Three batches give two events: the flush closes the window holding row 1, the shutdown the one
// holding row 2.
TEST_F(ReactiveFlushLoopTest, FlushEndsTheWindowAtOnceAndShutdownAnnouncesWhatIsPending) {
  send(objects_changed(1));
  send(ReactiveFlush{});
  send(objects_changed(2));
  send(ReactiveShutdown{});
  send(objects_changed(3));  // after the shutdown: never announced
  reactive_flush_loop(receiver(), emitter_, kEndless);
  const auto events = emitter_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, kLibraryOnly);
  EXPECT_EQ(events[1].second, kLibraryOnly);
}

TEST_F(ReactiveFlushLoopTest, FlushAndShutdownWithNothingPendingEmitNothing) {
  send(ReactiveFlush{});
  // A search_misses row maps to no target, so the next flush finds a batch pending and still must
  // not emit an event with an empty target list.
  send(batch(db_path_, {{"search_misses", {1}}}));
  send(ReactiveFlush{});
  send(ReactiveShutdown{});
  reactive_flush_loop(receiver(), emitter_, kEndless);
  EXPECT_TRUE(emitter_.events().empty());
}

TEST_F(ReactiveFlushLoopTest, BatchesOfOneWindowMakeOneEvent) {
  send(objects_changed(1));
  send(batch(db_path_, {{"tag_stats", {1}}}));
  // Row 1 of objects is sent twice in this window, yet the library target must appear once, beside
  // the libraryTags target that tag_stats brings.
  send(objects_changed(1));
  send(ReactiveFlush{});
  send(ReactiveShutdown{});
  reactive_flush_loop(receiver(), emitter_, kEndless);
  const auto events = emitter_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, R"({"targets":[{"kind":"library"},{"kind":"libraryTags"}]})");
}

TEST_F(ReactiveFlushLoopTest, CommitsOfTwoConnectionsToOneCatalogMakeOneEvent) {
  for (const char* producer : {"A", "B"}) {
    // Each pass opens and closes a connection of its own. Both are made from layer_, so their
    // commits arrive on the same channel.
    auto writer = open_catalog(dir_.path(), layer_);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->execute(std::string("INSERT INTO producer_summaries (producer) VALUES ('") +
                                producer + "')"));
  }
  send(ReactiveFlush{});
  send(ReactiveShutdown{});
  reactive_flush_loop(receiver(), emitter_, kEndless);
  const auto events = emitter_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      events[0].second,
      R"({"targets":[{"kind":"library"},{"kind":"producer","producer":"A"},{"kind":"producer","producer":"B"}]})");
}

TEST_F(ReactiveFlushLoopTest, ClosedChannelAnnouncesWhatIsPendingAndEnds) {
  ChangeSender last = channel_.first;
  // The channel closes only when no sender is left, so the fixture's and the layer's senders are
  // replaced by empty ones before the last is dropped. With one still alive, the loop would wait
  // out the hour-long window.
  channel_.first = ChangeSender();
  layer_ = ReactiveLayer(ChangeSender());
  last.send(objects_changed(1));
  last = ChangeSender();
  reactive_flush_loop(receiver(), emitter_, kEndless);
  EXPECT_EQ(emitter_.events().size(), 1u);
}

TEST_F(ReactiveFlushLoopTest, WindowCloseAnnouncesAfterItsLength) {
  std::thread forwarder([&] { reactive_flush_loop(receiver(), emitter_, 50ms); });
  // Taken before the send, so the measured time covers the whole window and the lower bound of 50
  // ms holds however slowly the threads are scheduled.
  const auto start = std::chrono::steady_clock::now();
  send(objects_changed(1));
  ASSERT_EQ(emitter_.wait_for(1).size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  // A batch after the announcement opens a window of its own.
  send(objects_changed(2));
  EXPECT_EQ(emitter_.wait_for(2).size(), 2u);
  send(ReactiveShutdown{});
  forwarder.join();
  EXPECT_EQ(emitter_.events().size(), 2u);
}

// Writing a row through a real writing connection, with the forwarder running on the runtime's
// blocking pool, announces exactly that row's targets once.
TEST_F(ReactiveFlushLoopTest, WrittenRowReachesThePageAsOneInvalidation) {
  auto emitter = std::make_shared<CapturingEmitter>();
  {
    Runtime runtime(2);
    spawn_reactive_flush_loop(std::move(receiver()), emitter, runtime);
    {
      auto writer = open_catalog(dir_.path(), layer_);
      ASSERT_TRUE(writer.has_value()) << writer.error();
      ASSERT_TRUE(
          writer->execute("INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, "
                          "numeric_object_id, payload) "
                          "VALUES (1, 'o', 'Acme \"Minis\"', 'k', 'f', 1, '{}')"));
    }
    // Sent after the insert has committed, so the flush finds the row's batch ahead of it in the
    // channel.
    request_reactive_flush(layer_);
    ASSERT_EQ(emitter->wait_for(1).size(), 1u);
    // Must come before the scope ends: layer_ still holds a sender, so without this message the
    // loop would keep waiting and the runtime with it.
    request_reactive_shutdown(layer_);
  }  // the runtime waits for the forwarder to end
  const auto events = emitter->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "query-invalidation");
  EXPECT_EQ(events[0].second,
            R"({"targets":[{"kind":"library"},{"kind":"producer","producer":"Acme \"Minis\""}]})");
}

}  // namespace
}  // namespace qb::catalog
