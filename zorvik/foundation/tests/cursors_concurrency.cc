// InitCursors from two threads at once: both return with the whole set
// loaded, and the matching releases free it.
#include <thread>

#include <gtest/gtest.h>

#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/tests/skin_fixture.h"

namespace {

TEST(CursorSetConcurrency, TwoInitsSeeACompleteSet) {
  zorvik_test::SkinFolder skin;
  for (int round = 0; round < 20; ++round) {
    bool complete[2] = {false, false};
    auto init = [&](int i) {
      zorvik::InitCursorsIn(skin.dir());
      bool all = true;
      for (CursorInfo* entry : zorvik_test::AllCursorEntries()) all = all && entry != nullptr;
      complete[i] = all;
    };
    std::thread a(init, 0);
    std::thread b(init, 1);
    a.join();
    b.join();
    EXPECT_TRUE(complete[0]);
    EXPECT_TRUE(complete[1]);
    ReleaseCursors();
    ReleaseCursors();
    for (CursorInfo* entry : zorvik_test::AllCursorEntries()) EXPECT_EQ(entry, nullptr);
  }
}

}  // namespace
