// One frame of the OpenGL backend on an X window, presented with a damaged
// rectangle on a doubled window: the program the trace test runs under
// apitrace. Argument: the X display.
#include <EGL/egl.h>

#include <cstdio>
#include <cstring>

#include "modules/scenegl/tests/glx_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string error;
  auto window = scenegl_testing::TestWindow::OnDisplay(argv[1], 200, 150, &error);
  if (!window) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  window->SetScale(2.0f);
  CGlxRender render;
  if (!scenegl_testing::CreateOn(render, window->Handle())) return 1;
  render.InitDeviceObjects();
  if (!render.DeviceObjectsReady()) return 1;
  render.DxNotifyMove();
  render.DxBeginRender();
  ARGB colour(255, 30, 60, 90);
  render.ClearColor(0, nullptr, &colour);
  render.DxEndRender();
  // Tells the test which present the display offers.
  const char* extensions = eglQueryString(window->Record()->display, EGL_EXTENSIONS);
  printf("swap-with-damage: %d\n", extensions && (strstr(extensions, "EGL_KHR_swap_buffers_with_damage") ||
                                                    strstr(extensions, "EGL_EXT_swap_buffers_with_damage")));
  fflush(stdout);
  tagRECT box{10, 20, 30, 50};
  render.DxPresent(&box, false, 1);
  render.DeleteDeviceObjects();
  return 0;
}
