// The shared image context on Mesa's software renderer: threads take turns
// under the lock, each clearing to its own colour and reading it back.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <stdlib.h>

#include <thread>

#include <gtest/gtest.h>

#include "zorvik/foundation/image_context.h"

namespace {

struct Turns {
  GLuint framebuffer = 0;
  int mismatches[2] = {0, 0};
  int errors[2] = {0, 0};
};

void TakeTurns(Turns* turns, int index, int count) {
  const GLubyte colour = index == 0 ? 255 : 0;
  for (int i = 0; i < count; ++i) {
    LockCIContextCS();
    CIContext* context = GetGlobalCIContext();
    if (context == nullptr) {
      ++turns->errors[index];
      UnlockCIContextCS();
      continue;
    }
    // Surfaceless: the drawing goes to a small framebuffer of the context.
    if (turns->framebuffer == 0) {
      GLuint renderbuffer = 0;
      glGenRenderbuffers(1, &renderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 4, 4);
      glGenFramebuffers(1, &turns->framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, turns->framebuffer);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, turns->framebuffer);
    glClearColor(colour / 255.0f, 0.0f, 1.0f - colour / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLubyte pixel[4] = {1, 1, 1, 1};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (pixel[0] != colour || pixel[2] != 255 - colour) ++turns->mismatches[index];
    if (glGetError() != GL_NO_ERROR || eglGetError() != EGL_SUCCESS) ++turns->errors[index];
    UnlockCIContextCS();
  }
}

TEST(ImageContextConcurrency, TwoThreadsTakeTurnsAndReadTheirOwnColour) {
  // The software renderer rasterises on the calling thread: its own worker
  // threads synchronise in ways the thread checker cannot see.
  setenv("LP_NUM_THREADS", "0", 1);
  Turns turns;
  std::thread a(TakeTurns, &turns, 0, 1000);
  std::thread b(TakeTurns, &turns, 1, 1000);
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(turns.errors[i], 0) << i;
    EXPECT_EQ(turns.mismatches[i], 0) << i;
  }
  // The context is current on no thread once every lock is returned.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_FALSE(CheckCIContextInitWithLayer());

  zorvik::GLContext* gl = zorvik::GLContext::Create();
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(SetGlobalCIContext(gl, new CIContext{gl}), 0);
  EXPECT_TRUE(CheckCIContextInitWithLayer());
  LockCIContextCS();
  EXPECT_EQ(GetGlobalCIContext()->gl, gl);
  EXPECT_EQ(eglGetCurrentContext(), gl->context());
  UnlockCIContextCS();
}

}  // namespace
