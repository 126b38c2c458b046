// A picture with its own pixel store, filled by Python.
#ifndef MODULES_VXMSHELL_IMAGE_DYNAMIC_IMAGE_BUFFER_H_
#define MODULES_VXMSHELL_IMAGE_DYNAMIC_IMAGE_BUFFER_H_

#include <atomic>
#include <cstddef>

#include "modules/VXMShell/image/pixel_store.h"

class DynamicImageBuffer : public PixelStore {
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

  unsigned long Release() override;
  bool Lock(void*& data, unsigned& width, unsigned& height) override;
  bool Unlock() override;
  unsigned GetBytesPerPixel() override;

 protected:
  ~DynamicImageBuffer() override;

 private:
  std::atomic<size_t> m_bytesPerPixel{4};
};

#endif  // MODULES_VXMSHELL_IMAGE_DYNAMIC_IMAGE_BUFFER_H_
