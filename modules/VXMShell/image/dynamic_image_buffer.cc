/*
 * Stores a picture of any pixel size and hands it to the renderer once per changed mark. A
 * successful Lock takes both a reference and the lock, and Unlock gives both back, so the picture
 * outlives its last other owner while it is being read.
 */
#include "modules/VXMShell/image/dynamic_image_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>


DynamicImageBuffer::DynamicImageBuffer() = default;
DynamicImageBuffer::~DynamicImageBuffer() = default;

void DynamicImageBuffer::Update(DynamicImageBuffer& other) {
  std::lock_guard<HeldLock> hold(m_lock);
  m_width = other.m_width.load();
  m_height = other.m_height.load();
  m_bytesPerPixel = other.m_bytesPerPixel.load();
  m_pixels = other.m_pixels;
  m_changed = true;
}

void DynamicImageBuffer::Update(const unsigned char* data, size_t size, size_t width, size_t height,
                                size_t stride, size_t bytes_per_pixel) {
  std::lock_guard<HeldLock> hold(m_lock);
  m_width = width;
  m_height = height;
  m_bytesPerPixel = bytes_per_pixel;
  const size_t row = width * bytes_per_pixel;
  if (!data) {
    m_pixels.resize(size);
    return;
  }
  // With 100 pixels of 4 bytes a row is 400 bytes: a stride of 400 allows one copy, while a stride
  // of 512 drops 112 bytes of padding per row.
  if (row == stride) {
    m_pixels.resize(size);
    if (size) memcpy(m_pixels.data(), data, size);
  } else {
    // Row by row: the store must hold every row copied, whatever size says.
    m_pixels.resize(std::max(size, row * height));
    if (row) {
      for (size_t i = 0; i < height; ++i) memcpy(m_pixels.data() + i * row, data + i * stride, row);
    }
  }
  m_changed = true;
}

unsigned char* DynamicImageBuffer::GetBuffer() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
size_t DynamicImageBuffer::GetBufferSize() { return m_pixels.size(); }
void DynamicImageBuffer::SetDirty() { m_changed = true; }

unsigned long DynamicImageBuffer::Release() {
  long left = --m_refs;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return static_cast<unsigned long>(left);
}

bool DynamicImageBuffer::Lock(void*& data, unsigned& width, unsigned& height) {
  if (!m_changed) return false;
  AddRef();  // kept alive until Unlock
  return LockChanged(data, width, height);
}

// The lock goes before the reference, because Release may delete the object together with its
// mutex. No member is touched after that.
bool DynamicImageBuffer::Unlock() {
  // Only the lock Lock took gives back the reference Lock added.
  if (m_lock.unlock()) Release();
  return true;
}

unsigned DynamicImageBuffer::GetBytesPerPixel() { return static_cast<unsigned>(m_bytesPerPixel); }
