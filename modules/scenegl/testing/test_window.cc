/*
 * Gives tests real OpenGL windows, either headless on an EGL pbuffer or on an X server, and can
 * start an Xvfb process to be that server. The factories Headless and OnDisplay find a display,
 * then MakeContext adds config, surface and context to m_record; a failure they detect returns
 * null with a text in error. The window is reached through a handle that starts with a table of
 * function pointers, and the static functions in that table turn the handle back into its
 * TestWindow. Nothing here makes the context current; that is left to whoever takes the record
 * from GlContext.
 */
#include "modules/scenegl/testing/test_window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace scenegl_testing {
namespace {

// The address of the handle doubles as the address of its glue table, so no field may be placed
// before glue.
static_assert(offsetof(TestNativeWindow, glue) == 0, "the handle starts with the glue table");

// Mesa's surfaceless display, initialised once and kept for the process:
// initialising again only counts it once more.
EGLDisplay SurfacelessDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // The entry point belongs to an EGL extension and may be absent, in which case there is no
  // display to offer.
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

std::string EglError(const char* what) {
  // eglGetError also clears the error, so this must run directly after the failing call and only
  // once. When a call succeeded but found nothing, the text shows 0x3000, which is EGL_SUCCESS.
  char text[96];
  snprintf(text, sizeof(text), "%s failed (EGL 0x%x)", what, eglGetError());
  return text;
}

// One X connection for each display name, kept for the process: Mesa keeps
// the EGL display of a native display by its address, with the connection
// inside it, so a new connection that reused a closed one's address would
// reach the closed one.
Display* SharedXDisplay(const std::string& name) {
  static std::mutex lock;
  // Allocated and never freed, so no destructor takes the map away while the process exits.
  static auto* displays = new std::map<std::string, Display*>;
  std::lock_guard<std::mutex> hold(lock);
  Display*& display = (*displays)[name];
  // A failed open leaves null in the map, so the next request for that name tries again.
  if (!display) display = XOpenDisplay(name.c_str());
  return display;
}

}  // namespace

TestWindow::TestWindow(int width, int height) : m_width(width), m_height(height) {
  m_native.glue = vesk::WindowGlue{vesk::kWindowGlueVersion,
                                   sizeof(vesk::WindowGlue),
                                   &TestWindow::GlContext,
                                   &TestWindow::PixelSize,
                                   &TestWindow::BackingScale,
                                   &TestWindow::IsMinimised,
                                   &TestWindow::IsVisible,
                                   &TestWindow::Post};
  // The handle and the record point into this object, so it must stay at one address; the
  // factories hand it out by unique_ptr.
  m_native.owner = this;
  m_record.lock = &m_contextLock;
}

std::unique_ptr<TestWindow> TestWindow::Headless(int width, int height, std::string* error) {
  std::unique_ptr<TestWindow> window(new TestWindow(width, height));
  window->m_record.display = SurfacelessDisplay();
  if (window->m_record.display == EGL_NO_DISPLAY) {
    *error = EglError("surfaceless display");
    return nullptr;
  }
  // On failure the unique_ptr destroys the half-built window, and the destructor releases only
  // what was made.
  if (!window->MakeContext(false, error)) return nullptr;
  return window;
}

std::unique_ptr<TestWindow> TestWindow::OnDisplay(const std::string& name, int width, int height,
                                                  std::string* error) {
  // Has to run before the other Xlib calls, so that several threads can use the shared connection.
  XInitThreads();
  std::unique_ptr<TestWindow> window(new TestWindow(width, height));
  Display* display = SharedXDisplay(name);
  if (!display) {
    *error = "cannot open display " + name;
    return nullptr;
  }
  window->m_xDisplay = display;
  window->m_displayName = name;
  XSetWindowAttributes attributes = {};
  // Without this mask the server would send neither MapNotify nor ConfigureNotify, and the waits
  // here and in Resize would not end.
  attributes.event_mask = StructureNotifyMask;
  Window x = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWEventMask, &attributes);
  window->m_xWindow = x;
  XMapWindow(display, x);
  XEvent event;
  // XMapWindow only queues a request, so the loop waits until the server has mapped the window.
  // XWindowEvent takes events of this window alone and leaves those of other windows on the shared
  // connection in the queue.
  do {
    XWindowEvent(display, x, StructureNotifyMask, &event);
  } while (event.type != MapNotify);

  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay egl = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr) : EGL_NO_DISPLAY;
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) {
    *error = EglError("X11 display");
    return nullptr;
  }
  window->m_record.display = egl;
  if (!window->MakeContext(true, error)) return nullptr;
  return window;
}

// Needs m_record.display, and m_xWindow as well when onWindow is set. Each result goes into
// m_record at once, so that the destructor can release a partly finished set.
bool TestWindow::MakeContext(bool onWindow, std::string* error) {
  EGLDisplay display = m_record.display;
  const EGLint attributes[] = {EGL_RED_SIZE,        8,
                               EGL_GREEN_SIZE,      8,
                               EGL_BLUE_SIZE,       8,
                               EGL_ALPHA_SIZE,      8,
                               EGL_DEPTH_SIZE,      16,
                               EGL_STENCIL_SIZE,    8,
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_SURFACE_TYPE,    onWindow ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglBindAPI must come before eglCreateContext, because it selects desktop OpenGL for the
  // context. eglChooseConfig can succeed without a match, so count is checked too.
  if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
    *error = EglError("desktop OpenGL config");
    return false;
  }
  m_record.config = config;
  if (onWindow) {
    Window x = m_xWindow;
    // For X11 the platform call takes a pointer to the Window and not the Window itself, hence the
    // local variable.
    m_record.surface = eglCreatePlatformWindowSurface(display, config, &x, nullptr);
  } else {
    const EGLint size[] = {EGL_WIDTH, m_width, EGL_HEIGHT, m_height, EGL_NONE};
    m_record.surface = eglCreatePbufferSurface(display, config, size);
  }
  if (m_record.surface == EGL_NO_SURFACE) {
    *error = EglError("surface");
    return false;
  }
  m_record.context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (m_record.context == EGL_NO_CONTEXT) {
    *error = EglError("context");
    return false;
  }
  return true;
}

TestWindow::~TestWindow() {
  EGLDisplay display = m_record.display;
  if (display != EGL_NO_DISPLAY && display) {
    // A destroyed context that is still current lives on until it is released, so this thread lets
    // go of it first.
    if (eglGetCurrentContext() == m_record.context)
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_record.context) eglDestroyContext(display, m_record.context);
    if (m_record.surface) eglDestroySurface(display, m_record.surface);
  }
  if (m_xDisplay) {
    // The connection and its EGL display stay for the next window.
    Display* x = static_cast<Display*>(m_xDisplay);
    if (m_xWindow) XDestroyWindow(x, m_xWindow);
    XFlush(x);
  }
}

// Polls the window over a connection of its own until the first point has the colour want or about
// 20 seconds pass. The last values read are returned in both cases, so the caller still has to
// compare them. Without an X window or a connection the values are all 0. Points must lie inside
// the window.
std::vector<unsigned long> TestWindow::PixelsOnceShown(const std::vector<std::pair<int, int>>& points,
                                                       unsigned long want) {
  std::vector<unsigned long> pixels(points.size(), 0);
  Display* display = m_xWindow ? XOpenDisplay(m_displayName.c_str()) : nullptr;
  if (!display) return pixels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    XImage* image = XGetImage(display, m_xWindow, 0, 0, static_cast<unsigned int>(m_width),
                              static_cast<unsigned int>(m_height), AllPlanes, ZPixmap);
    if (!image) break;
    // The mask keeps the 24 colour bits and drops whatever fills the top byte of a 32-bit pixel,
    // so want must have that byte clear.
    for (size_t i = 0; i < points.size(); ++i) pixels[i] = XGetPixel(image, points[i].first, points[i].second) & 0xFFFFFF;
    XDestroyImage(image);
    if (pixels.empty() || pixels[0] == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  XCloseDisplay(display);
  return pixels;
}

std::vector<PostedMessage> TestWindow::Posts() {
  // Returns a copy made under the lock, because Post may append from another thread right
  // afterwards.
  std::lock_guard<std::mutex> lock(m_postLock);
  return m_posts;
}

vesk::GlxContextRecord* TestWindow::GlContext(void* window) {
  TestWindow* self = Of(window);
  // Null plays a window that has no context, while the record itself stays intact for later calls.
  return self->m_hasContext ? &self->m_record : nullptr;
}

void TestWindow::PixelSize(void* window, int* width, int* height) {
  TestWindow* self = Of(window);
  *width = self->m_width;
  *height = self->m_height;
  if (!self->m_xDisplay) return;
  // An X window answers with what the server holds.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(static_cast<Display*>(self->m_xDisplay), self->m_xWindow, &attributes)) {
    *width = attributes.width;
    *height = attributes.height;
  }
}

void TestWindow::Resize(int width, int height) {
  // Without an X window only the reported size changes; the pbuffer keeps the size it was made
  // with.
  if (!m_xDisplay) {
    m_width = width;
    m_height = height;
    return;
  }
  Display* display = static_cast<Display*>(m_xDisplay);
  XWindowAttributes now;
  // The server sends no ConfigureNotify for a size the window already has, so waiting for one
  // would hang.
  if (XGetWindowAttributes(display, m_xWindow, &now) && now.width == width && now.height == height) return;
  XResizeWindow(display, m_xWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XEvent event;
  // Events from earlier changes may still be queued, so the loop reads on until one carries the
  // size asked for.
  do {
    XWindowEvent(display, m_xWindow, StructureNotifyMask, &event);
  } while (event.type != ConfigureNotify || event.xconfigure.width != width || event.xconfigure.height != height);
}

void TestWindow::BackingScale(void* window, float* x, float* y) {
  *x = Of(window)->m_scale;
  *y = Of(window)->m_scale;
}

bool TestWindow::IsMinimised(void* window) { return Of(window)->m_minimised; }

bool TestWindow::IsVisible(void* window) { return Of(window)->m_visible; }

bool TestWindow::Post(void* window, int16_t message, uint32_t wParam, int64_t lParam) {
  TestWindow* self = Of(window);
  std::lock_guard<std::mutex> lock(self->m_postLock);
  self->m_posts.push_back(PostedMessage{message, wParam, lParam});
  return true;
}

XvfbServer::~XvfbServer() {
  // kill with 0 or a negative number would signal a group of processes, so an unset pid must not
  // reach it. waitpid then collects the child, so no zombie is left and the server has ended when
  // this returns.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

bool XvfbServer::Start(int width, int height, std::string* error) {
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the server; the duplicate made at 3
  // survives, because duplicating clears that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps the pipe's write end as descriptor 3 for -displayfd.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  // A size of 640 by 480 gives "640x480x24", where the last number is the colour depth in bits.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // With -displayfd the server picks a free display number itself and writes it to the pipe, so
  // tests running side by side do not collide.
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its write end, otherwise read would not see the end of the pipe if the
  // server exits early.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    *error = "cannot start Xvfb";
    return false;
  }
  // Stored before the wait, so the destructor stops the server even when no number arrives.
  m_pid = pid;
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The number is complete only with its newline. The time left is worked out again for each byte,
  // so the 60 seconds cover the whole line and not each read.
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p = {fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    *error = "Xvfb gave no display number";
    return false;
  }
  // The newline is dropped, so a reply of 99 becomes the display name ":99".
  number.pop_back();
  m_display = ":" + number;
  return true;
}

}  // namespace scenegl_testing
