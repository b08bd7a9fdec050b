/*
 * Runs the two hide functions against a catalog opened in a temporary directory and filled by the
 * shared test library, then checks both the stored flags and the change announcements. The
 * connection is opened on a reactive layer whose sender feeds `receiver_`, so a committed
 * transaction shows up there as a batch. Counting batches empties the receiver, so a count covers
 * just what happened since the last drain.
 */
#include "catalog/queries/hiding.hpp"

#include <gtest/gtest.h>

#include "catalog/catalog_database.hpp"
#include "catalog/queries/producer_list_query.hpp"
#include "catalog/testing/library_test.hpp"
#include "catalog/testing/test_support.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

class Hiding : public testing::TestLibraryTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestLibraryTest::SetUp());
    auto [sender, receiver] = make_change_channel();
    receiver_ = std::move(receiver);
    layer_.emplace(std::move(sender));
    auto connection = open_catalog(dir_.path(), *layer_);
    ASSERT_TRUE(connection) << connection.error();
    connection_.emplace(std::move(*connection));
    // Opening the catalog may announce changes of its own; dropping them here lets the tests count
    // from zero.
    testing::drain(receiver_);
  }

  std::int64_t flag(const std::string& sql) {
    auto statement = connection_->prepare(sql);
    EXPECT_TRUE(statement && statement->step().value_or(false));
    return statement->column_int64(0);
  }
  std::int64_t object_hidden(std::int64_t id) {
    return flag("SELECT hidden FROM producer_objects WHERE numeric_id = " + std::to_string(id));
  }
  std::int64_t producer_hidden(const std::string& producer) {
    return flag("SELECT hidden FROM producer_summaries WHERE producer = '" + producer + "'");
  }
  // Drains as it counts: a second call right after the first returns 0.
  std::size_t committed_batches() { return testing::batches_of(testing::drain(receiver_)).size(); }

  // Members are destroyed in reverse order, so the connection goes before the layer it was opened
  // on.
  ChangeReceiver receiver_;
  std::optional<ReactiveLayer> layer_;
  std::optional<CatalogConnection> connection_;
};

TEST_F(Hiding, HidingAnObjectKeepsItsProducerSummaryAndFlag) {
  ASSERT_TRUE(set_object_hidden(*connection_, 1, true));
  EXPECT_EQ(object_hidden(1), 1);
  EXPECT_EQ(producer_hidden("Alpha"), 0);
  EXPECT_EQ(committed_batches(), 1u);
  auto list = query_all_producers(*connection_, false, "name-asc");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->front().matching_object_count, 1);
  // The total still counts all three objects, while the matching count above leaves out the hidden
  // ones.
  EXPECT_EQ(list->front().total_object_count, 3);

  // Hiding again writes the same value and still succeeds.
  ASSERT_TRUE(set_object_hidden(*connection_, 1, true));
  EXPECT_EQ(object_hidden(1), 1);
  ASSERT_TRUE(set_object_hidden(*connection_, 1, false));
  EXPECT_EQ(object_hidden(1), 0);
}

TEST_F(Hiding, AnUnknownObjectChangesNothing) {
  // Success alone does not tell a caller that a row changed; the missing batch does.
  ASSERT_TRUE(set_object_hidden(*connection_, 12345, true));
  EXPECT_EQ(committed_batches(), 0u);
}

TEST_F(Hiding, ProducerFlagCoversEveryObjectItHasNow) {
  ASSERT_TRUE(set_producer_hidden(*connection_, "Alpha", true));
  EXPECT_EQ(producer_hidden("Alpha"), 1);
  // The flags are 0 or 1, so a sum of 3 means that all three objects are hidden.
  EXPECT_EQ(object_hidden(1) + object_hidden(2) + object_hidden(3), 3);
  EXPECT_EQ(committed_batches(), 1u);
  // Showing the producer again also shows the object that was hidden on its own before.
  ASSERT_TRUE(set_producer_hidden(*connection_, "Alpha", false));
  EXPECT_EQ(producer_hidden("Alpha"), 0);
  EXPECT_EQ(object_hidden(1) + object_hidden(2) + object_hidden(3), 0);
}

TEST_F(Hiding, ProducerNamesCompareExactly) {
  // A name differing just in case is treated like an unknown producer: the call succeeds and
  // changes nothing.
  ASSERT_TRUE(set_producer_hidden(*connection_, "alpha", true));
  EXPECT_EQ(producer_hidden("Alpha"), 0);
  EXPECT_EQ(object_hidden(1), 0);
}

TEST_F(Hiding, AFailedUpdateLeavesBothFlagsAndAnnouncesNothing) {
  // The trigger lets the object update fail inside the transaction. ABORT undoes the failing
  // statement but leaves the transaction open, so the function itself must roll back.
  ASSERT_TRUE(
      connection_->execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON producer_objects BEGIN SELECT "
                           "RAISE(ABORT, 'refused'); END"));
  testing::drain(receiver_);
  auto hidden = set_producer_hidden(*connection_, "Alpha", true);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), "refused");
  // The producer's flag must be back at 0 even if it was written before the objects were refused.
  EXPECT_EQ(producer_hidden("Alpha"), 0);
  EXPECT_EQ(committed_batches(), 0u);

  // Getting "refused" again, not an error about a nested transaction, shows that the first failure
  // left no transaction open.
  auto object = set_object_hidden(*connection_, 1, true);
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error(), "refused");
  EXPECT_EQ(object_hidden(1), 0);
}

}  // namespace
}  // namespace qb::catalog
