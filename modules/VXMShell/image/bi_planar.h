// One 8-bit plane of a picture, as the renderer reads it.
#ifndef MODULES_VXMSHELL_IMAGE_BI_PLANAR_H_
#define MODULES_VXMSHELL_IMAGE_BI_PLANAR_H_

#include <cstddef>

#include "modules/VXMShell/image/pixel_store.h"

class BiPlanar : public PixelStore {
 public:
  BiPlanar();

  // Copies |height| rows of |width| bytes, row i read at data + i * stride.
  void Update(const unsigned char* data, size_t width, size_t height, size_t stride);

  unsigned long Release() override;
  bool Lock(void*& data, unsigned& width, unsigned& height) override;
  bool Unlock() override;
  unsigned GetBytesPerPixel() override;

 protected:
  ~BiPlanar() override;
};

#endif  // MODULES_VXMSHELL_IMAGE_BI_PLANAR_H_
