// The CPU half of the video presenter's upload: a frame's planes checked
// against the memory handed in with them, then packed row by row into one
// staging block, plane after plane. No GL here, so outside bytes can reach
// it directly (tests, fuzzing).
#ifndef MODULES_SCENEGL_VIDEO_PLANES_H_
#define MODULES_SCENEGL_VIDEO_PLANES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scenegl {

// The presenter's plane textures a packed plane goes to.
enum VideoPlaneSlot { kVideoSlotSingle = 0, kVideoSlotLuma = 1, kVideoSlotThird = 2, kVideoSlotSecond = 3 };

// How a packed plane's bytes make texels: one byte, two bytes, four bytes
// R G B A, four bytes B G R A.
enum class VideoTexels { kRed, kRedGreen, kRgba, kBgra };

// One plane as handed in: its first row, the bytes between rows, and how
// many bytes may be read from |data| on.
struct VideoPlaneSource {
  const uint8_t* data = nullptr;
  int pitch = 0;
  size_t length = 0;
};

struct PackedVideoPlane {
  int slot = 0;
  VideoTexels texels = VideoTexels::kRed;
  int rowBytes = 0;  // bytes of one packed row
  int rows = 0;
  int width = 0;     // texels per row
  size_t offset = 0; // of the first row in the staging block
};

class VideoPlanePacker {
 public:
  // Larger pictures are refused before any size is multiplied.
  static constexpr int kMaxDimension = 16384;

  // Planes a layout code (1 to 6) uploads; 0 for any other code.
  static int PlaneCount(uint32_t code);
  // Bytes plane |index| of a width x height picture of |code| needs from
  // its first row with |pitch|: (rows - 1) pitches and one packed row.
  // 0 when the picture or plane does not exist.
  static size_t Extent(uint32_t code, int width, int height, int index, int pitch);

  // Checks and packs the planes of a width x height picture of layout
  // |code|; planes[i] is the picture's plane i. False, with error() set and
  // nothing packed, for an unknown layout, a size outside 1..kMaxDimension,
  // a missing plane, a pitch shorter than a row, or a plane reaching past
  // its length.
  bool Pack(uint32_t code, int width, int height, const VideoPlaneSource planes[3]);

  int count() const { return m_count; }
  const PackedVideoPlane& plane(int i) const { return m_planes[i]; }
  const uint8_t* bytes(int i) const { return m_staging.data() + m_planes[i].offset; }
  // The whole staging block: the packed planes one after another.
  const std::vector<uint8_t>& staging() const { return m_staging; }
  const std::string& error() const { return m_error; }

 private:
  bool Refuse(std::string message);

  std::vector<uint8_t> m_staging;
  PackedVideoPlane m_planes[3];
  int m_count = 0;
  std::string m_error;
};

}  // namespace scenegl

#endif  // MODULES_SCENEGL_VIDEO_PLANES_H_
