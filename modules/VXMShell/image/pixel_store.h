// What the two image buffers share: geometry readable without the lock, a
// lock the renderer holds from Lock to Unlock, a reference count, the
// pixels and the changed mark.
#ifndef MODULES_VXMSHELL_IMAGE_PIXEL_STORE_H_
#define MODULES_VXMSHELL_IMAGE_PIXEL_STORE_H_

#include <atomic>
#include <cstddef>
#include <vector>

#include "modules/VXMShell/api/image_buffer.h"
#include "modules/VXMShell/image/held_lock.h"

class PixelStore : public IImageBuffer {
 public:
  unsigned long AddRef() override;
  unsigned GetWidth() override;
  unsigned GetHeight() override;
  // "TextureEmpty" in any case marks the pixels changed.
  bool SetHint(const char* hint, int value) override;

 protected:
  PixelStore() = default;
  ~PixelStore() override = default;
  // Takes the lock and gives the pixels when they changed since the last
  // successful call; the lock stays held until Unlock.
  bool LockChanged(void*& data, unsigned& width, unsigned& height);

  std::atomic<size_t> m_width{0};
  std::atomic<size_t> m_height{0};
  HeldLock m_lock;
  std::atomic<long> m_refs{1};
  std::vector<unsigned char> m_pixels;
  std::atomic<bool> m_changed{false};
};

#endif  // MODULES_VXMSHELL_IMAGE_PIXEL_STORE_H_
