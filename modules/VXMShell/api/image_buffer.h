// Pixels the renderer uploads as a texture. The slot order is shared with
// the renderer module, which calls these by position.
#ifndef MODULES_VXMSHELL_API_IMAGE_BUFFER_H_
#define MODULES_VXMSHELL_API_IMAGE_BUFFER_H_

class IImageBuffer {
 public:
  virtual unsigned long AddRef() = 0;
  // At zero the buffer destroys itself and 0 is returned.
  virtual unsigned long Release() = 0;
  // False when nothing changed since the last successful lock; otherwise the
  // buffer stays locked until Unlock and the changed mark is cleared.
  virtual bool Lock(void*& data, unsigned& width, unsigned& height) = 0;
  virtual bool Unlock() = 0;
  virtual unsigned GetWidth() = 0;
  virtual unsigned GetHeight() = 0;
  virtual unsigned GetBytesPerPixel() = 0;
  // "TextureEmpty" (any case): the renderer lost its texture and needs the
  // pixels again.
  virtual bool SetHint(const char* hint, int value) = 0;

 protected:
  virtual ~IImageBuffer() {}
};

#endif  // MODULES_VXMSHELL_API_IMAGE_BUFFER_H_
