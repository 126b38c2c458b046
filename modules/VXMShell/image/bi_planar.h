// One 8-bit plane of a picture, as the renderer reads it.
#ifndef MODULES_VXMSHELL_IMAGE_BI_PLANAR_H_
#define MODULES_VXMSHELL_IMAGE_BI_PLANAR_H_

#include <atomic>
#include <cstddef>
#include <vector>

#include "modules/VXMShell/api/image_buffer.h"
#include "modules/VXMShell/image/held_lock.h"

class BiPlanar : public IImageBuffer {
 public:
  BiPlanar();

  // Copies |height| rows of |width| bytes, row i read at data + i * stride.
  void Update(const unsigned char* data, size_t width, size_t height, size_t stride);

  unsigned long AddRef() override;
  unsigned long Release() override;
  bool Lock(void*& data, unsigned& width, unsigned& height) override;
  bool Unlock() override;
  unsigned GetWidth() override;
  unsigned GetHeight() override;
  unsigned GetBytesPerPixel() override;
  bool SetHint(const char* hint, int value) override;

 protected:
  ~BiPlanar() override;

 private:
  // Read without the lock by the renderer's size queries.
  std::atomic<size_t> m_width{0};
  std::atomic<size_t> m_height{0};
  HeldLock m_lock;
  std::atomic<long> m_refs{1};
  std::vector<unsigned char> m_pixels;
  std::atomic<bool> m_changed{false};
};

// True for "TextureEmpty" in any case.
bool IsTextureEmptyHint(const char* hint);

#endif  // MODULES_VXMSHELL_IMAGE_BI_PLANAR_H_
