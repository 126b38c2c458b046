// The presenter's plane packing without GL: the planes each layout uploads,
// their rows packed tightly whatever the pitch, and frames whose planes do
// not fit the memory handed in refused with a reason.
#include "modules/scenegl/video_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using scenegl::PackedVideoPlane;
using scenegl::VideoPlanePacker;
using scenegl::VideoPlaneSource;
using scenegl::VideoTexels;

// What one packed plane should look like. rowBytes counts bytes and width counts texels, so the
// two differ wherever a texel is wider than a byte: 32 bytes are 8 four-byte texels, 16 bytes are
// 8 two-byte ones.
struct Shape {
  int slot;
  VideoTexels texels;
  int rowBytes;
  int rows;
  int width;
};

// Planes of a 17 x 9 picture: chroma is half size, truncated.
struct LayoutCase {
  uint32_t code;
  std::vector<Shape> planes;
};

// Both sides of 17 x 9 are odd, so the truncation shows: 17 / 2 gives 8 chroma columns and 9 / 2
// gives 4 chroma rows. Layouts 1 and 2 hold two bytes per pixel, packed two pixels to a texel, so
// the 17th column drops out and a row is 8 x 4 = 32 bytes.
const LayoutCase kLayouts[] = {
    {1, {{scenegl::kVideoSlotSingle, VideoTexels::kRgba, 32, 9, 8}}},
    {2, {{scenegl::kVideoSlotSingle, VideoTexels::kRgba, 32, 9, 8}}},
    {3,
     {{scenegl::kVideoSlotLuma, VideoTexels::kRed, 17, 9, 17},
      {scenegl::kVideoSlotSecond, VideoTexels::kRed, 8, 4, 8},
      {scenegl::kVideoSlotThird, VideoTexels::kRed, 8, 4, 8}}},
    {4, {{scenegl::kVideoSlotSingle, VideoTexels::kBgra, 68, 9, 17}}},
    {5,
     {{scenegl::kVideoSlotLuma, VideoTexels::kRed, 17, 9, 17},
      {scenegl::kVideoSlotSingle, VideoTexels::kRedGreen, 16, 4, 8}}},
    {6,
     {{scenegl::kVideoSlotLuma, VideoTexels::kRed, 17, 9, 17},
      {scenegl::kVideoSlotSecond, VideoTexels::kRed, 8, 4, 8},
      {scenegl::kVideoSlotThird, VideoTexels::kRed, 8, 4, 8}}},
};

// One plane in memory of exactly |length| bytes (so a read past it is a
// heap overflow under ASan): row r, byte c holds a value of its own, the
// padding past each row holds 0xEE.
struct Plane {
  std::unique_ptr<uint8_t[]> bytes;
  size_t length = 0;
  int pitch = 0;

  Plane(int index, int rowBytes, int rows, int pitch_, size_t length_) : length(length_), pitch(pitch_) {
    // A plane of length 0 still gets one byte, so its pointer is a real allocation while Source()
    // reports a length of 0.
    bytes.reset(new uint8_t[length ? length : 1]);
    for (size_t i = 0; i < length; ++i) {
      // With a pitch of 0 every byte counts as row 0 and its index is its column, which also
      // avoids dividing by zero.
      const size_t row = pitch ? i / static_cast<size_t>(pitch) : 0;
      const size_t column = pitch ? i % static_cast<size_t>(pitch) : i;
      bytes[i] = column < static_cast<size_t>(rowBytes) && row < static_cast<size_t>(rows) ? Value(index, row, column)
                                                                                            : 0xEE;
    }
  }
  // The result stays below 0xE0, so a padding byte of 0xEE copied by mistake can never pass for
  // picture data. Plane 1, row 2, column 3 gives 71 + 26 + 9 + 1 = 107; plane 0, row 19, column 0
  // gives 248, which wraps to 24.
  static uint8_t Value(int index, size_t row, size_t column) {
    return static_cast<uint8_t>(index * 71 + row * 13 + column * 3 + 1) % 0xE0;
  }
  // The source only borrows the bytes, so the Plane must outlive each Pack() call that reads them.
  VideoPlaneSource Source() const { return {bytes.get(), pitch, length}; }
};

// The planes of layout |code| at |width| x |height|, each row padded by
// |padding| bytes, in memory that ends with the last row.
std::vector<Plane> PlanesFor(uint32_t code, int width, int height, int padding) {
  std::vector<Plane> planes;
  const int count = VideoPlanePacker::PlaneCount(code);
  for (int i = 0; i < count; ++i) {
    // A two-row picture's planes have one row (chroma) or a pitch of 0
    // (luma): their extent is one row.
    const size_t rowBytes = VideoPlanePacker::Extent(code, width, 2, i, 0);
    // Plane 0 has the full height and later planes half of it, truncated, which fits every layout
    // in kLayouts.
    const int rows = i == 0 ? height : height / 2;
    const int pitch = static_cast<int>(rowBytes) + padding;
    // The extent is pitch x (rows - 1) plus one row of bytes, so no padding follows the last row.
    // Layout 6 at 17 x 9 with padding 3 gives 8 x 20 + 17 = 177 bytes for plane 0 and 3 x 11 + 8 =
    // 41 for plane 1.
    const size_t extent = VideoPlanePacker::Extent(code, width, height, i, pitch);
    planes.emplace_back(i, static_cast<int>(rowBytes), rows, pitch, extent);
  }
  return planes;
}

TEST(VideoPlanesTest, EachLayoutPacksItsPlanesTightly) {
  for (const LayoutCase& c : kLayouts) {
    // Padding 0 makes the pitch equal to the row, 3 makes it an odd step and 64 makes the gap
    // longer than some of the rows. The packed result has to be the same for all three.
    for (int padding : {0, 3, 64}) {
      SCOPED_TRACE("layout " + std::to_string(c.code) + " padding " + std::to_string(padding));
      std::vector<Plane> planes = PlanesFor(c.code, 17, 9, padding);
      VideoPlaneSource sources[3];
      // Entries past the layout's own plane count stay default-made; a layout with one plane must
      // pack without them.
      for (size_t i = 0; i < planes.size(); ++i) sources[i] = planes[i].Source();
      VideoPlanePacker packer;
      ASSERT_TRUE(packer.Pack(c.code, 17, 9, sources)) << packer.error();
      ASSERT_EQ(static_cast<int>(c.planes.size()), packer.count());
      // Planes must follow each other without gaps. For layout 6 the offsets are 0, 153 and 185,
      // and the staging buffer ends at 217.
      size_t offset = 0;
      for (int i = 0; i < packer.count(); ++i) {
        const PackedVideoPlane& p = packer.plane(i);
        const Shape& want = c.planes[i];
        EXPECT_EQ(want.slot, p.slot);
        EXPECT_EQ(want.texels, p.texels);
        EXPECT_EQ(want.rowBytes, p.rowBytes);
        EXPECT_EQ(want.rows, p.rows);
        EXPECT_EQ(want.width, p.width);
        EXPECT_EQ(offset, p.offset);
        // The packed side is indexed by rowBytes and not by the source pitch, so padding left
        // between rows shifts each later row and fails here.
        for (int row = 0; row < p.rows; ++row)
          for (int column = 0; column < p.rowBytes; ++column)
            ASSERT_EQ(Plane::Value(i, row, column), packer.bytes(i)[row * p.rowBytes + column])
                << "plane " << i << " row " << row << " byte " << column;
        offset += static_cast<size_t>(p.rowBytes) * p.rows;
      }
      // Equal sizes mean that nothing trails the last plane.
      EXPECT_EQ(offset, packer.staging().size());
    }
  }
}

// Sizes where halving leaves little or nothing. Layout 6 at 3 x 5 needs 15 luma bytes plus two
// chroma planes of 1 x 2; layout 2 keeps one four-byte texel in each of 5 rows, 20 bytes.
TEST(VideoPlanesTest, OddAndTinySizesPackWhatTheShadersSample) {
  struct Case {
    int width, height;
    size_t staging420;  // layout 6
    size_t staging422;  // layout 2
  };
  // At 1 x 1 the chroma planes of layout 6 are empty, leaving one luma byte, and layout 2 has no
  // whole texel at all. Pack() must still succeed then, with an empty staging buffer.
  const Case cases[] = {{1, 1, 1, 0}, {2, 2, 4 + 1 + 1, 8}, {3, 5, 15 + 2 + 2, 20}, {640, 360, 345600, 460800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    for (uint32_t code : {6u, 2u}) {
      std::vector<Plane> planes = PlanesFor(code, c.width, c.height, 1);
      VideoPlaneSource sources[3];
      for (size_t i = 0; i < planes.size(); ++i) sources[i] = planes[i].Source();
      VideoPlanePacker packer;
      ASSERT_TRUE(packer.Pack(code, c.width, c.height, sources)) << packer.error();
      EXPECT_EQ(code == 6 ? c.staging420 : c.staging422, packer.staging().size());
    }
  }
}

TEST(VideoPlanesTest, PlanesShorterThanTheyClaimAreRefused) {
  for (const LayoutCase& c : kLayouts) {
    for (size_t shortPlane = 0; shortPlane < c.planes.size(); ++shortPlane) {
      SCOPED_TRACE("layout " + std::to_string(c.code) + " plane " + std::to_string(shortPlane));
      // Exactly long enough: the last row needs no padding after it.
      std::vector<Plane> planes = PlanesFor(c.code, 17, 9, 5);
      VideoPlaneSource sources[3];
      for (size_t i = 0; i < planes.size(); ++i) sources[i] = planes[i].Source();
      // The same packer takes the good frame and then the short one, so the refusal also has to
      // clear the planes left by the success.
      VideoPlanePacker packer;
      ASSERT_TRUE(packer.Pack(c.code, 17, 9, sources)) << packer.error();
      // One byte short.
      std::vector<Plane> shortPlanes = PlanesFor(c.code, 17, 9, 5);
      // The right side is built from the old plane's pitch and length before the assignment
      // replaces it. Only the length changes, so the shortage is the sole reason to refuse.
      shortPlanes[shortPlane] = Plane(static_cast<int>(shortPlane), c.planes[shortPlane].rowBytes,
                                      c.planes[shortPlane].rows, shortPlanes[shortPlane].pitch,
                                      shortPlanes[shortPlane].length - 1);
      for (size_t i = 0; i < shortPlanes.size(); ++i) sources[i] = shortPlanes[i].Source();
      EXPECT_FALSE(packer.Pack(c.code, 17, 9, sources));
      EXPECT_EQ(0, packer.count());
      // For layout 6, plane 1 has a pitch of 13 and 4 rows, so the text reads: plane 1 needs 47
      // bytes; 46 were handed in.
      const std::string want = "plane " + std::to_string(shortPlane) + " needs " +
                               std::to_string(planes[shortPlane].length) + " bytes; " +
                               std::to_string(planes[shortPlane].length - 1) + " were handed in";
      EXPECT_EQ(want, packer.error());
    }
  }
}

TEST(VideoPlanesTest, FramesThatCannotBeUploadedAreRefusedWithTheirReason) {
  // At 16 x 8 without padding the luma plane is 128 bytes and each chroma plane 32, the lengths
  // the broken sources below repeat so that only their pointer or pitch is wrong.
  std::vector<Plane> planes = PlanesFor(6, 16, 8, 0);
  VideoPlaneSource good[3];
  for (size_t i = 0; i < planes.size(); ++i) good[i] = planes[i].Source();
  struct Case {
    const char* name;
    uint32_t code;
    int width, height;
    int brokenPlane;  // -1: none
    VideoPlaneSource broken;
    const char* error;
  };
  // The huge pitch needs 7 x 2^30 + 16 = 7516192784 bytes, which no 32-bit product can hold, so
  // the message also checks that the extent is computed in a wider type.
  const Case cases[] = {
      {"pixel-buffer layout", 0, 16, 8, -1, {}, "layout 0 has no planes to upload"},
      {"unknown layout", 7, 16, 8, -1, {}, "layout 7 has no planes to upload"},
      {"no width", 6, 0, 8, -1, {}, "picture size 0x8 is outside 1..16384"},
      {"negative height", 6, 16, -8, -1, {}, "picture size 16x-8 is outside 1..16384"},
      {"too wide", 6, 16385, 8, -1, {}, "picture size 16385x8 is outside 1..16384"},
      {"missing chroma", 6, 16, 8, 2, {nullptr, 8, 32}, "plane 2 is missing"},
      {"short pitch", 6, 16, 8, 0, {planes[0].bytes.get(), 15, 128}, "plane 0 pitch 15 is shorter than its row of 16 bytes"},
      {"negative pitch", 6, 16, 8, 1, {planes[1].bytes.get(), -8, 32}, "plane 1 pitch -8 is shorter than its row of 8 bytes"},
      {"huge pitch", 6, 16, 8, 0, {planes[0].bytes.get(), 1 << 30, 128},
       "plane 0 needs 7516192784 bytes; 128 were handed in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoPlaneSource sources[3] = {good[0], good[1], good[2]};
    if (c.brokenPlane >= 0) sources[c.brokenPlane] = c.broken;
    VideoPlanePacker packer;
    // Packing a good frame first gives the refused call something to clear; otherwise a count of 0
    // would prove nothing.
    ASSERT_TRUE(packer.Pack(6, 16, 8, good));
    EXPECT_FALSE(packer.Pack(c.code, c.width, c.height, sources));
    EXPECT_EQ(c.error, packer.error());
    EXPECT_EQ(0, packer.count());
  }
}

TEST(VideoPlanesTest, OneRowPlanesReadOneRowWhateverThePitch) {
  // A 4 x 1 picture: no second row, so the pitch is never stepped.
  const uint8_t row[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // One packer serves all three pitches, so the staging buffer must be replaced by each call and
  // not appended to.
  VideoPlanePacker packer;
  for (int pitch : {0, 16, -5}) {
    SCOPED_TRACE(pitch);
    EXPECT_EQ(sizeof(row), VideoPlanePacker::Extent(4, 4, 1, 0, pitch));
    // Four pixels of four bytes fill the 16 bytes exactly. Pitches 0 and -5 are shorter than that
    // row and are accepted only because there is a single row.
    VideoPlaneSource sources[3] = {{row, pitch, sizeof(row)}, {}, {}};
    ASSERT_TRUE(packer.Pack(4, 4, 1, sources)) << packer.error();
    EXPECT_EQ(std::vector<uint8_t>(row, row + 16), packer.staging());
  }
  // Past one row a negative pitch is no extent at all.
  EXPECT_EQ(0u, VideoPlanePacker::Extent(4, 4, 2, 0, -5));
}

}  // namespace
