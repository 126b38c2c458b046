#include "zorvik/capture/h264_access_unit.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik {
namespace {

typedef std::vector<uint8_t> Bytes;

TEST(H264AccessUnitTest, SplitsOnThreeAndFourByteStartCodesWithoutTrailingZeros) {
  const Bytes stream = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 0, 1, 0x65, 0x88, 0x00, 0x00};
  const std::vector<NalUnit> units = SplitAnnexB(stream.data(), stream.size());
  ASSERT_EQ(3u, units.size());
  EXPECT_EQ(Bytes({0x67, 0x42}), Bytes(units[0].data, units[0].data + units[0].size));
  EXPECT_EQ(Bytes({0x68, 0xCE}), Bytes(units[1].data, units[1].data + units[1].size));
  EXPECT_EQ(Bytes({0x65, 0x88}), Bytes(units[2].data, units[2].data + units[2].size));
  EXPECT_TRUE(SplitAnnexB(stream.data(), 2).empty());
}

TEST(H264AccessUnitTest, KeepsSlicesBehindFourByteStartCodesAndPutsParameterSetsBeforeIdr) {
  H264AccessUnitBuilder builder;
  // SPS, PPS, SEI, two IDR slices (the second behind a three-byte code).
  const Bytes idr = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 0, 1, 0x06, 0x05,
                     0, 0, 0, 1, 0x65, 0x11, 0, 0, 1, 0x65, 0x22};
  Bytes out;
  EXPECT_TRUE(builder.Build(idr.data(), idr.size(), &out));
  EXPECT_EQ(Bytes({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 0, 1, 0x65, 0x11, 0, 0, 0, 1, 0x65, 0x22}),
            out);

  // An access-unit delimiter and a slice: the slice only.
  const Bytes inter = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0x9A};
  out.clear();
  EXPECT_FALSE(builder.Build(inter.data(), inter.size(), &out));
  EXPECT_EQ(Bytes({0, 0, 0, 1, 0x41, 0x9A}), out);

  // A later IDR without parameter sets of its own gets the stored ones.
  const Bytes bareIdr = {0, 0, 1, 0x65, 0x33};
  out.clear();
  EXPECT_TRUE(builder.Build(bareIdr.data(), bareIdr.size(), &out));
  EXPECT_EQ(Bytes({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 0, 1, 0x65, 0x33}), out);

  // Only SEI: nothing.
  const Bytes sei = {0, 0, 0, 1, 0x06, 0x01};
  out.clear();
  EXPECT_FALSE(builder.Build(sei.data(), sei.size(), &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace zorvik
