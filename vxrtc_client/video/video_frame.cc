#include "vxrtc_client/video/video_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

const char kCropSignature[] = "AVFoundationVideoFrame::AVFoundationVideoFrame(CVPixelBufferRef, int, int)";
// The status a failed pixel-buffer creation reports.
constexpr int kAllocationFailed = -6662;

bool IsPacked422(uint32_t format) {
  return format == vxrtc::kPixelFormat2vuy || format == vxrtc::kPixelFormatYuvs;
}

int PackedBytesPerPixel(uint32_t format) {
  if (IsPacked422(format)) return 2;
  if (format == vxrtc::kPixelFormatBGRA || format == vxrtc::kPixelFormat32ARGB) return 4;
  return 0;
}

void CopyRows(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int rowBytes, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::memcpy(target + static_cast<ptrdiff_t>(r) * targetStride, source + static_cast<ptrdiff_t>(r) * sourceStride,
                static_cast<size_t>(rowBytes));
  }
}

// The centred window of an I420 source; chroma starts at half the luma
// offsets, rounded down.
bool CropPlanar(const vxrtc::PlatformPixelBuffer& s, vxrtc::PlatformPixelBuffer* t) {
  const int w = s.width();
  const int h = s.height();
  const int cw = t->width();
  const int ch = t->height();
  const int dx = (w - cw) / 2;
  const int dy = (h - ch) / 2;
  CopyRows(s.PlaneData(0) + static_cast<ptrdiff_t>(dy) * s.PlaneStride(0) + dx, s.PlaneStride(0), t->PlaneData(0),
           t->PlaneStride(0), cw, ch);
  const int cx = (w - cw) / 4;
  const int cy = (h - ch) / 4;
  for (int plane = 1; plane <= 2; ++plane) {
    // Whole chroma samples of an odd-sized window stay inside the source.
    const int rows = std::min(t->PlaneRows(plane), s.PlaneRows(plane) - cy);
    const int bytes = std::min((cw + 1) / 2, (w + 1) / 2 - cx);
    CopyRows(s.PlaneData(plane) + static_cast<ptrdiff_t>(cy) * s.PlaneStride(plane) + cx, s.PlaneStride(plane),
             t->PlaneData(plane), t->PlaneStride(plane), bytes, rows);
  }
  return true;
}

// Packed 4:2:2 pixels share their chroma in pairs: the window starts on an
// even pixel so no pair is split.
bool CropPacked(const vxrtc::PlatformPixelBuffer& s, vxrtc::PlatformPixelBuffer* t) {
  const int bpp = PackedBytesPerPixel(s.format());
  int dx = (s.width() - t->width()) / 2;
  if (IsPacked422(s.format())) dx &= ~1;
  const int dy = (s.height() - t->height()) / 2;
  const int offset = dx * bpp;
  const int bytes = std::min(t->PlaneStride(0), s.PlaneStride(0) - offset);
  const int rowBytes = std::min(bytes, IsPacked422(s.format()) ? (t->width() + 1) / 2 * 4 : t->width() * bpp);
  CopyRows(s.PlaneData(0) + static_cast<ptrdiff_t>(dy) * s.PlaneStride(0) + offset, s.PlaneStride(0),
           t->PlaneData(0), t->PlaneStride(0), rowBytes, t->height());
  return true;
}

}  // namespace

AVFoundationVideoFrameBuffer::AVFoundationVideoFrameBuffer(vxrtc::PlatformPixelBuffer* pixelBuffer)
    : m_pixelBuffer(pixelBuffer->Retain()), m_planar(pixelBuffer->PlaneCount() > 1) {
  m_pixelBuffer->LockBaseAddress(1);
}

AVFoundationVideoFrameBuffer::~AVFoundationVideoFrameBuffer() {
  m_pixelBuffer->UnlockBaseAddress(1);
  m_pixelBuffer->Release();
}

int AVFoundationVideoFrameBuffer::AddRef() const { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int AVFoundationVideoFrameBuffer::Release() const {
  const int count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count <= 0) delete this;
  return count;
}

int AVFoundationVideoFrameBuffer::width() const { return m_pixelBuffer->width(); }
int AVFoundationVideoFrameBuffer::height() const { return m_pixelBuffer->height(); }

const uint8_t* AVFoundationVideoFrameBuffer::Plane(int index) const {
  return m_planar ? m_pixelBuffer->PlaneData(index) : nullptr;
}
int AVFoundationVideoFrameBuffer::PlaneStride(int index) const {
  return m_planar ? m_pixelBuffer->PlaneStride(index) : 0;
}

const uint8_t* AVFoundationVideoFrameBuffer::DataY() const { return Plane(0); }
const uint8_t* AVFoundationVideoFrameBuffer::DataU() const { return Plane(1); }
const uint8_t* AVFoundationVideoFrameBuffer::DataV() const { return Plane(2); }
int AVFoundationVideoFrameBuffer::StrideY() const { return PlaneStride(0); }
int AVFoundationVideoFrameBuffer::StrideU() const { return PlaneStride(1); }
int AVFoundationVideoFrameBuffer::StrideV() const { return PlaneStride(2); }
vxrtc::PlatformPixelBuffer* AVFoundationVideoFrameBuffer::native_handle() const { return m_pixelBuffer; }

vxrtc::VideoFrameBuffer* AVFoundationVideoFrameBuffer::GetBufferFromNative(vxrtc::RawVideoType /*type*/) const {
  auto* buffer = new (std::nothrow) AVFoundationVideoFrameBuffer(m_pixelBuffer);
  if (buffer) buffer->AddRef();
  return buffer;
}

const uint8_t* AVFoundationVideoFrameBuffer::Data() const {
  return m_planar ? nullptr : m_pixelBuffer->PlaneData(0);
}
int AVFoundationVideoFrameBuffer::Stride() const { return m_planar ? 0 : m_pixelBuffer->PlaneStride(0); }

bool RefineCropSize(int width, int height, int* cropWidth, int* cropHeight) {
  int cw = *cropWidth;
  int ch = *cropHeight;
  if (width < 1 || height < 1 || cw < 1 || ch < 1) return false;
  if (width < cw || height < ch) {
    const float ratio = static_cast<float>(ch) / static_cast<float>(cw);
    // Fitted to the width for a wide wish, else to the height; a wish so
    // wide (or tall) that the first fit still overflows takes the other.
    bool byWidth = cw > ch;
    if (byWidth && static_cast<int>(static_cast<float>(width) * ratio) > height) byWidth = false;
    if (!byWidth && static_cast<int>(static_cast<float>(height) / ratio) > width) byWidth = true;
    if (byWidth) {
      ch = static_cast<int>(static_cast<float>(width) * ratio);
      cw = width;
    } else {
      cw = static_cast<int>(static_cast<float>(height) * (static_cast<float>(cw) / static_cast<float>(ch)));
      ch = height;
    }
    dprintError("[Warning] The crop size is larger than the input pixelbuffer size. Refine widthCrop = %d, "
                "heightCrop = %d\n",
                cw, ch);
  }
  *cropWidth = cw;
  *cropHeight = ch;
  return cw >= 1 && ch >= 1;
}

AVFoundationVideoFrame::AVFoundationVideoFrame(vxrtc::PlatformPixelBuffer* pixelBuffer) { Wrap(pixelBuffer); }

AVFoundationVideoFrame::AVFoundationVideoFrame(vxrtc::PlatformPixelBuffer* pixelBuffer, int cropWidth,
                                               int cropHeight) {
  if (!pixelBuffer) return;
  const int w = pixelBuffer->width();
  const int h = pixelBuffer->height();
  int cw = cropWidth;
  int ch = cropHeight;
  if (!RefineCropSize(w, h, &cw, &ch)) {
    dprintError("%s, no pixels to crop: %dx%d of %dx%d\n", kCropSignature, cropWidth, cropHeight, w, h);
    return;
  }
  if (cw == w && ch == h) {
    Wrap(pixelBuffer);
    return;
  }
  const uint32_t format = pixelBuffer->format();
  const bool planar = pixelBuffer->PlaneCount() > 1;
  if ((planar && format != vxrtc::kPixelFormatI420) || (!planar && PackedBytesPerPixel(format) == 0)) {
    dprintError("%s, Unable to create cvpixelbuffer %d\n", kCropSignature, static_cast<int>(format));
    return;
  }
  vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(format, cw, ch);
  if (!target) {
    dprintError("%s, Unable to create cvpixelbuffer %d\n", kCropSignature, kAllocationFailed);
    return;
  }
  pixelBuffer->LockBaseAddress(1);
  target->LockBaseAddress(0);
  if (planar) {
    CropPlanar(*pixelBuffer, target);
  } else {
    CropPacked(*pixelBuffer, target);
  }
  target->UnlockBaseAddress(0);
  pixelBuffer->UnlockBaseAddress(1);
  Wrap(target);
  target->Release();
}

void AVFoundationVideoFrame::Wrap(vxrtc::PlatformPixelBuffer* pixelBuffer) {
  if (!pixelBuffer) return;
  m_buffer = new (std::nothrow) AVFoundationVideoFrameBuffer(pixelBuffer);
  if (m_buffer) m_buffer->AddRef();
}

AVFoundationVideoFrame::~AVFoundationVideoFrame() {
  if (m_buffer) m_buffer->Release();
}

int AVFoundationVideoFrame::width() const { return m_buffer ? m_buffer->width() : 0; }
int AVFoundationVideoFrame::height() const { return m_buffer ? m_buffer->height() : 0; }
const uint8_t* AVFoundationVideoFrame::DataY() const { return m_buffer ? m_buffer->DataY() : nullptr; }
const uint8_t* AVFoundationVideoFrame::DataU() const { return m_buffer ? m_buffer->DataU() : nullptr; }
const uint8_t* AVFoundationVideoFrame::DataV() const { return m_buffer ? m_buffer->DataV() : nullptr; }
int AVFoundationVideoFrame::StrideY() const { return m_buffer ? m_buffer->StrideY() : 0; }
int AVFoundationVideoFrame::StrideU() const { return m_buffer ? m_buffer->StrideU() : 0; }
int AVFoundationVideoFrame::StrideV() const { return m_buffer ? m_buffer->StrideV() : 0; }
vxrtc::PlatformPixelBuffer* AVFoundationVideoFrame::native_handle() const {
  return m_buffer ? m_buffer->native_handle() : nullptr;
}
const uint8_t* AVFoundationVideoFrame::Data() const { return m_buffer ? m_buffer->Data() : nullptr; }
int AVFoundationVideoFrame::Stride() const { return m_buffer ? m_buffer->Stride() : 0; }

vxrtc::VideoFrameBuffer* AVFoundationVideoFrame::GetVideoFrameBuffer() const {
  if (!m_buffer) return nullptr;
  m_buffer->AddRef();
  return m_buffer;
}

AVFoundationVideoSinkInterface::AVFoundationVideoSinkInterface() {
  dprintf("%s\n", "AVFoundationVideoSinkInterface::AVFoundationVideoSinkInterface()");
}

AVFoundationVideoSinkInterface::~AVFoundationVideoSinkInterface() {
  dprintf("%s\n", "virtual AVFoundationVideoSinkInterface::~AVFoundationVideoSinkInterface()");
}

void AVFoundationVideoSinkInterface::OnFrame(const vxrtc::VideoFrame* /*frame*/) {
  dprintf("%s\n", "virtual void AVFoundationVideoSinkInterface::OnFrame(const vxrtc::VideoFrame *)");
}

}  // namespace vxrtc_client
