/*
 * Runs the device side of the OpenGL backend: context setup, default state, frame start and end,
 * presenting, and translating render state. Create only stores settings; InitDeviceObjects makes
 * the context current, reads its limits, builds the render target manager and root effect, and
 * then notifies the hardware resources. A frame goes from DxBeginRender through drawing to
 * DxEndRender and DxPresent. DxBeginRender pushes the buffer rectangle, and the top of that stack
 * gives SetClip2D the height it needs to turn top-left coordinates into GL's bottom-left ones.
 * Calls that reach GL need the context current on the calling thread.
 */
#include "modules/scenegl/glx_render.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/platform/vsync.h"
#include "modules/scenegl/platform/window_glue.h"

CGlxRender::CGlxRender() {
  // Portable constants as the module's BLEND_* and COMPARISON_* values.
  const unsigned int blend[] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
  // The position in the array is the portable value, so the order matters: 6 becomes GL_SRC_ALPHA.
  for (unsigned long i = 0; i < sizeof(blend) / sizeof(blend[0]); ++i) m_mapBlendFactors[i] = blend[i];
  const unsigned int depth[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // Comparison values start at 1, hence the shift: 4 becomes GL_LEQUAL, and 0 has no entry.
  for (unsigned long i = 0; i < sizeof(depth) / sizeof(depth[0]); ++i) m_mapZFuncs[i + 1] = depth[i];
  m_pVSync = new scenegl::vSync;
}

CGlxRender::~CGlxRender() {
  delete m_pVSync;
  DeleteClearTypeEffect();
  // DeleteDeviceObjects sets this to null after its own release, so the effect is not released
  // twice.
  if (m_pRootEffect) {
    m_pRootEffect->FreeResource();
    m_pRootEffect->Release();
  }
  if (m_pTexture0) m_pTexture0->Release();
  delete m_pRTTManager;
  m_mapBlendFactors.clear();
  m_mapZFuncs.clear();
}

IRender* CGlxRender::Factory() { return new CGlxRender; }

bool CGlxRender::SupportTextureFormat(TexFormat format, unsigned long) {
  return format == TEX_FMT_A8 || format == TEX_FMT_AC16 || format == TEX_FMT_ARGB || format == TEX_FMT_XRGB;
}

// The name must match exactly for the cap: a driver answer of 8192 then becomes 4096. A null or
// other name keeps the driver's answer.
int CGlxRender::MaxTextureSizeFor(const char* renderer, int driverMaximum) {
  if (renderer && strcmp(renderer, "Intel HD Graphics 3000 OpenGL Engine") == 0) return 4096;
  return driverMaximum;
}

// Makes no GL call, as the context is first fetched in InitDeviceObjects.
bool CGlxRender::Create(void* window, bool, bool zBuffer, bool vsync, bool deviceClip, bool nearMonitor,
                        unsigned long, unsigned long, unsigned int, unsigned int, unsigned long, int, bool, bool,
                        bool, bool, bool, bool, bool) {
  m_bSkipEnd = false;
  m_bWaitingForReset = false;
  m_hWnd = window;
  m_bZBuffer = zBuffer;
  m_bVsync = vsync;
  m_bDeviceClip = deviceClip;
  m_bNearMonitor = nearMonitor;
  m_bDeviceObjectsReady = false;
  return true;
}

// The caller owns the result and deletes it.
CGlxRTTManager* CGlxRender::NewManager(bool framebufferObjects) {
  if (framebufferObjects) return new CGlxFBOManager;
  return new CGlxCopyManager(this);
}

// The setup runs once until DeleteDeviceObjects; later calls only notify the resources. Without a
// context it returns with the ready flag still false, so a later call can try again.
void CGlxRender::InitDeviceObjects() {
  if (!m_bDeviceObjectsReady) {
    scenegl::CGLContextObj context = scenegl::GetCGLContext(m_hWnd, nullptr);
    if (!context) return;
    // The GL queries below answer for the current context, so this has to precede them.
    scenegl::MakeCurrent(context);
    scenegl::SetSwapInterval(context, 1);
    m_pVSync->link(m_hWnd);

    glGetString(GL_VERSION);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    m_bNonPower2 = scenegl::ExtensionListHas(extensions, "GL_ARB_texture_non_power_of_two");
    m_bFBORenderTargets = scenegl::ExtensionListHas(extensions, "GL_EXT_framebuffer_object");
    delete m_pRTTManager;
    m_pRTTManager = NewManager(m_bFBORenderTargets);

    GLint driverMaximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMaximum);
    const int maximum =
        MaxTextureSizeFor(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), static_cast<int>(driverMaximum));
    m_nMaxTextureWidth = maximum;
    m_nMaxTextureHeight = maximum;
    m_bDeviceObjectsReady = true;

    for (int unit = 0; unit < 8; ++unit) m_mapSamplerNames[unit] = "g_Tex" + std::to_string(unit);
    // A failed build does not stop the setup, since GetRootEffect tries again when next called.
    GetRootEffect();
  }
  IHWResource::OnRestoreDeviceObjects(this);
}

void CGlxRender::DeleteDeviceObjects() {
  // Resources hear of the loss first, while the render target manager and root effect still exist.
  IHWResource::OnLostDeviceObjects(this);
  if (m_pRootEffect) m_pRootEffect->Release();
  m_pRootEffect = nullptr;
  m_mapSamplerNames.clear();
  delete m_pRTTManager;
  m_pRTTManager = nullptr;
  m_bDeviceObjectsReady = false;
}

void CGlxRender::InitDeviceStates() {
  glShadeModel(GL_SMOOTH);
  // Alpha writes are off, so drawing and clearing leave the buffer's alpha alone until ColorMask
  // turns them on.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glDisable(GL_CULL_FACE);
  if (m_bZBuffer) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_ALPHA_TEST);
  // Has no effect while the alpha test is off; once enabled, it drops pixels with zero alpha.
  glAlphaFunc(GL_GREATER, 0.0f);
  m_bAlphaPremultiplied = false;
}

HRESULT CGlxRender::DxBeginRender() {
  InitDeviceStates();
  m_stackBufferRects.push(tagRECT{0, 0, m_nBufferWidth, m_nBufferHeight});
  return 0;
}

// The casts cut towards zero: a left edge of 3 at scale 1.5 is 4.5 and becomes 4.
void CGlxRender::ScaleRect(const tagRECT& in, tagRECT& out, float& scaleX, float& scaleY) {
  scenegl::GetDisplayScaleFactor(m_hWnd, &scaleX, &scaleY);
  out.left = static_cast<long>(in.left * scaleX);
  out.right = static_cast<long>(in.right * scaleX);
  out.top = static_cast<long>(in.top * scaleY);
  out.bottom = static_cast<long>(in.bottom * scaleY);
}

// Outlines the rectangle in a random colour, so successive updates can be told apart. Without a
// rectangle it frames the whole buffer, with the line width unscaled.
HRESULT CGlxRender::DxDrawDirty(const tagRECT* rect) {
  float width = static_cast<float>(g_Config.DirtyWidth);
  tagRECT box{0, 0, m_nBufferWidth, m_nBufferHeight};
  if (rect) {
    float scaleX = 1.0f, scaleY = 1.0f;
    ScaleRect(*rect, box, scaleX, scaleY);
    width *= scaleX;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Puts zero at the top, so y grows downwards as in tagRECT.
  glOrtho(0.0, m_nBufferWidth, m_nBufferHeight, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_TEXTURE_2D);
  glColor3ub(static_cast<GLubyte>(rand() % 255), static_cast<GLubyte>(rand() % 255),
             static_cast<GLubyte>(rand() % 255));
  const float l = box.left, t = box.top, r = box.right, b = box.bottom;
  // Four filled bars make the frame: top, bottom, left, right. They overlap at the corners.
  glRectf(l, t, r, t + width);
  glRectf(l, b - width, r, b);
  glRectf(l, t, l + width, b);
  glRectf(r - width, t, r, b);
  return 0;
}

HRESULT CGlxRender::DxEndRender() {
  if (!m_stackBufferRects.empty()) m_stackBufferRects.pop();
  glDisable(GL_BLEND);
  // Waits until GL has finished the frame's commands, before DxPresent swaps.
  glFinish();
  return 0;
}

void CGlxRender::SwapRect(const tagRECT* rect, float scaleX, float scaleY, int bufferWidth, int bufferHeight,
                          int out[4]) {
  if (!rect) {
    out[0] = 0;
    out[1] = 0;
    out[2] = bufferWidth;
    out[3] = bufferHeight;
    return;
  }
  out[0] = static_cast<int>(rect->left * scaleX);
  // GL counts rows from the bottom. With scale 2 and a buffer height of 600, left 10, top 20,
  // right 110, bottom 70 gives x 20, y 600 - 140 = 460, width 200, height 100.
  out[1] = static_cast<int>(bufferHeight - rect->bottom * scaleY);
  out[2] = static_cast<int>((rect->right - rect->left) * scaleX);
  out[3] = static_cast<int>((rect->bottom - rect->top) * scaleY);
}

HRESULT CGlxRender::DxPresent(const tagRECT* rect, bool, int swapInterval) {
  float scaleX = 1.0f, scaleY = 1.0f;
  scenegl::GetDisplayScaleFactor(m_hWnd, &scaleX, &scaleY);
  int swap[4];
  SwapRect(rect, scaleX, scaleY, m_nBufferWidth, m_nBufferHeight, swap);
  scenegl::SwapWithDamage(scenegl::GetCGLContext(m_hWnd, nullptr), swap);
  // InitDeviceObjects set a swap interval of 1, so only the intervals beyond the first are waited
  // for here: 3 waits for 2 more, while 0 and 1 wait for none.
  if (swapInterval > 1) m_pVSync->waitForVsync(swapInterval - 1);
  return 0;
}

void CGlxRender::DxNotifyMove() {
  if (!m_hWnd) return;
  scenegl::CGLContextObj context = scenegl::GetCGLContext(m_hWnd, nullptr);
  if (context) scenegl::MakeCurrent(context);
  // Refreshes the size that DxBeginRender and DxPresent work from, so it has to run after the
  // window's size changes.
  scenegl::GetViewportSize(m_hWnd, &m_nBufferWidth, &m_nBufferHeight);
}

void CGlxRender::DxGetWindowRect(tagRECT* out) {
  int width = 0, height = 0;
  scenegl::GetViewportSize(m_hWnd, &width, &height);
  *out = tagRECT{0, 0, width, height};
}

void CGlxRender::DxGetBufferSize(unsigned long& width, unsigned long& height) {
  // Outside a frame the stack may be empty, and the window's buffer size is the answer.
  if (m_stackBufferRects.empty()) {
    width = static_cast<unsigned long>(m_nBufferWidth);
    height = static_cast<unsigned long>(m_nBufferHeight);
    return;
  }
  const tagRECT& top = m_stackBufferRects.top();
  width = static_cast<unsigned long>(top.right - top.left);
  height = static_cast<unsigned long>(top.bottom - top.top);
}

HRESULT CGlxRender::QueryGlxContext(void* out) {
  if (!out) return E_POINTER;
  *static_cast<scenegl::CGLContextObj*>(out) = scenegl::GetCGLContext(m_hWnd, nullptr);
  return 0;
}

// The count and rectangles are ignored: the clear covers the whole buffer, limited by the scissor
// box and colour mask in force.
void CGlxRender::ClearColor(int, const tagRECT*, const ARGB* colour) {
  const ARGB c = colour ? *colour : ARGB();
  glClearColor(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Clears the stencil to 0 together with the depth; the rectangles are ignored here too.
void CGlxRender::ClearZ(int, const tagRECT*, float depth) {
  glClearDepth(depth);
  glClearStencil(0);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void CGlxRender::EnableZ(bool on) {
  if (on) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
}

// Alpha comes first in this interface but last in GL.
void CGlxRender::ColorMask(bool alpha, bool red, bool green, bool blue) { glColorMask(red, green, blue, alpha); }

// Mode 1 culls nothing, 2 front faces, 3 back faces; other values leave the state unchanged.
void CGlxRender::SetCullMode(int mode) {
  switch (mode) {
    case 1:
      glDisable(GL_CULL_FACE);
      break;
    case 2:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    case 3:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    default:
      break;
  }
}

void CGlxRender::EnableLight(bool on) {
  if (on) {
    glEnable(GL_LIGHTING);
    return;
  }
  glDisable(GL_LIGHTING);
  // Switching lighting on enables no single light, but switching it off disables all eight.
  for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
}

void CGlxRender::SetClip2D(const tagRECT* rect) {
  if (!rect) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  tagRECT box;
  float scaleX = 1.0f, scaleY = 1.0f;
  ScaleRect(*rect, box, scaleX, scaleY);
  unsigned long width = 0, height = 0;
  DxGetBufferSize(width, height);
  glEnable(GL_SCISSOR_TEST);
  // The height is made signed first, so a box reaching below the buffer gives a negative y instead
  // of wrapping. With scale 1 and height 600, top 20 and bottom 70 give y 530 and height 50.
  glScissor(static_cast<GLint>(box.left), static_cast<GLint>(static_cast<long>(height) - box.bottom),
            static_cast<GLsizei>(box.right - box.left), static_cast<GLsizei>(box.bottom - box.top));
}

void CGlxRender::SetLineWidth(float width) { glLineWidth(width); }

// Expects GL factors, so portable ones go through MapBlendFunc first. Unless separate is set, the
// alpha factors are ignored and the colour pair applies to alpha as well.
void CGlxRender::SetBlendFunc(unsigned long src, unsigned long dst, unsigned long srcAlpha, unsigned long dstAlpha,
                              bool separate) {
  if (separate) {
    glBlendFuncSeparate(static_cast<GLenum>(src), static_cast<GLenum>(dst), static_cast<GLenum>(srcAlpha),
                        static_cast<GLenum>(dstAlpha));
  } else {
    glBlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
  }
}

void CGlxRender::GetBlendFunc(BlendState& state) {
  // A query that writes nothing leaves GL_INVALID_ENUM, the same mark MapBlendFunc uses for an
  // unknown factor.
  GLint value[4] = {GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM};
  glGetIntegerv(GL_BLEND_SRC_RGB, &value[0]);
  glGetIntegerv(GL_BLEND_DST_RGB, &value[1]);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &value[2]);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &value[3]);
  state.srcColor = static_cast<unsigned long>(value[0]);
  state.dstColor = static_cast<unsigned long>(value[1]);
  state.srcAlpha = static_cast<unsigned long>(value[2]);
  state.dstAlpha = static_cast<unsigned long>(value[3]);
}

// Replaces the value in place and must run once per factor: GL_SRC_ALPHA is not itself a key, so
// mapping it again would give GL_INVALID_ENUM.
void CGlxRender::MapBlendFunc(unsigned long& factor) {
  auto it = m_mapBlendFactors.find(factor);
  factor = it == m_mapBlendFactors.end() ? GL_INVALID_ENUM : it->second;
}

void CGlxRender::SetZTestFunc(unsigned long func) { glDepthFunc(static_cast<GLenum>(func)); }

void CGlxRender::GetZTestFunc(unsigned long& func) {
  GLint value = GL_LEQUAL;
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  func = static_cast<unsigned long>(value);
}

void CGlxRender::MapZTestFunc(unsigned long& func) {
  auto it = m_mapZFuncs.find(func);
  // An unknown comparison falls back to GL_LEQUAL, the default InitDeviceStates sets.
  func = it == m_mapZFuncs.end() ? GL_LEQUAL : it->second;
}
