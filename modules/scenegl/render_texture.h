// Render-target textures: the render thread draws into them between a begin
// and an end render-to-texture operation; their pixels can be read back, saved
// to a PNG after every rendering and handed to an output sink.
#ifndef MODULES_SCENEGL_RENDER_TEXTURE_H_
#define MODULES_SCENEGL_RENDER_TEXTURE_H_

#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/texture_buffer.h"

class IImageBuffer;
class IRenderTextureOutput;

// A caller's read-back record; valid only when stride * height equals the
// texture's width * height * 4.
struct CRenderTextureData {
  unsigned char* buffer;
  long width;
  long height;
  long stride;
};

class CRenderTexture : public CStaticTexture {
 public:
  // Registers the texture (and lists it for the commit's refresh pass).
  explicit CRenderTexture(CRender* render);
  // Registers nothing: the base of concrete render textures.
  CRenderTexture(CRender* render, int n);
  ~CRenderTexture() override;

  void Trace() override {}
  void RestoreResource() override;
  void PostInitial() override;

  // Declares the target; the GPU target is made at first use.
  bool Create(unsigned int width, unsigned int height, TexFormat format = TEX_FMT_ARGB, bool readBack = false,
              bool shareable = false);
  // Makes the GPU target now (render thread).
  bool __Create(unsigned int width, unsigned int height, TexFormat format);
  // Adopts a native texture made elsewhere, with one added reference.
  bool __Create(void** external, unsigned int width, unsigned int height, TexFormat format);
  void CheckRestoreResource();

  // The refresh protocol: the recorder asks, the commit turns the request
  // into the dirty flag, the end of the replayed block clears it.
  void SetRefresh() { m_bRefresh = true; }
  void SetDirty();
  bool IsDirty() const { return m_bDirty; }
  void ClearDirty() { m_bDirty = false; }
  static void UpdateAllDirty();
  // Render textures registered with the one-argument constructor.
  static size_t CountRegistered();

  void SetOutput(IRenderTextureOutput* sink);
  IRenderTextureOutput* GetOutput() const { return m_pOutput; }
  void SetDumpPath(const wchar_t* path);

  // Around a rendering into the bound target (render thread).
  void begin() {}
  void end();

  // Python's read-back: (bytes, width, height, stride); None when the read
  // failed. Blocks on the render thread's request.
  _object* GetData();
  // Into a shell image buffer of the texture's size and 4 bytes per pixel.
  bool GetData(IImageBuffer* buffer);
  // Render thread: false unless the record's size matches.
  bool GetData(CRenderTextureData* data);
  // Render thread. The CPU buffer (owned by the texture) or, with flip, a new
  // copy in reverse row order that the caller frees with ReleaseBuffer.
  unsigned char* GetBuffer(bool flip);
  static void ReleaseBuffer(unsigned char* buffer) { delete[] buffer; }
  bool IsReadBack() const { return m_bReadBack; }

 protected:
  std::atomic<bool> m_bDirty{false};
  std::atomic<bool> m_bRefresh{false};
  bool m_bReadBack = false;
  std::vector<unsigned char> m_vBuffer;
  KCritSec m_csConfig;  // the dump path and the sink
  std::wstring m_strDumpPath;
  IRenderTextureOutput* m_pOutput = nullptr;
  bool m_bRegistered = false;
};

#endif  // MODULES_SCENEGL_RENDER_TEXTURE_H_
