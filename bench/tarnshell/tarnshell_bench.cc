// Time the renderer's thread spends in the shell's output at two frame
// sizes, beside a bare blit of the same size and a read-back of it, all on
// one surfaceless desktop GL context.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "modules/TarnShell/shell/gl_textures.h"
#include "modules/TarnShell/shell/tarn_shell.h"

namespace {

// A context current on the calling thread for the whole run.
bool MakeContext() {
  static bool made = [] {
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get) return false;
    EGLDisplay display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
      return false;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return false;
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  }();
  return made;
}

unsigned Frame(int width, int height) {
  unsigned texture = 0;
  tarnshell::createTexture(&texture, width, height);
  return texture;
}

void BM_Output(benchmark::State& state) {
  if (!MakeContext()) return state.SkipWithError("no GL context");
  int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  unsigned frame = Frame(width, height);
  auto* shell = new TarnShell;
  void* name = reinterpret_cast<void*>(static_cast<uintptr_t>(frame));
  shell->output(nullptr, name);  // makes the shared context and the copy once
  for (auto _ : state) shell->output(nullptr, name);
  shell->Release();
  glDeleteTextures(1, &frame);
}

void BM_BareBlit(benchmark::State& state) {
  if (!MakeContext()) return state.SkipWithError("no GL context");
  int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  unsigned source = Frame(width, height), destination = Frame(width, height);
  for (auto _ : state) {
    tarnshell::copyTexture(source, destination, width, height);
    glFlush();
  }
  glDeleteTextures(1, &source);
  glDeleteTextures(1, &destination);
}

void BM_ReadPixels(benchmark::State& state) {
  if (!MakeContext()) return state.SkipWithError("no GL context");
  int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  unsigned frame = Frame(width, height);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame, 0);
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  for (auto _ : state) {
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &frame);
}

#define SIZES ->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Output) SIZES;
BENCHMARK(BM_BareBlit) SIZES;
BENCHMARK(BM_ReadPixels) SIZES;

}  // namespace
