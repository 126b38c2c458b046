/*
 * Keeps one tightly packed 8-bit plane for the renderer: Update copies the rows without their
 * padding and marks them changed, and Lock hands them out once per mark, holding the lock until
 * Unlock.
 */
#include "modules/VXMShell/image/bi_planar.h"

#include <cstring>
#include <mutex>

BiPlanar::BiPlanar() = default;
BiPlanar::~BiPlanar() = default;

void BiPlanar::Update(const unsigned char* data, size_t width, size_t height, size_t stride) {
  std::lock_guard<HeldLock> hold(m_lock);
  m_width = width;
  m_height = height;
  m_pixels.resize(width * height);
  if (data && width && height) {
    if (stride == width) {
      memcpy(m_pixels.data(), data, width * height);
    } else {
      for (size_t row = 0; row < height; ++row) memcpy(m_pixels.data() + row * width, data + row * stride, width);
    }
  }
  m_changed = true;
}

unsigned long BiPlanar::Release() {
  // The lock is a member, so it must be given back before the object deletes itself.
  m_lock.lock();
  long left = --m_refs;
  m_lock.unlock();
  if (left < 1) {
    delete this;
    return 0;
  }
  return static_cast<unsigned long>(left);
}

bool BiPlanar::Lock(void*& data, unsigned& width, unsigned& height) {
  return m_changed && LockChanged(data, width, height);
}

bool BiPlanar::Unlock() {
  m_lock.unlock();  // not held by this thread: nothing to release
  return true;
}

unsigned BiPlanar::GetBytesPerPixel() { return 1; }
