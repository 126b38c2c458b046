// Test windows for the renderer module's Python tests: an X window on a
// given display, or a headless one without, whose handle the renderer's
// Create takes.
#ifndef MODULES_SCENEGL_TESTS_WINDOW_PROBE_H_
#define MODULES_SCENEGL_TESTS_WINDOW_PROBE_H_

#include <memory>
#include <string>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/frame_sink.h"
#include "modules/scenegl/binding_effects.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/testing/test_window.h"
#include "modules/scenegl/texture_cell.h"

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

// An image buffer of the meeting shell's kind with one reference, marked as
// needing its pixels, and its pixels: the bytes fill it from the start (at
// most its size) as a new frame.
IImageBuffer* NewImageBuffer(unsigned int width, unsigned int height, unsigned int bytesPerPixel);
bool FillImageBuffer(IImageBuffer* buffer, const char* bytes, int length);
// The references left.
long ReleaseImageBuffer(IImageBuffer* buffer);
// Its pixels as bytes.
PyObject* ImageBufferPixels(IImageBuffer* buffer);
// A frame sink of the given picture size, every pixel 0x5A, with one
// reference; it deletes itself when the last one goes.
vesk::IAllocator* NewFrameSink(int width, int height);
long ReleaseFrameSink(vesk::IAllocator* sink);
// (x, y) of a cell texture's image offset.
PyObject* CellOffset(CAutoCellTexture* texture);
// The renderer's backend, for the constructors that take one directly.
IRender* BackendOf(CRender* render);
// The address of a wide resource name that lives as long as the process.
LPCWSTR* ResourceName();

#endif  // MODULES_SCENEGL_TESTS_WINDOW_PROBE_H_
