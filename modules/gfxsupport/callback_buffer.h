// A producer of texture frames implemented outside the system; callback
// textures and callback-buffer interpolators call it by slot.
#ifndef MODULES_GFXSUPPORT_CALLBACK_BUFFER_H_
#define MODULES_GFXSUPPORT_CALLBACK_BUFFER_H_

class ICallbackBuffer {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  // True when new content is ready.
  virtual bool HasNewContent() = 0;
  // Fills the locked texture: pixel pointer, row pitch, bytes per pixel (4).
  virtual void Fill(void* pixels, int pitch, int bytesPerPixel) = 0;
  virtual void Resize(int width, int height) = 0;

 protected:
  ~ICallbackBuffer() = default;
};

#endif  // MODULES_GFXSUPPORT_CALLBACK_BUFFER_H_
