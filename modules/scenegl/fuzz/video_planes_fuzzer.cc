// Outside bytes as a video frame for the presenter's plane packing: the
// layout, picture size, pitches and where each plane starts come from the
// input, and the planes lie in the rest of it, held in memory of exactly
// that length. Whatever the record claims, nothing past the memory handed
// in is read, and a packed frame holds the planes' rows as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "modules/scenegl/video_planes.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  int Short() { return static_cast<int16_t>(Byte() << 8 | Byte()); }
  size_t Used() const { return m_pos < m_size ? m_pos : m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Mostly small sizes, now and then one at or past the largest.
int Dimension(Reader& in) {
  const uint8_t b = in.Byte();
  if (b == 0xFF) return scenegl::VideoPlanePacker::kMaxDimension + (in.Byte() & 1);
  if (b == 0xFE) return in.Short();
  return b % 70;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* packer = new scenegl::VideoPlanePacker;
  Reader in(data, size);
  const uint32_t code = in.Byte() % 8;
  const int width = Dimension(in);
  const int height = Dimension(in);
  int pitches[3];
  size_t starts[3];
  size_t trims[3];
  for (int i = 0; i < 3; ++i) {
    pitches[i] = in.Short();
    starts[i] = static_cast<size_t>(in.Short() & 0x7FFF);
    trims[i] = in.Byte() & 7;
  }
  const size_t head = in.Used();
  const size_t length = size - head;
  // A copy of exactly the bytes left, so a read past them is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[length ? length : 1]);
  if (length) std::memcpy(block.get(), data + head, length);

  scenegl::VideoPlaneSource planes[3];
  for (int i = 0; i < 3; ++i) {
    if (starts[i] > length) continue;
    const size_t available = length - starts[i];
    planes[i].data = block.get() + starts[i];
    planes[i].pitch = pitches[i];
    // Sometimes less is handed in than is there, never more.
    planes[i].length = available > trims[i] ? available - trims[i] : 0;
  }
  if (!packer->Pack(code, width, height, planes)) {
    if (packer->error().empty() || packer->count() != 0) std::abort();
    return 0;
  }
  size_t offset = 0;
  for (int i = 0; i < packer->count(); ++i) {
    const scenegl::PackedVideoPlane& p = packer->plane(i);
    if (p.offset != offset) std::abort();
    for (int row = 0; p.rowBytes > 0 && row < p.rows; ++row) {
      const uint8_t* source = planes[i].data + static_cast<size_t>(row) * static_cast<size_t>(planes[i].pitch);
      if (std::memcmp(packer->bytes(i) + static_cast<size_t>(row) * p.rowBytes, source, p.rowBytes) != 0)
        std::abort();
    }
    offset += static_cast<size_t>(p.rowBytes) * p.rows;
  }
  if (offset != packer->staging().size()) std::abort();
  return 0;
}
