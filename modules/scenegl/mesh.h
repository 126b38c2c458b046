// Meshes: GPU resources drawn by the display list. A buffer mesh keeps a CPU
// copy of its vertices and 32-bit indices and has the backend build its
// buffers on the render thread at the first use after every change or loss.
#ifndef MODULES_SCENEGL_MESH_H_
#define MODULES_SCENEGL_MESH_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/render.h"

class CRender;

class CMesh : public IHWResource {
 public:
  // Textures applied by (sampler name, slot); not owned.
  typedef std::map<std::pair<std::string, int>, CTexture*> TextureMap;

  // Registers nothing: the base of concrete meshes, which register.
  CMesh(CRender* render, int n);
  explicit CMesh(CRender* render);

  bool HasResource() override;
  void RestoreResource() override;
  virtual bool Render(ARGB) { return false; }
  virtual void ApplyTexture(const char* name, int slot, CTexture* texture);
  virtual void ResetTextures();
  virtual const TextureMap* GetTextureMap() { return &m_textures; }

  bool HasRender() const { return m_pCRender && GetRender(); }
  // The backend's own data; only its CreateMesh and DestroyMesh set it.
  void* GetBackendData() const { return m_pBackendData; }
  void SetBackendData(void* data) { m_pBackendData = data; }
  bool RestorePending() const { return m_bRestorePending; }

 protected:
  bool MadeBy(const CRender* owner) const override { return m_pCRender == owner; }
  void OnOrphaned() override { m_pCRender = nullptr; }
  bool m_bRestorePending = false;
  void* m_pBackendData = nullptr;
  TextureMap m_textures;
  CRender* m_pCRender;
  // Keeps a Create on a Python thread apart from a restore or draw on the
  // render thread.
  KCritSec m_csMesh;
};

// A mesh loaded by the backend from files; the OpenGL backend loads none.
class CFileMesh : public CMesh {
 public:
  CFileMesh(CRender* render, int n) : CMesh(render, n) {}
  explicit CFileMesh(CRender* render);
  ~CFileMesh() override;

  int Load(const wchar_t* first, const wchar_t* second);
  void FreeResource() override;
  void RestoreResource() override;
  bool Render(ARGB colour) override;

 private:
  std::wstring m_strFirst;
  std::wstring m_strSecond;
};

class CBufferMesh : public CMesh {
 public:
  // Geometry above this many bytes (vertices and indices together) is refused.
  static constexpr size_t kMaxGeometryBytes = 256u << 20;

  CBufferMesh(CRender* render, int n) : CMesh(render, n) {}
  explicit CBufferMesh(CRender* render);
  ~CBufferMesh() override;

  // Copies the geometry; -1 without a renderer, for negative counts, a
  // stride below 4, an oversized geometry or an index outside the vertices.
  int CreateFromBuffer(const char* vertices, int stride, int vertexCount, const int* indices, int indexCount);
  // The Python form: two bytes-like objects, 36-byte vertices.
  int CreateFromBuffer(_object* vertices, _object* indices, const char* format);
  // (vertex bytes, vertex count, index bytes, index count).
  _object* GetData();
  bool SetRaw(std::vector<char>& vertices, std::vector<int>& indices, PRIMITIVEMODE mode, VERTEXFORAMT format);

  void FreeResource() override;
  void RestoreResource() override;
  bool Render(ARGB colour) override;

  int GetStride() const { return m_nStride; }
  int GetVertexCount();
  int GetIndexCount();
  PRIMITIVEMODE GetPrimitiveMode() const { return m_ePrimitiveMode; }
  VERTEXFORAMT GetVertexFormat() const { return m_eVertexFormat; }

  // Whether a generated geometry of these counts stays within the limit.
  static bool GeometryWithinLimit(size_t vertexCount, int stride, size_t indexCount);
  // Whether a grid of rows x columns (at least 2 each), grown by extra rows
  // and columns, fits the limit with this stride.
  static bool GridFits(int rows, int columns, int extra, int stride);
  // Strip indices for rows x columns vertices laid out row by row.
  static size_t StripIndexCount(int rows, int columns);
  static void AppendStrip(int rows, int columns, int base, int* out);

 protected:
  // Vertex colours as one 32-bit word (a "D3D9" backend) or four floats.
  bool ColourWord();
  int ColourStride() { return ColourWord() ? 24 : 36; }
  // Installs generated geometry, checked like CreateFromBuffer.
  int Install(std::vector<char>&& vertices, int stride, std::vector<int>&& indices);
  // Installs grid vertices laid out row by row with their strip indices.
  int InstallGrid(std::vector<char>&& vertices, int stride, int rows, int columns);
  void SelectColourFormat(const char* format);

  int m_nStride = 0;
  std::vector<char> m_vVertices;
  std::vector<int> m_vIndices;
  PRIMITIVEMODE m_ePrimitiveMode = PRIMITIVE_TRIANGLE_STRIP;
  VERTEXFORAMT m_eVertexFormat = POSITION_COLOR_UV;

 private:
  void FreeBuffers();
  void RestoreBuffers();
};

// Writes vertices of one layout in place: position, then a normal, a
// colour and texture coordinates as the layout has them.
class MeshVertexWriter {
 public:
  // Layout: "PCU" (36 bytes, or 24 with a colour word), "PNU", "PNCU".
  MeshVertexWriter(char* out, VERTEXFORAMT format, bool colourWord);
  int Stride() const { return m_nStride; }
  void Put(size_t index, const float position[3], const float normal[3], float alpha, float u, float v);

 private:
  char* m_pOut;
  VERTEXFORAMT m_eFormat;
  bool m_bColourWord;
  int m_nStride;
};

class CQuadMesh : public CBufferMesh {
 public:
  CQuadMesh(CRender* render, int n) : CBufferMesh(render, n) {}
  explicit CQuadMesh(CRender* render);
  int Create(float width, float height, const char* format);

 private:
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
};

class CGridMesh : public CBufferMesh {
 public:
  CGridMesh(CRender* render, int n) : CBufferMesh(render, n) {}
  explicit CGridMesh(CRender* render);
  // -1 also for row or column counts below 2.
  int Create(float width, float height, int rows, int columns, const char* format, float border);

  // The grid parameter of index i of count (0 and 1 at the ends, the rim
  // of width edge inside them when bordered).
  static float GridParameter(int i, int count, bool bordered, float edge);

 protected:
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  float m_fBorder = 0.0f;
  int m_nRows = 2;
  int m_nColumns = 2;
};

#endif  // MODULES_SCENEGL_MESH_H_
