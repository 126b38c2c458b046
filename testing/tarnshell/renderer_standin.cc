// A renderer stand-in for the shell's frame sink: a thread with its own
// surfaceless desktop GL context draws nothing but a solid texture and hands
// it to the sink's output after every "frame", holding the sink (retain)
// while it runs. Driven from Python through ctypes.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "modules/scenegl/api/render_texture_output.h"
#include "testing/tarnshell/surfaceless_gl.h"
#include "modules/gfxsupport/window_glue.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Standin {
  IRenderTextureOutput* sink = nullptr;
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  unsigned rgba = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::atomic<int> failed{0};
  std::thread thread;
};

unsigned SolidTexture(int width, int height, unsigned rgba) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = rgba >> 24;
    pixels[i + 1] = (rgba >> 16) & 0xff;
    pixels[i + 2] = (rgba >> 8) & 0xff;
    pixels[i + 3] = rgba & 0xff;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void Run(Standin* s) {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  if (const int failure = tarnshell_testing::MakeSurfacelessContext(&display, &config, &context)) {
    s->failed = failure;
    return;
  }
  vesk::GlxContextRecord record{display, config, context, EGL_NO_SURFACE, nullptr};
  int width = 0, height = 0;
  unsigned texture = 0;
  while (!s->stop) {
    if (width != s->width || height != s->height) {
      if (texture) glDeleteTextures(1, &texture);
      width = s->width;
      height = s->height;
      texture = SolidTexture(width, height, s->rgba);
    }
    s->sink->output(&record, reinterpret_cast<void*>(static_cast<uintptr_t>(texture)));
    s->frames++;
    // About sixty frames a second, as a display would pace it.
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  glDeleteTextures(1, &texture);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglReleaseThread();
}

}  // namespace

STANDIN_EXPORT void* StandinStart(void* sink, int width, int height, unsigned rgba) {
  auto* s = new Standin;
  s->sink = static_cast<IRenderTextureOutput*>(sink);
  s->width = width;
  s->height = height;
  s->rgba = rgba;
  s->sink->retain();
  s->thread = std::thread(Run, s);
  return s;
}

STANDIN_EXPORT void StandinResize(void* handle, int width, int height) {
  auto* s = static_cast<Standin*>(handle);
  s->height = height;
  s->width = width;
}

STANDIN_EXPORT long StandinFrames(void* handle) { return static_cast<Standin*>(handle)->frames; }
STANDIN_EXPORT int StandinFailed(void* handle) { return static_cast<Standin*>(handle)->failed; }

// Stops drawing and lets go of the sink, as a destroyed render texture does.
STANDIN_EXPORT void StandinStop(void* handle) {
  auto* s = static_cast<Standin*>(handle);
  s->stop = true;
  s->thread.join();
  s->sink->release();
  delete s;
}
