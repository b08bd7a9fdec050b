/*
 * Pins the exact JSON text of four updater statuses, including key order, so a change to the
 * contracts or the writer that alters the output fails here.
 */
#include "shell/updater_status.hpp"

#include <gtest/gtest.h>

namespace qb::shell {
namespace {

TEST(UpdaterStatusWriter, IsTaggedByStatusFirst) {
  EXPECT_EQ(write_result(UpdaterStatus{UpdaterIdle{}}), R"({"status":"idle"})");
  // An absent optional must appear as null, not be left out.
  EXPECT_EQ(write_result(UpdaterStatus{UpdateAvailable{"1.2.0", std::nullopt}}),
            R"({"status":"update_available","version":"1.2.0","notes":null})");
  // progress keeps its fraction part even when whole
  EXPECT_EQ(write_result(UpdaterStatus{UpdaterDownloading{"1.2.0", 0.0}}),
            R"({"status":"downloading","version":"1.2.0","progress":0.0})");
  EXPECT_EQ(write_result(UpdaterStatus{UpdaterError{"bad signature"}}),
            R"({"status":"error","message":"bad signature"})");
}

}  // namespace
}  // namespace qb::shell
