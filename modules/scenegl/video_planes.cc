/*
 * Checks the planes of a video picture and copies them without row padding into one block.
 * Describe is the single table of layouts behind PlaneCount, Extent and Pack, so a change there
 * reaches all three. Pack finishes its checks before it copies and publishes the plane list last;
 * a refusal sets the count to 0, so plane and bytes are meaningful only for indices below count.
 */
#include "modules/scenegl/video_planes.h"

#include <cstring>

namespace scenegl {
namespace {

// The planes of a w x h picture of layout |code|, offsets still unset.
// Chroma is half size, truncated, as the shaders sample it.
int Describe(uint32_t code, int w, int h, PackedVideoPlane out[3]) {
  const int cw = w / 2;
  const int ch = h / 2;
  switch (code) {
    case 1:
    case 2:
      // One four-byte texel covers two pixels across: a width of 640 gives 320 texels and rows of
      // 1280 bytes.
      out[0] = {kVideoSlotSingle, VideoTexels::kRgba, cw * 4, h, cw, 0};
      return 1;
    case 4:
      out[0] = {kVideoSlotSingle, VideoTexels::kBgra, w * 4, h, w, 0};
      return 1;
    case 3:
    case 6:
      out[0] = {kVideoSlotLuma, VideoTexels::kRed, w, h, w, 0};
      // Slots are given by name because their numbers do not follow the plane order: the second
      // plane goes to slot 3, the third to slot 2.
      out[1] = {kVideoSlotSecond, VideoTexels::kRed, cw, ch, cw, 0};
      out[2] = {kVideoSlotThird, VideoTexels::kRed, cw, ch, cw, 0};
      return 3;
    case 5:
      out[0] = {kVideoSlotLuma, VideoTexels::kRed, w, h, w, 0};
      out[1] = {kVideoSlotSingle, VideoTexels::kRedGreen, cw * 2, ch, cw, 0};
      return 2;
    default:
      return 0;
  }
}

bool SizeFits(int width, int height) {
  return width >= 1 && height >= 1 && width <= VideoPlanePacker::kMaxDimension &&
         height <= VideoPlanePacker::kMaxDimension;
}

size_t ExtentOf(const PackedVideoPlane& p, int pitch) {
  // Answers for an empty plane before rows - 1 could go negative. Otherwise the last row counts
  // without padding: 480 rows of 640 bytes at pitch 704 need 704 * 479 + 640 = 337856.
  if (p.rows == 0 || p.rowBytes == 0) return 0;
  return static_cast<size_t>(pitch) * static_cast<size_t>(p.rows - 1) + static_cast<size_t>(p.rowBytes);
}

}  // namespace

int VideoPlanePacker::PlaneCount(uint32_t code) {
  PackedVideoPlane planes[3];
  // The count depends on the code alone; 2x2 is just a small size to describe.
  return Describe(code, 2, 2, planes);
}

size_t VideoPlanePacker::Extent(uint32_t code, int width, int height, int index, int pitch) {
  PackedVideoPlane planes[3];
  if (!SizeFits(width, height)) return 0;
  const int count = Describe(code, width, height, planes);
  if (index < 0 || index >= count) return 0;
  // A pitch is stepped only between rows.
  if (planes[index].rows > 1 && pitch < 0) return 0;
  return ExtentOf(planes[index], pitch);
}

bool VideoPlanePacker::Refuse(std::string message) {
  m_count = 0;
  m_error = std::move(message);
  return false;
}

bool VideoPlanePacker::Pack(uint32_t code, int width, int height, const VideoPlaneSource planes[3]) {
  PackedVideoPlane described[3];
  const int count = Describe(code, width, height, described);
  if (count == 0) return Refuse("layout " + std::to_string(code) + " has no planes to upload");
  if (!SizeFits(width, height))
    return Refuse("picture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
                  std::to_string(kMaxDimension));
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    PackedVideoPlane& p = described[i];
    const VideoPlaneSource& in = planes[i];
    const std::string name = "plane " + std::to_string(i);
    if (!in.data) return Refuse(name + " is missing");
    // One row is read whatever the pitch; more rows step by it.
    if (p.rows > 1 && in.pitch < p.rowBytes)
      return Refuse(name + " pitch " + std::to_string(in.pitch) + " is shorter than its row of " +
                    std::to_string(p.rowBytes) + " bytes");
    const size_t extent = ExtentOf(p, in.pitch);
    if (extent > in.length)
      return Refuse(name + " needs " + std::to_string(extent) + " bytes; " + std::to_string(in.length) +
                    " were handed in");
    // Planes follow each other without gaps: a 4x4 picture of code 3 gets offsets 0, 16 and 20 and
    // a total of 24 bytes.
    p.offset = total;
    total += static_cast<size_t>(p.rowBytes) * p.rows;
  }
  // Frames of an unchanged total reuse the block; a resize may move it, so pointers from bytes
  // must not be kept across calls.
  if (m_staging.size() != total) m_staging.resize(total);
  for (int i = 0; i < count; ++i) {
    const PackedVideoPlane& p = described[i];
    const VideoPlaneSource& in = planes[i];
    uint8_t* dst = m_staging.data() + p.offset;
    if (p.rowBytes == 0) continue;
    // Rows that already touch are copied in one go; otherwise the padding between them is dropped.
    if (in.pitch == p.rowBytes) {
      std::memcpy(dst, in.data, static_cast<size_t>(p.rowBytes) * p.rows);
    } else {
      for (int row = 0; row < p.rows; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * p.rowBytes, in.data + static_cast<size_t>(row) * in.pitch,
                    static_cast<size_t>(p.rowBytes));
    }
  }
  for (int i = 0; i < count; ++i) m_planes[i] = described[i];
  m_count = count;
  m_error.clear();
  return true;
}

}  // namespace scenegl
