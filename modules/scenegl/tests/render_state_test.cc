/*
 * Checks how the drawing state stacks combine what is pushed with what is already there, and how
 * regions grow by union. The bound tests push rectangles built by one helper and read the merged
 * result from the top, so each push depends on the entry below it and a pop brings the earlier
 * result back. Each test builds its own local objects, so the tests run in any order and need no
 * renderer or backend.
 */
#include "modules/scenegl/render_state.h"

#include <gtest/gtest.h>

namespace {

Bound MakeBound(float l, float t, float r, float b, float fl, float ft, float fr, float fb, bool hard,
                float opacity = 1.0f) {
  Bound n;
  n.inner = vesk::Rect<float>{l, t, r - l, b - t};
  n.outer = vesk::Rect<float>{l - fl, t - ft, (r + fr) - (l - fl), (b + fb) - (t - ft)};
  n.opacity = opacity;
  n.hard = hard;
  return n;
}

TEST(RenderStateTest, ValueStacksFallBackToIdentity) {
  StkAlpha alpha;
  StkColor color;
  StkCullMode cull;
  StkPixelUnit unit;
  EXPECT_EQ(alpha.Current(), 1.0f);
  EXPECT_EQ(static_cast<unsigned long>(color.Current()), 0xFFFFFFFFul);
  EXPECT_EQ(cull.Current(), 1);
  alpha.Push();
  alpha.Current() = 0.25f;
  alpha.Pop();
  EXPECT_EQ(alpha.Current(), 1.0f);
  alpha.Current() = 0.5f;
  // With nothing pushed, the pop resets the base value, so the 0.5 written there is lost.
  alpha.Pop();  // unpaired
  EXPECT_EQ(alpha.Current(), 1.0f);
  unit.Current() = Vector3f(2, 3, 4);
  unit.Clear();
  EXPECT_EQ(unit.Current().y, 1.0f);
}

TEST(RenderStateTest, MatrixStackKeepsItsBase) {
  MatrixStack stack;
  Matrix44f m;
  m.translate(5, 6, 7);
  stack.Push();
  stack.load(m);
  EXPECT_EQ(stack.Top().m[12], 5.0f);
  stack.Pop();
  EXPECT_EQ(stack.Top().m[12], 0.0f);
  // These pops find just the base matrix, which must survive them.
  stack.Pop();
  stack.Pop();
  EXPECT_EQ(stack.Size(), 1u);
}

TEST(RenderStateTest, NestedHardBoundsIntersect) {
  StkBound stack;
  stack.Push(MakeBound(10, 10, 110, 110, 0, 0, 0, 0, true));
  stack.Push(MakeBound(50, 0, 200, 60, 0, 0, 0, 0, true));
  const Bound& top = stack.Top();
  EXPECT_TRUE(top.hard);
  // Across, max(10, 50) to min(110, 200) is 50..110; down, max(10, 0) to min(110, 60) is 10..60.
  EXPECT_FLOAT_EQ(top.inner.left, 50);
  EXPECT_FLOAT_EQ(top.inner.top, 10);
  EXPECT_FLOAT_EQ(top.inner.width, 60);
  EXPECT_FLOAT_EQ(top.inner.height, 50);
  stack.Pop();
  EXPECT_FLOAT_EQ(stack.Top().inner.width, 100);
}

TEST(RenderStateTest, SoftBoundsWhoseFadesCrossMeetAtTheRampPeak) {
  StkBound stack;
  // Left ramp of the outer bound 80..100, right ramp of the inner one 90..110.
  stack.Push(MakeBound(100, 0, 200, 100, 20, 0, 0, 0, false));
  stack.Push(MakeBound(0, 0, 90, 100, 0, 0, 20, 0, false));
  const Bound& top = stack.Top();
  // The rising ramp (x - 80) / 20 equals the falling one (110 - x) / 20 at x = 95, where both are
  // 0.75.
  EXPECT_FLOAT_EQ(top.inner.left, 95);
  EXPECT_FLOAT_EQ(top.inner.width, 0);
  EXPECT_FLOAT_EQ(top.opacity, 0.75f);
  EXPECT_FALSE(top.hard);
  EXPECT_FLOAT_EQ(top.outer.left, 80);
  EXPECT_FLOAT_EQ(top.outer.width, 30);
}

TEST(RenderStateTest, PeakRuleLeavesRampsThatDoNotCross) {
  float position = 7, opacity = 0.9f;
  // The ramps 80..100 and 50..60 share no point, so the two outputs keep their starting values.
  StkBound::CalcPeak(100, 80, 1, 50, 60, 1, &position, &opacity);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(opacity, 0.9f);
}

TEST(RenderStateTest, AnyBoundOnANothingBoundIsNothing) {
  StkBound stack;
  EXPECT_TRUE(stack.Empty());
  EXPECT_FALSE(stack.Nothing());
  stack.Push(MakeBound(50, 50, 10, 10, 0, 0, 0, 0, true));  // inverted
  EXPECT_TRUE(stack.Nothing());
  stack.Push(MakeBound(0, 0, 500, 500, 0, 0, 0, 0, true));
  EXPECT_TRUE(stack.Nothing());
  EXPECT_TRUE(stack.Top().identity);
  // Neither the 500 just pushed nor the -40 below it survives.
  EXPECT_FLOAT_EQ(stack.Top().inner.width, -100);
  stack.Pop();
  EXPECT_TRUE(stack.Nothing());
  stack.Pop();
  EXPECT_FALSE(stack.Nothing());
}

TEST(RenderStateTest, IdentityTopPassesTheBoundUnchanged) {
  StkBound stack;
  stack.Push(MakeBound(0, 0, 10, 10, 0, 0, 0, 0, true));
  // An identity entry is not intersected; otherwise 0..10 and 100..300 would leave nothing.
  stack.Top().identity = true;
  EXPECT_TRUE(stack.Empty());
  stack.Push(MakeBound(100, 100, 300, 300, 0, 0, 0, 0, true));
  EXPECT_FLOAT_EQ(stack.Top().inner.width, 200);
}

TEST(RenderStateTest, RegionsUnionAndTruncate) {
  KRegion region;
  EXPECT_TRUE(region.IsEmpty());
  tagRECT r{10, 20, 30, 40};
  region.Combine(&r);
  tagRECT box;
  region.GetBox(&box);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 40);

  KRegion empty;
  region.Combine(empty);
  region.GetBox(&box);
  EXPECT_EQ(box.right, 30);

  // A zero-size rectangle still stretches the box to its corner.
  tagRECT point{100, 5, 100, 5};
  region.Combine(&point);
  region.GetBox(&box);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 40);

  KRegion other;
  other.Combine(region);
  other.GetBox(&box);
  EXPECT_EQ(box.right, 100);

  region.Clear();
  EXPECT_TRUE(region.IsEmpty());
  region.Combine(static_cast<const tagRECT*>(nullptr));
  EXPECT_TRUE(region.IsEmpty());
}

TEST(RenderStateTest, RegionBoxIsTruncatedTowardZero) {
  CRgn a, b;
  a.CreateRectRgn(tagRECT{-3, 0, 1, 1});
  b.CreateRectRgn(tagRECT{0, 0, 2, 2});
  a.CombineRgn(b);
  tagRECT box;
  a.GetRgnBox(&box);
  EXPECT_EQ(box.left, -3);
  EXPECT_EQ(box.right, 2);
  vesk::Rect<float> r{-1.5f, 0.7f, 2.9f, 1.0f};
  EXPECT_FALSE(r.IsEmpty());
  vesk::Rect<float> out;
  // The overlap would run from 5 back to 1.4, and that negative width is still written out.
  EXPECT_FALSE(vesk::Rect<float>::Intersect(out, r, vesk::Rect<float>{5, 0, 1, 1}));
  EXPECT_LT(out.width, 0);
}

}  // namespace
