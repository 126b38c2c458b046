// The OpenGL backend: draws into the context of the window layer's view
// (desktop OpenGL, compatibility profile), presents through it in step with
// the display, and owns native textures and render targets.
#ifndef MODULES_SCENEGL_GLX_RENDER_H_
#define MODULES_SCENEGL_GLX_RENDER_H_

#include <list>
#include <map>
#include <stack>
#include <string>

#include "modules/gfxsupport/matrix44f.h"
#include "modules/scenegl/render.h"

// Declared only, because this header just holds pointers to these types; code that uses their
// members includes glx_texture.h.
class CGlxRTTManager;
class CGlxTexture;
namespace scenegl {
class vSync;
}

// Texture hints the backend reads.
constexpr unsigned long TXHINT_RENDERTARGET = 16;
// Each hint is a single bit, 16 being bit 4 and 4096 bit 12, so several fit in one value.
constexpr unsigned long TXHINT_NONURGENT = 4096;

// Create is followed by InitDeviceObjects, then frames, then Close. The renderer owns its vSync,
// render target manager, root effect and ClearType effects, while effects given to PushEffect are
// borrowed and not released by PopEffect. Many overrides are fixed answers or empty bodies for
// features this backend does not offer, so callers have to check the capability calls and results.
class CGlxRender : public IRender {
 public:
  // Fills the translation tables and creates the vSync; no GL context is needed yet.
  CGlxRender();
  ~CGlxRender() override;
  // A copy would delete the same vSync and render target manager a second time.
  CGlxRender(const CGlxRender&) = delete;
  CGlxRender& operator=(const CGlxRender&) = delete;

  // What CRender::SetBackendFactory takes.
  static IRender* Factory();

  // Device.
  HRESULT LockBackBuffer(void*&, int&, int&, int&) override { return E_FAIL; }
  // Fails like LockBackBuffer, as no pointer to the back buffer's pixels is offered.
  HRESULT UnlockBackBuffer() override { return E_FAIL; }
  const char* GetName() override { return "GLX"; }
  bool Is3D() override { return true; }
  // This and the three getters below answer null because there is no Direct3D or DirectDraw object
  // behind this backend.
  void* GetD3D() override { return nullptr; }
  void* GetD3DDevice() override { return nullptr; }
  void* GetDDraw() override { return nullptr; }
  void* GetPrimarySurface() override { return nullptr; }

  // Capabilities.
  bool IsPower2() override { return false; }
  bool IsSquareOnly() override { return false; }
  bool SupportHWClipPlane() override { return false; }
  // Scissoring is done by SetClip2D; clip planes are refused above, and SetClip3D accordingly does
  // nothing.
  bool SupportHWScissor() override { return true; }
  bool SupportA8Texture() override { return true; }
  bool SupportTextureFormat(TexFormat format, unsigned long usage) override;
  bool SupportDirtySwap() override { return false; }
  bool SupportVertexColor() override { return true; }
  // False until InitDeviceObjects has read the extension list.
  bool SupportMultiRenderTarget() override { return m_bFBORenderTargets; }
  // Reports the starting value of 4096 until InitDeviceObjects has asked the driver.
  unsigned int MaxTextureWidth() override { return static_cast<unsigned int>(m_nMaxTextureWidth); }
  unsigned int MaxTextureHeight() override { return static_cast<unsigned int>(m_nMaxTextureHeight); }

  // Primitives, transforms and texture binding.
  void DxDrawLinePrimitive(Rect2DGeometry* vertices, int count) override;
  void DxDrawRectPrimitive(Rect2DGeometry* vertices, int count) override;
  void SetTexture(int unit, void** texture) override;
  void SetProjTransform(Matrix44f* m) override;
  void SetViewTransform(Matrix44f* m) override;
  void SetWorldTransform(Matrix44f* m) override;
  void SetTextureTransform(Matrix44f* m) override;
  bool SetViewport(VESKVIEWPORT* viewport) override;
  void SetRenderView(RENDER_VIEW view) override;
  HRESULT ActivateTextureSlot(unsigned int unit) override;
  void SetTexturePointFilter(int) override;
  void SetTextureLinearFilter(int) override;
  // One flag serves all units, since the unit number is ignored. InitDeviceStates clears it at
  // each DxBeginRender, so it has to be set again within the frame.
  void SetTextureAlphaPremultiplied(int, bool premultiplied) override { m_bAlphaPremultiplied = premultiplied; }

  // Meshes and the textured quad.
  bool CreateMesh(CMesh* mesh, unsigned int vertexCount, unsigned int vertexSize, void* vertices,
                  unsigned int indexCount, void* indices) override;
  void DestroyMesh(CMesh* mesh) override;
  void DrawBufferMesh(CMesh* mesh, unsigned int vertexCount, unsigned int vertexSize, unsigned int indexCount,
                      VERTEXFORAMT format, PRIMITIVEMODE mode) override;
  void DrawTexture(CTexture* texture, float srcLeft, float srcTop, float srcRight, float srcBottom, float dstLeft,
                   float dstTop, float dstRight, float dstBottom) override;

  // Render targets.
  void BeginRenderTexture(CRenderTexture* target) override;
  void RestoreRenderTexture(CRenderTexture* target) override;
  void EndRenderTexture() override;
  bool GetRenderTextureData(CRenderTexture* target, unsigned char* out) override;
  bool SaveRenderTextureData(CRenderTexture* target, const wchar_t* path) override;

  // Native queries.
  HRESULT QueryGlxContext(void* out) override;
  HRESULT QueryTextureGlxId(void** texture, unsigned int* out) override;
  bool DxGetImageSize(const wchar_t* path, unsigned int& width, unsigned int& height) override;

  // Textures.
  int CreateTexture(void**& out, unsigned int& width, unsigned int& height, unsigned long hints,
                    TexFormat format) override;
  int CreateTextureFromFile(void**& out, const wchar_t* path) override;
  // Always refuses and leaves the output pointer untouched.
  bool CreateTextureFromFileInMemory(void**&, const void*, unsigned int) override { return false; }
  bool UpdateTexture(void** texture, const unsigned char* pixels, unsigned int size, unsigned int width,
                     unsigned int height, unsigned long format, unsigned int pitch, unsigned int unit) override;
  void ClearTexture(void**) override {}
  bool LockTexture(void**, void*& bits, int&, unsigned int, unsigned int) override;
  // Always refuses, so the caller must not read the LockedRect afterwards.
  bool LockTexture(void**, LockedRect*, const tagRECT*) override { return false; }
  void UnlockTexture(void**) override {}
  unsigned int GetTextureSize(void** texture) override;
  void RefreshTextures() override {}
  // A fixed figure of 536,870,912, not a measurement, so it does not shrink as textures are
  // created.
  unsigned long GetFreeMemory() override { return 0x20000000ul; }
  // A fixed answer; the display is not asked.
  unsigned int GetRefreshRate() override { return 60; }

  // Effects: GLSL programs, the effect stack and the standard uniforms.
  bool CreateEffect(CEffect* effect, const char* source, unsigned int length) override;
  // The lengths given to either overload are not used, so every source must end in a null
  // character.
  bool CreateEffect(CEffect* effect, const char* vertexSource, int vertexLength, const char* fragmentSource,
                    int fragmentLength) override;
  bool CreateEffectFromFile(CEffect* effect, const wchar_t* path) override;
  bool CreateEffectFromResource(CEffect* effect, const wchar_t* name) override;
  void PushEffect(CEffect* effect) override;
  void PopEffect(bool) override;
  void BeginEffectPass(int pass) override;
  void EndEffectPass(int pass) override;
  void SetInt(CEffect*, const char* name, int value) override;
  void SetFloat(CEffect*, const char* name, float value) override;
  void SetVec4(CEffect*, const char* name, float* value) override;
  void SetVec3(CEffect*, const char* name, float* value) override;
  void SetVec2(CEffect*, const char* name, float* value) override;
  void SetMat4(CEffect*, const char* name, float* value) override;
  void SetMat3(CEffect*, const char* name, float* value) override;
  void SetMat2(CEffect*, const char* name, float* value) override;
  void* GetEffectHandle(CEffect* effect, const char* name) override;
  // An effect is one linked program here, so there is no technique to choose and no handle to
  // give.
  void SetTechnique(CEffect*, const char*) override {}
  void* GetEffectTechniqueHandle(CEffect*, const char*) override { return nullptr; }
  // A borrowed pointer, null while fixed function is current.
  CEffect* GetTopEffect() override { return m_pEffect; }
  void InitClearTypeEffect() override;
  void DeleteClearTypeEffect() override;
  CEffect* GetClearTypeEffect(int index) override;
  void DeleteAntiAliasLineEffect() override {}
  void InitAntiAliasLineEffect() override {}
  // Null goes with the two empty calls above: there is no such effect to create or delete.
  CEffect* GetAntiAliasLineEffect() override { return nullptr; }

  // Device lifecycle.
  bool Create(void* window, bool fullBuffer, bool zBuffer, bool vsync, bool deviceClip, bool nearMonitor,
              unsigned long multiSampleType, unsigned long multiSampleQuality, unsigned int depthBits,
              unsigned int stencilBits, unsigned long presentFlag, int waitTimeout, bool enumerate, bool passive,
              bool passiveZBuffer, bool antiAliasLine, bool useDXGI, bool flipex, bool overlay) override;
  // Releases the device objects but keeps the renderer, so InitDeviceObjects can set it up again.
  void Close() override { DeleteDeviceObjects(); }
  void InitDeviceObjects() override;
  void DeleteDeviceObjects() override;
  void InitDeviceStates() override;
  void RemoveDevice() override {}
  // Reports success without changing state; the defaults come back through InitDeviceStates.
  HRESULT DxResetState() override { return 0; }

  // Window system.
  bool DxIsBackbufferLost() override { return false; }
  bool DxIsFullScreen() override { return false; }
  bool DxIsOverlayPresent() override { return false; }
  bool DxIsFlipExPresent() override { return false; }
  bool DxIsFullscreenBackbuffer() override { return false; }
  void DxSetFullScreen(bool) override {}
  void DxGetWindowRect(tagRECT* out) override;
  void DxGetBufferSize(unsigned long& width, unsigned long& height) override;
  void* DxGetRender() override { return nullptr; }
  void* DxGetDeviceWindow() override { return nullptr; }
  double DxGetShowFrameTime() override { return 0.0; }
  HRESULT DxTestDeviceLost() override { return 0; }
  // Drawing into a texture goes through BeginRenderTexture and EndRenderTexture instead.
  HRESULT DxSetRenderTarget(const void*) override { return E_FAIL; }
  HRESULT DxBeginRender() override;
  HRESULT DxDrawDirty(const tagRECT* rect) override;
  HRESULT DxEndRender() override;
  HRESULT DxPresent(const tagRECT* rect, bool flag, int swapInterval) override;
  void DxNotifyMove() override;
  // The buffer follows the window, and DxNotifyMove picks up its new size.
  HRESULT DxResizeBuffer(int, int) override { return E_NOTIMPL; }

  // Render state.
  void ClearColor(int count, const tagRECT* rects, const ARGB* colour) override;
  void ClearZ(int count, const tagRECT* rects, float depth) override;
  void EnableZ(bool on) override;
  void ColorMask(bool alpha, bool red, bool green, bool blue) override;
  void SetCullMode(int mode) override;
  // Empty; DxEndRender completes the frame's commands with glFinish.
  void Flush() override {}
  void EnableLight(bool on) override;
  // Light parameters are ignored; EnableLight only switches GL's own lighting state.
  void SetLight(int, VESKLIGHT*) override {}
  void SetClip2D(const tagRECT* rect) override;
  void SetClip3D(float (*)[4]) override {}
  void SetLineWidth(float width) override;
  void SetIsMoving(bool) override {}
  void EnableAntiAliasLine(bool) override {}
  void PushMaximumFrameLatency(long) override {}
  void PopMaximumFrameLatency() override {}
  void SetBlendFunc(unsigned long src, unsigned long dst, unsigned long srcAlpha, unsigned long dstAlpha,
                    bool separate) override;
  void GetBlendFunc(BlendState& state) override;
  void MapBlendFunc(unsigned long& factor) override;
  void SetZTestFunc(unsigned long func) override;
  void GetZTestFunc(unsigned long& func) override;
  void MapZTestFunc(unsigned long& func) override;

  // The pixel rectangle a present swaps, from the bottom-left corner:
  // x, y, width, height. Without a rectangle the whole buffer.
  static void SwapRect(const tagRECT* rect, float scaleX, float scaleY, int bufferWidth, int bufferHeight,
                       int out[4]);

  bool DeviceObjectsReady() const { return m_bDeviceObjectsReady; }
  bool FBORenderTargets() const { return m_bFBORenderTargets; }
  // Maps units 0 to 7 to g_Tex0 to g_Tex7. It is empty before InitDeviceObjects and after
  // DeleteDeviceObjects; the reference lives as long as the renderer.
  const std::map<int, std::string>& SamplerNames() const { return m_mapSamplerNames; }
  // Set from construction to destruction and owned by the renderer, so callers must not delete it.
  scenegl::vSync* VSync() const { return m_pVSync; }

  // The texture maximum for a renderer name and the driver's answer.
  static int MaxTextureSizeFor(const char* renderer, int driverMaximum);

  // The root effect's program (made when missing), 0 when it cannot be built.
  unsigned int GetRootEffect();
  // Builds nothing, unlike GetRootEffect, and is null until that has succeeded.
  CEffect* RootEffect() const { return m_pRootEffect; }
  // The program of the current effect, 0 for fixed function.
  unsigned int CurrentEffect() const;
  bool InitEffect(CEffect* effect);
  // The vertex and index buffer names of a mesh; false without any.
  static bool MeshBuffers(CMesh* mesh, unsigned int* vertexBuffer, unsigned int* indexBuffer);
  // Null when no texture is held; the caller gets no reference of its own.
  CGlxTexture* HeldTexture() const { return m_pTexture0; }
  // Returns to its earlier value when pushes and pops balance.
  size_t EffectDepth() const { return m_stackEffects.size(); }

 private:
  // The location of a uniform of the current program; -1 when none.
  int Uniform(const char* name) const;
  void UseEffectProgram(CEffect* effect);
  void SetMatrixUniform(const char* name, const Matrix44f& m);
  void SetCombinedUniforms(bool worldView);
  // Loads the flip texture matrix when unit 0 holds a render target.
  bool BeginFlip();
  void EndFlip(bool flipped);
  // Switches blending for premultiplied colours; false when it does not apply.
  bool BeginPremultiplied(int saved[4]);
  void EndPremultiplied(const int saved[4]);
  void EmitVertex(const Rect2DGeometry& vertex, bool premultiplied, bool textured);

  // Scales a rectangle in points to pixels, each edge truncated.
  void ScaleRect(const tagRECT& in, tagRECT& out, float& scaleX, float& scaleY);
  CGlxRTTManager* NewManager(bool framebufferObjects);

  // Decides the depth test at each InitDeviceStates; EnableZ can change the GL state afterwards
  // without touching this field.
  bool m_bZBuffer = true;
  // The four matrices are kept here because PushEffect uploads them to each program it makes
  // current.
  Matrix44f m_matWorld;
  Matrix44f m_matView;
  Matrix44f m_matProj;
  Matrix44f m_matTexture;
  // In pixels, refreshed by DxNotifyMove. Starting at 1 instead of 0 keeps the projection in
  // DxDrawDirty from having an empty range, which glOrtho rejects.
  int m_nBufferWidth = 1;
  int m_nBufferHeight = 1;
  // Guards the setup in InitDeviceObjects, and is cleared by DeleteDeviceObjects so that the setup
  // can run again.
  bool m_bDeviceObjectsReady = false;
  int m_nMaxTextureWidth = 4096;
  int m_nMaxTextureHeight = 4096;
  bool m_bNonPower2 = true;
  bool m_bVsync = true;
  // Holds a reference that the destructor releases. BeginEffectPass binds this texture again for
  // the program of the pass.
  CGlxTexture* m_pTexture0 = nullptr;
  bool m_bLinearFilter = true;
  bool m_bAlphaPremultiplied = false;
  std::stack<CRenderTexture*> m_stackRenderTargets;
  // Owned, and null before InitDeviceObjects and after DeleteDeviceObjects.
  CGlxRTTManager* m_pRTTManager = nullptr;
  bool m_bFBORenderTargets = false;
  // Borrowed; null means fixed function. The uniform setters write to this effect's program.
  CEffect* m_pEffect = nullptr;
  // Owned. Between calls it holds both ClearType effects or none.
  std::list<CEffect*> m_listClearTypeEffects;
  // Owned. Null until first built and again after DeleteDeviceObjects, which makes GetRootEffect
  // build a new one.
  CEffect* m_pRootEffect = nullptr;
  // Belongs to the current effect, but keeps its old value when a null effect is pushed.
  int m_nPassCount = 0;
  std::map<int, std::string> m_mapSamplerNames;
  // Holds the effects that were current before each push, not the current one, and entries may be
  // null. It has to stay as deep as m_stackPassCounts, since PopEffect takes one from each.
  std::stack<CEffect*> m_stackEffects;
  std::stack<int> m_stackPassCounts;
  // DxBeginRender pushes the frame's rectangle and DxEndRender pops it; DxGetBufferSize reads the
  // top.
  std::stack<tagRECT> m_stackBufferRects;
  // Keys run from 0 to 9, while the depth table below uses 1 to 8.
  std::map<unsigned long, unsigned int> m_mapBlendFactors;
  std::map<unsigned long, unsigned int> m_mapZFuncs;
  // Created in the constructor, so it outlasts DeleteDeviceObjects; InitDeviceObjects links it to
  // the window.
  scenegl::vSync* m_pVSync = nullptr;
};

#endif  // MODULES_SCENEGL_GLX_RENDER_H_
