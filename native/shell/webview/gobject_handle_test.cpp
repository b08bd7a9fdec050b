/*
 * Checks when the handle drops its reference, using real GObjects whose finalized flag is set by a
 * weak notify. The cases follow one reference through scope exit, move assignment, reset, sharing
 * and release.
 */
#include "shell/webview/gobject_handle.hpp"

#include <gtest/gtest.h>

namespace qb::shell::webview {
namespace {

// A plain GObject that records when its last reference goes.
struct Watched {
  GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  bool finalized = false;
  Watched() {
    // A weak ref adds no reference of its own, so watching the object does not keep it alive.
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
  }
};

TEST(GObjectHandle, GivesBackItsReferenceOnEveryPathOut) {
  Watched a;
  { GObjectHandle<GObject> handle(a.object); }
  EXPECT_TRUE(a.finalized) << "destruction";

  Watched b, c;
  GObjectHandle<GObject> first(b.object);
  GObjectHandle<GObject> second(c.object);
  // The assignment drops b's reference before it takes over c's, which leaves second empty.
  first = std::move(second);
  EXPECT_TRUE(b.finalized) << "the replaced value goes";
  EXPECT_FALSE(c.finalized);
  EXPECT_EQ(first.get(), c.object);
  EXPECT_FALSE(second);  // NOLINT(bugprone-use-after-move): the moved-from state is under test
  first.reset();
  EXPECT_TRUE(c.finalized) << "reset";

  Watched d;
  // Two references exist now: the original, which owner drops below, and the one added by
  // share_object.
  GObjectHandle<GObject> shared = share_object(d.object);
  { GObjectHandle<GObject> owner(d.object); }
  EXPECT_FALSE(d.finalized) << "a shared handle keeps its own reference";
  GObject* handed = shared.release();
  EXPECT_FALSE(d.finalized) << "release hands the reference over";
  g_object_unref(handed);
  EXPECT_TRUE(d.finalized);
}

}  // namespace
}  // namespace qb::shell::webview
