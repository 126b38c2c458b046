// The renderer's side of the live chain for the cost benchmark: a thread
// with its own surfaceless desktop GL context uploads raw RGBA frames from a
// file (looping) into a texture at a fixed rate and hands each to the
// shell's frame sink, as a render target does after every frame it draws.
// Driven from Python through ctypes.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "modules/gfxsupport/window_glue.h"
#include "modules/scenegl/api/render_texture_output.h"
#include "testing/tarnshell/surfaceless_gl.h"

#define FEEDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Feeder {
  IRenderTextureOutput* sink = nullptr;
  FILE* file = nullptr;
  int width = 0;
  int height = 0;
  double fps = 30;
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::atomic<int> failed{0};
  std::thread thread;
};

bool NextFrame(Feeder* f, std::vector<unsigned char>* pixels) {
  if (fread(pixels->data(), pixels->size(), 1, f->file) == 1) return true;
  rewind(f->file);
  return fread(pixels->data(), pixels->size(), 1, f->file) == 1;
}

void Run(Feeder* f) {
  pthread_setname_np(pthread_self(), "feeder");
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  if (const int failure = tarnshell_testing::MakeSurfacelessContext(&display, &config, &context)) {
    f->failed = failure;
    return;
  }
  vesk::GlxContextRecord record{display, config, context, EGL_NO_SURFACE, nullptr};
  std::vector<unsigned char> pixels(static_cast<size_t>(f->width) * f->height * 4);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, f->width, f->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const auto period = std::chrono::duration<double>(1.0 / f->fps);
  auto next = std::chrono::steady_clock::now();
  while (!f->stop) {
    if (!NextFrame(f, &pixels)) {
      f->failed = 3;
      break;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f->width, f->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    f->sink->output(&record, reinterpret_cast<void*>(static_cast<uintptr_t>(texture)));
    f->frames++;
    // A fixed grid; a late frame does not make the next ones come early.
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
  glDeleteTextures(1, &texture);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglReleaseThread();
}

}  // namespace

// Frames of width x height RGBA, back to back in |path|; null when the file
// cannot be opened.
FEEDER_EXPORT void* FeederStart(void* sink, const char* path, int width, int height, double fps) {
  FILE* file = fopen(path, "rb");
  if (!file || width <= 0 || height <= 0 || fps <= 0) {
    if (file) fclose(file);
    return nullptr;
  }
  auto* f = new Feeder;
  f->sink = static_cast<IRenderTextureOutput*>(sink);
  f->file = file;
  f->width = width;
  f->height = height;
  f->fps = fps;
  f->sink->retain();
  f->thread = std::thread(Run, f);
  return f;
}

FEEDER_EXPORT long FeederFrames(void* handle) { return static_cast<Feeder*>(handle)->frames; }
FEEDER_EXPORT int FeederFailed(void* handle) { return static_cast<Feeder*>(handle)->failed; }

FEEDER_EXPORT void FeederStop(void* handle) {
  auto* f = static_cast<Feeder*>(handle);
  f->stop = true;
  f->thread.join();
  f->sink->release();
  fclose(f->file);
  delete f;
}
