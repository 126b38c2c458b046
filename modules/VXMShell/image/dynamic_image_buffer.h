// A picture with its own pixel store, filled by Python.
#ifndef MODULES_VXMSHELL_IMAGE_DYNAMIC_IMAGE_BUFFER_H_
#define MODULES_VXMSHELL_IMAGE_DYNAMIC_IMAGE_BUFFER_H_

#include <atomic>
#include <cstddef>
#include <vector>

#include "modules/VXMShell/api/image_buffer.h"
#include "modules/VXMShell/image/held_lock.h"

class DynamicImageBuffer : public IImageBuffer {
 public:
  DynamicImageBuffer();

  // Takes the other's geometry and bytes; the other's lock is not taken.
  void Update(DynamicImageBuffer& other);
  // A null |data| changes only the geometry and the store's size.
  void Update(const unsigned char* data, size_t size, size_t width, size_t height, size_t stride,
              size_t bytes_per_pixel = 4);
  unsigned char* GetBuffer();
  size_t GetBufferSize();
  void SetDirty();

  unsigned long AddRef() override;
  unsigned long Release() override;
  bool Lock(void*& data, unsigned& width, unsigned& height) override;
  bool Unlock() override;
  unsigned GetWidth() override;
  unsigned GetHeight() override;
  unsigned GetBytesPerPixel() override;
  bool SetHint(const char* hint, int value) override;

 protected:
  ~DynamicImageBuffer() override;

 private:
  // Read without the lock by the renderer's size queries.
  std::atomic<size_t> m_width{0};
  std::atomic<size_t> m_height{0};
  std::atomic<size_t> m_bytesPerPixel{4};
  HeldLock m_lock;
  std::atomic<long> m_refs{1};
  std::vector<unsigned char> m_pixels;
  std::atomic<bool> m_changed{false};
};

#endif  // MODULES_VXMSHELL_IMAGE_DYNAMIC_IMAGE_BUFFER_H_
