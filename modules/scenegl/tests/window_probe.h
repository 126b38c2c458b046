// Test windows for the renderer module's Python tests: an X window on a
// given display, or a headless one without, whose handle the renderer's
// Create takes.
#ifndef MODULES_SCENEGL_TESTS_WINDOW_PROBE_H_
#define MODULES_SCENEGL_TESTS_WINDOW_PROBE_H_

#include <memory>
#include <string>

#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/testing/test_window.h"

class ProbeWindow {
 public:
  // Null display: headless.
  ProbeWindow(const char* display, int width, int height);
  // Null when the window could not be made (the reason in Error()).
  void* Handle();
  const char* Error() const { return m_error.c_str(); }

 private:
  std::unique_ptr<scenegl_testing::TestWindow> m_window;
  std::string m_error;
};

// Targets for |render|. A kept target holds its pixels without a read from
// the device. The stereo target is left unsized, so no device texture is
// ever made for it: this module's copy of the resource code parks a
// released stereo target on its own list of dead resources, which
// ReleaseTarget then frees itself, as no render thread drains that list.
CRenderTexture* NewRenderTarget(CRender* render, unsigned int width, unsigned int height, bool kept);
CStereoRenderTexture* NewStereoTarget(CRender* render);
long ReleaseTarget(IHWResource* target);
// A resource's reference count, read without changing it.
long RefCountOf(IHWResource* resource);

// Image buffers as the meeting shell's, marked as needing their pixels:
// made with one reference, their pixels as bytes, released.
IImageBuffer* NewImageBuffer(unsigned int width, unsigned int height, unsigned int bytesPerPixel);
_object* ImageBufferPixels(IImageBuffer* buffer);
long ReleaseImageBuffer(IImageBuffer* buffer);

#endif  // MODULES_SCENEGL_TESTS_WINDOW_PROBE_H_
