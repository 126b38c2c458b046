// The system's one CPU picture: a reference-counted buffer of up to three
// planes, each with its own stride. Every library that hands pictures on
// (device layer, kernel, renderer, modules) passes this type.
#ifndef VXRTC_API_PIXEL_BUFFER_H_
#define VXRTC_API_PIXEL_BUFFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace vxrtc {

constexpr uint32_t PixelFormatCode(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Bytes B,G,R,A.
constexpr uint32_t kPixelFormatBGRA = PixelFormatCode('B', 'G', 'R', 'A');
// Bytes A,R,G,B.
constexpr uint32_t kPixelFormat32ARGB = 32;
// NV12, always full range: Y, then Cb Cr interleaved.
constexpr uint32_t kPixelFormat420f = PixelFormatCode('4', '2', '0', 'f');
// I420: Y, Cb, Cr.
constexpr uint32_t kPixelFormatI420 = PixelFormatCode('y', '4', '2', '0');
// Packed 4:2:2, bytes Cb Y0 Cr Y1.
constexpr uint32_t kPixelFormat2vuy = PixelFormatCode('2', 'v', 'u', 'y');
// Packed 4:2:2, bytes Y0 Cb Y1 Cr.
constexpr uint32_t kPixelFormatYuvs = PixelFormatCode('y', 'u', 'v', 's');

class PlatformPixelBuffer {
 public:
  static constexpr int kMaxPlanes = 3;
  static constexpr int kRowAlignment = 64;
  // Larger pictures are refused, so plane sizes never overflow.
  static constexpr int kMaxDimension = 16384;

  // Called once, when the last reference to a wrapping buffer goes.
  typedef void (*ReleaseFunction)(void* context);

  // Rows and bytes per row of each plane of a picture; false for an
  // unknown format or a size outside 1..kMaxDimension.
  struct Geometry {
    int planes = 0;
    int rowBytes[kMaxPlanes] = {0, 0, 0};
    int rows[kMaxPlanes] = {0, 0, 0};
  };
  static bool GetGeometry(uint32_t format, int width, int height, Geometry* geometry) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return false;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    Geometry g;
    switch (format) {
      case kPixelFormatBGRA:
      case kPixelFormat32ARGB:
        g.planes = 1;
        g.rowBytes[0] = width * 4;
        g.rows[0] = height;
        break;
      case kPixelFormat2vuy:
      case kPixelFormatYuvs:
        g.planes = 1;
        g.rowBytes[0] = cw * 4;
        g.rows[0] = height;
        break;
      case kPixelFormat420f:
        g.planes = 2;
        g.rowBytes[0] = width;
        g.rows[0] = height;
        g.rowBytes[1] = cw * 2;
        g.rows[1] = ch;
        break;
      case kPixelFormatI420:
        g.planes = 3;
        g.rowBytes[0] = width;
        g.rows[0] = height;
        g.rowBytes[1] = g.rowBytes[2] = cw;
        g.rows[1] = g.rows[2] = ch;
        break;
      default:
        return false;
    }
    *geometry = g;
    return true;
  }

  // A new buffer with one reference and 64-byte aligned rows, or null.
  static PlatformPixelBuffer* Create(uint32_t format, int width, int height) {
    Geometry g;
    if (!GetGeometry(format, width, height, &g)) return nullptr;
    PlatformPixelBuffer* buffer = new (std::nothrow) PlatformPixelBuffer();
    if (!buffer) return nullptr;
    if (!buffer->Allocate(format, width, height, g)) {
      delete buffer;
      return nullptr;
    }
    return buffer;
  }

  // A buffer over memory it does not own, with one reference; release
  // (may be null) gets context when the last reference goes. Null, and
  // release not called, when the format, size or a stride does not fit.
  static PlatformPixelBuffer* Wrap(uint32_t format, int width, int height, uint8_t* const planes[],
                                   const int strides[], ReleaseFunction release, void* context) {
    Geometry g;
    if (!GetGeometry(format, width, height, &g)) return nullptr;
    for (int i = 0; i < g.planes; ++i) {
      if (!planes[i] || strides[i] < g.rowBytes[i]) return nullptr;
    }
    PlatformPixelBuffer* buffer = new (std::nothrow) PlatformPixelBuffer();
    if (!buffer) return nullptr;
    buffer->format_ = format;
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->planes_ = g.planes;
    for (int i = 0; i < g.planes; ++i) {
      buffer->data_[i] = planes[i];
      buffer->stride_[i] = strides[i];
      buffer->rows_[i] = g.rows[i];
    }
    buffer->release_ = release;
    buffer->release_context_ = context;
    return buffer;
  }

  // An I420 picture owning its planes, with one reference; a size below 1
  // gives an empty picture without planes.
  PlatformPixelBuffer(int width, int height) {
    Geometry g;
    if (GetGeometry(kPixelFormatI420, width, height, &g)) {
      Allocate(kPixelFormatI420, width, height, g);
    } else {
      format_ = kPixelFormatI420;
    }
  }

  ~PlatformPixelBuffer() {
    if (release_) release_(release_context_);
    if (block_) ::operator delete(block_, std::align_val_t(kRowAlignment));
  }

  PlatformPixelBuffer(const PlatformPixelBuffer&) = delete;
  PlatformPixelBuffer& operator=(const PlatformPixelBuffer&) = delete;

  PlatformPixelBuffer* Retain() {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  // The last release frees the buffer.
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int RetainCount() const { return refs_.load(std::memory_order_acquire); }

  // Pixel aspect ratio attachment (horizontal : vertical spacing), 1:1
  // unless set. Set by the producer before the buffer is handed on; values
  // below 1 are refused.
  bool SetPixelAspectRatio(int horizontal, int vertical) {
    if (horizontal < 1 || vertical < 1) return false;
    aspect_h_ = horizontal;
    aspect_v_ = vertical;
    return true;
  }
  int PixelAspectHorizontal() const { return aspect_h_; }
  int PixelAspectVertical() const { return aspect_v_; }

  // Memory is always reachable: locking the base address does nothing.
  int LockBaseAddress(unsigned /*flags*/) { return 0; }
  int UnlockBaseAddress(unsigned /*flags*/) { return 0; }

  uint32_t format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int PlaneCount() const { return planes_; }
  uint8_t* PlaneData(int plane) const { return InRange(plane) ? data_[plane] : nullptr; }
  int PlaneStride(int plane) const { return InRange(plane) ? stride_[plane] : 0; }
  int PlaneRows(int plane) const { return InRange(plane) ? rows_[plane] : 0; }

  // I420 accessors of the first three planes.
  int StrideY() const { return stride_[0]; }
  int StrideU() const { return stride_[1]; }
  int StrideV() const { return stride_[2]; }
  const uint8_t* DataY() const { return data_[0]; }
  const uint8_t* DataU() const { return data_[1]; }
  const uint8_t* DataV() const { return data_[2]; }
  uint8_t* MutableDataY() { return data_[0]; }
  uint8_t* MutableDataU() { return data_[1]; }
  uint8_t* MutableDataV() { return data_[2]; }
  // Bytes the planes span, strides included.
  size_t size() const {
    size_t total = 0;
    for (int i = 0; i < planes_; ++i) total += static_cast<size_t>(stride_[i]) * rows_[i];
    return total;
  }

 private:
  PlatformPixelBuffer() = default;

  bool InRange(int plane) const { return plane >= 0 && plane < planes_; }

  // One block; strides rounded up to the alignment keep every row aligned.
  bool Allocate(uint32_t format, int width, int height, const Geometry& g) {
    size_t total = 0;
    int strides[kMaxPlanes] = {0, 0, 0};
    for (int i = 0; i < g.planes; ++i) {
      strides[i] = (g.rowBytes[i] + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
      total += static_cast<size_t>(strides[i]) * g.rows[i];
    }
    block_ = static_cast<uint8_t*>(::operator new(total, std::align_val_t(kRowAlignment), std::nothrow));
    if (!block_) return false;
    format_ = format;
    width_ = width;
    height_ = height;
    planes_ = g.planes;
    uint8_t* next = block_;
    for (int i = 0; i < g.planes; ++i) {
      data_[i] = next;
      stride_[i] = strides[i];
      rows_[i] = g.rows[i];
      next += static_cast<size_t>(strides[i]) * g.rows[i];
    }
    return true;
  }

  std::atomic<int> refs_{1};
  uint32_t format_ = 0;
  int width_ = 0;
  int height_ = 0;
  int planes_ = 0;
  uint8_t* data_[kMaxPlanes] = {nullptr, nullptr, nullptr};
  int stride_[kMaxPlanes] = {0, 0, 0};
  int rows_[kMaxPlanes] = {0, 0, 0};
  uint8_t* block_ = nullptr;
  ReleaseFunction release_ = nullptr;
  void* release_context_ = nullptr;
  int aspect_h_ = 1;
  int aspect_v_ = 1;
};

}  // namespace vxrtc

#endif  // VXRTC_API_PIXEL_BUFFER_H_
