// An image buffer as the meeting shell's behave: reference counted, and its
// Lock succeeds once per new content (a new frame or the "TextureEmpty"
// hint), holding the buffer's mutex until Unlock.
#ifndef MODULES_SCENEGL_TESTING_IMAGE_BUFFER_DOUBLE_H_
#define MODULES_SCENEGL_TESTING_IMAGE_BUFFER_DOUBLE_H_

#include <strings.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "modules/VXMShell/api/image_buffer.h"

namespace scenegl_testing {

class ImageBufferDouble : public IImageBuffer {
 public:
  ImageBufferDouble(unsigned width, unsigned height, unsigned bytesPerPixel)
      : m_width(width), m_height(height), m_bpp(bytesPerPixel),
        m_pixels(static_cast<size_t>(width) * height * bytesPerPixel) {}

  unsigned long AddRef() override { return ++m_refs; }
  unsigned long Release() override {
    const unsigned long left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  bool Lock(void*& data, unsigned& width, unsigned& height) override {
    m_mutex.lock();
    if (!m_fresh) {
      m_mutex.unlock();
      return false;
    }
    m_fresh = false;
    ++m_locks;
    AddRef();
    data = m_pixels.data();
    width = m_width;
    height = m_height;
    return true;
  }
  bool Unlock() override {
    m_mutex.unlock();
    Release();
    return true;
  }
  unsigned GetWidth() override { return m_width; }
  unsigned GetHeight() override { return m_height; }
  unsigned GetBytesPerPixel() override { return m_bpp; }
  bool SetHint(const char* hint, int) override {
    if (!hint || strcasecmp(hint, "TextureEmpty") != 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fresh = true;
    return true;
  }

  // Writes a new frame: the next Lock delivers it.
  template <typename Fill>
  void NewFrame(Fill fill) {
    std::lock_guard<std::mutex> lock(m_mutex);
    fill(m_pixels);
    m_fresh = true;
  }
  unsigned long RefCount() const { return m_refs; }
  int SuccessfulLocks() const { return m_locks; }
  const std::vector<unsigned char>& Pixels() const { return m_pixels; }

 protected:
  ~ImageBufferDouble() override = default;

 private:
  std::atomic<unsigned long> m_refs{1};
  unsigned m_width, m_height, m_bpp;
  std::vector<unsigned char> m_pixels;
  std::mutex m_mutex;
  bool m_fresh = false;
  std::atomic<int> m_locks{0};
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTING_IMAGE_BUFFER_DOUBLE_H_
