/*
 * Holds mesh geometry, named by file or kept as memory copies, and has the backend build and draw
 * the GPU version. Loading and creating only store the source and set m_bRestorePending; the next
 * Render calls RestoreResource, which asks the backend for the real buffers. FreeResource drops
 * those and sets the flag again, so a mesh comes back after a device loss without its maker's
 * help. Quads and grids write their vertices through MeshVertexWriter and end in Install, which
 * checks the geometry before taking it. State is guarded by m_csMesh, which nested calls take
 * again on the same thread.
 */
#include "modules/scenegl/mesh.h"

#include <cstring>
#include <limits>

#include "modules/common/py_callback.h"
#include "modules/scenegl/crender.h"

// Does not register the mesh. The public constructors call PostInitial themselves, so a derived
// mesh enters the live list once and only when it is complete.
CMesh::CMesh(CRender* render, int n) : IHWResource(render, n), m_pCRender(render) {}

CMesh::CMesh(CRender* render) : CMesh(render, 0) { PostInitial(); }

bool CMesh::HasResource() {
  KAutoLock lock(m_csMesh);
  return m_pBackendData != nullptr;
}

void CMesh::RestoreResource() {
  KAutoLock lock(m_csMesh);
  // Texture bindings were made on the old backend data and mean nothing to the rebuilt mesh, so
  // they have to be applied again.
  m_textures.clear();
  m_bRestorePending = false;
}

void CMesh::ApplyTexture(const char* name, int slot, CTexture* texture) {
  KAutoLock lock(m_csMesh);
  // A texture can only be put on existing backend data, so a pending mesh is built first. If that
  // yields none, the texture is not remembered either.
  if (m_bRestorePending) RestoreResource();
  if (!m_pBackendData) return;
  if (GetRender()) GetRender()->ApplyMeshTexture(this, name, slot, texture);
  // Name and slot together form the key, with a null name counting as empty. Applying to the same
  // pair again replaces the entry.
  m_textures[std::make_pair(std::string(name ? name : ""), slot)] = texture;
}

void CMesh::ResetTextures() {
  KAutoLock lock(m_csMesh);
  if (!m_pBackendData) return;
  if (GetRender()) GetRender()->ResetMeshTextures(this);
  m_textures.clear();
}

CFileMesh::CFileMesh(CRender* render) : CMesh(render, 0) { PostInitial(); }

// Has to happen here, while the object is still a file mesh; the qualified name makes plain that
// no further override is involved.
CFileMesh::~CFileMesh() { CFileMesh::FreeResource(); }

// Frees the old mesh and notes the names without opening anything. The result 1 therefore does not
// say that the files exist or can be read.
int CFileMesh::Load(const wchar_t* first, const wchar_t* second) {
  FreeResource();
  KAutoLock lock(m_csMesh);
  m_strFirst = first ? first : L"";
  m_strSecond = second ? second : L"";
  m_bRestorePending = true;
  return 1;
}

void CFileMesh::FreeResource() {
  KAutoLock lock(m_csMesh);
  if (m_pBackendData && GetRender()) GetRender()->UnloadMesh(this);
  // Cleared even when there is no backend to unload from: an orphan's GPU data went with its
  // backend.
  m_pBackendData = nullptr;
  m_textures.clear();
  m_bRestorePending = true;
}

void CFileMesh::RestoreResource() {
  KAutoLock lock(m_csMesh);
  if (!m_strSecond.empty() && GetRender()) GetRender()->LoadMesh(this, m_strFirst.c_str(), m_strSecond.c_str());
  // The base clears the pending flag whether or not the load succeeded. A failed load is thus not
  // repeated on every Render, but only after another Load or FreeResource.
  CMesh::RestoreResource();
}

bool CFileMesh::Render(ARGB colour) {
  KAutoLock lock(m_csMesh);
  if (m_bRestorePending) RestoreResource();
  if (!m_pBackendData || !GetRender()) return false;
  GetRender()->DrawFileMesh(this, colour);
  return true;
}

CBufferMesh::CBufferMesh(CRender* render) : CMesh(render, 0) { PostInitial(); }

CBufferMesh::~CBufferMesh() { FreeBuffers(); }

int CBufferMesh::GetVertexCount() {
  KAutoLock lock(m_csMesh);
  // The stride is 0 until geometry has been installed, so the test also prevents a division by
  // zero.
  return m_nStride > 0 ? static_cast<int>(m_vVertices.size() / static_cast<size_t>(m_nStride)) : 0;
}

int CBufferMesh::GetIndexCount() {
  KAutoLock lock(m_csMesh);
  return static_cast<int>(m_vIndices.size());
}

// Tells whether vertex colours are packed into one 32-bit word, as for the "D3D9" backend, or
// written as four floats. The choice changes the stride, 24 against 36 bytes, so vertices must be
// built and drawn with the same answer.
bool CBufferMesh::ColourWord() {
  const char* name = GetRender() ? GetRender()->GetName() : nullptr;
  return name && std::strcmp(name, "D3D9") == 0;
}

void CBufferMesh::SelectColourFormat(const char* format) {
  // A format without "PCU", or a null one, leaves the current vertex format as it was.
  if (format && std::strstr(format, "PCU")) m_eVertexFormat = POSITION_COLOR_UV;
}

namespace {

// Whether the counts describe a geometry this mesh takes.
bool GeometryFits(int stride, int vertexCount, int indexCount) {
  // Negative counts must be refused before the casts below, which would turn them into huge sizes.
  if (stride < 4 || vertexCount < 0 || indexCount < 0) return false;
  return CBufferMesh::GeometryWithinLimit(static_cast<size_t>(vertexCount), stride, static_cast<size_t>(indexCount));
}

// Every index must name an existing vertex. An empty index list passes; with no vertices, any
// index fails.
bool IndicesFit(const int* indices, size_t count, int vertexCount) {
  for (size_t i = 0; i < count; ++i) {
    if (indices[i] < 0 || indices[i] >= vertexCount) return false;
  }
  return true;
}

}  // namespace

// All checks come before the first change, so a refused call returns -1 and leaves the previous
// geometry intact.
int CBufferMesh::CreateFromBuffer(const char* vertices, int stride, int vertexCount, const int* indices,
                                  int indexCount) {
  if (!HasRender()) return -1;
  if (!GeometryFits(stride, vertexCount, indexCount)) return -1;
  if ((vertexCount > 0 && !vertices) || (indexCount > 0 && !indices)) return -1;
  if (indexCount > 0 && !IndicesFit(indices, static_cast<size_t>(indexCount), vertexCount)) return -1;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(vertexCount);
  // The copies are made outside the lock and swapped in under it, which keeps the lock short and
  // leaves the old mesh untouched if an allocation throws.
  std::vector<char> copy(vertices, vertices + bytes);
  std::vector<int> indexCopy(indices, indices + indexCount);
  KAutoLock lock(m_csMesh);
  m_nStride = stride;
  m_vVertices.swap(copy);
  m_vIndices.swap(indexCopy);
  // The GPU buffers still show the old geometry at this point; the next Render replaces them.
  m_bRestorePending = true;
  return 1;
}

int CBufferMesh::Install(std::vector<char>&& vertices, int stride, std::vector<int>&& indices) {
  if (!HasRender() || stride < 4) return -1;
  // Only whole vertices count: 108 bytes at a stride of 36 are 3 vertices, so the highest index
  // allowed is 2.
  const size_t vertexCount = vertices.size() / static_cast<size_t>(stride);
  if (!GeometryWithinLimit(vertexCount, stride, indices.size())) return -1;
  if (!IndicesFit(indices.data(), indices.size(), static_cast<int>(vertexCount))) return -1;
  KAutoLock lock(m_csMesh);
  m_nStride = stride;
  m_vVertices = std::move(vertices);
  m_vIndices = std::move(indices);
  m_bRestorePending = true;
  return 1;
}

int CBufferMesh::CreateFromBuffer(_object* vertices, _object* indices, const char* format) {
  if (!vertices || !indices) return -1;
  if (!PyObject_CheckBuffer(vertices) || !PyObject_CheckBuffer(indices)) return -1;
  Py_buffer vertexView, indexView;
  if (PyObject_GetBuffer(vertices, &vertexView, PyBUF_SIMPLE) != 0) {
    // Failures are reported as -1, not as a Python exception, so the pending one is cleared.
    PyErr_Clear();
    return -1;
  }
  if (PyObject_GetBuffer(indices, &indexView, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    PyBuffer_Release(&vertexView);
    return -1;
  }
  // The buffer has no stride of its own. Each vertex is taken as nine floats, 36 bytes: three for
  // position, four for colour and two for texture coordinates. A partial vertex at the end is
  // dropped, so 100 bytes give 2 vertices.
  const Py_ssize_t vertexCount = vertexView.len / 36;
  const Py_ssize_t indexCount = indexView.len / 4;
  int result = -1;
  // Checked before the counts are narrowed to int, where a very large buffer could come out as a
  // small or negative number.
  if (vertexCount <= std::numeric_limits<int>::max() && indexCount <= std::numeric_limits<int>::max()) {
    // The index bytes need not be aligned for int.
    std::vector<int> words(static_cast<size_t>(indexCount));
    if (indexCount > 0) std::memcpy(words.data(), indexView.buf, words.size() * sizeof(int));
    result = CreateFromBuffer(static_cast<const char*>(vertexView.buf), 36, static_cast<int>(vertexCount),
                              words.data(), static_cast<int>(indexCount));
    if (result == 1) {
      KAutoLock lock(m_csMesh);
      SelectColourFormat(format);
    }
  }
  // The views stay held until the data has been copied, since releasing them lets the exporters
  // change or free the memory.
  PyBuffer_Release(&indexView);
  PyBuffer_Release(&vertexView);
  return result;
}

_object* CBufferMesh::GetData() {
  KAutoLock lock(m_csMesh);
  const int vertexCount = m_nStride > 0 ? static_cast<int>(m_vVertices.size() / static_cast<size_t>(m_nStride)) : 0;
  // Empty copies still give bytes objects, never None.
  static const char kNone[1] = {0};
  const char* vertices = m_vVertices.empty() ? kNone : m_vVertices.data();
  const char* indices = m_vIndices.empty() ? kNone : reinterpret_cast<const char*>(m_vIndices.data());
  // The tuple holds vertex bytes, vertex count, index bytes and index count. The sizes are in
  // bytes and the counts in items, so 4 vertices of 36 bytes come as 144 bytes and a 4.
  return Py_BuildValue("(y#iy#i)", vertices, static_cast<Py_ssize_t>(m_vVertices.size()), vertexCount, indices,
                       static_cast<Py_ssize_t>(m_vIndices.size() * sizeof(int)), static_cast<int>(m_vIndices.size()));
}

bool CBufferMesh::SetRaw(std::vector<char>& vertices, std::vector<int>& indices, PRIMITIVEMODE mode,
                         VERTEXFORAMT format) {
  KAutoLock lock(m_csMesh);
  // Stored even if the upload below is not possible, so that a later restore uses the same mode
  // and format.
  m_ePrimitiveMode = mode;
  m_eVertexFormat = format;
  IRender* backend = GetRender();
  if (!backend || m_nStride <= 0) return false;
  // One buffer pair per mesh: earlier contents go first.
  if (m_pBackendData) backend->DestroyMesh(this);
  const unsigned int vertexCount = static_cast<unsigned int>(vertices.size() / static_cast<size_t>(m_nStride));
  return backend->CreateMesh(this, vertexCount, static_cast<unsigned int>(m_nStride), vertices.data(),
                             static_cast<unsigned int>(indices.size()), indices.data());
}

// Kept apart from the virtual FreeResource so that the destructor can call it directly.
void CBufferMesh::FreeBuffers() {
  KAutoLock lock(m_csMesh);
  if (m_pBackendData && GetRender()) GetRender()->DestroyMesh(this);
  m_pBackendData = nullptr;
  m_textures.clear();
  m_bRestorePending = true;
}

void CBufferMesh::FreeResource() { FreeBuffers(); }

void CBufferMesh::RestoreBuffers() {
  KAutoLock lock(m_csMesh);
  // Without vertices there is nothing to upload, but the flag is still cleared. A failed upload is
  // likewise not tried again until new geometry arrives or the buffers are freed.
  if (!m_vVertices.empty()) SetRaw(m_vVertices, m_vIndices, m_ePrimitiveMode, m_eVertexFormat);
  m_bRestorePending = false;
}

void CBufferMesh::RestoreResource() { RestoreBuffers(); }

bool CBufferMesh::Render(ARGB) {
  KAutoLock lock(m_csMesh);
  if (m_bRestorePending) RestoreResource();
  IRender* backend = GetRender();
  if (!m_pBackendData || !backend) return false;
  backend->DrawBufferMesh(this, static_cast<unsigned int>(m_vVertices.size() / static_cast<size_t>(m_nStride)),
                          static_cast<unsigned int>(m_nStride), static_cast<unsigned int>(m_vIndices.size()),
                          m_eVertexFormat, m_ePrimitiveMode);
  return true;
}

bool CBufferMesh::GeometryWithinLimit(size_t vertexCount, int stride, size_t indexCount) {
  // Both counts are bounded before they are multiplied, which keeps the byte sum from growing out
  // of range. For a quad of 36-byte vertices the sum is 4 * 36 + 4 * 4 = 160.
  if (stride <= 0 || vertexCount > kMaxGeometryBytes || indexCount > kMaxGeometryBytes) return false;
  return vertexCount * static_cast<size_t>(stride) + indexCount * sizeof(int) <= kMaxGeometryBytes;
}

bool CBufferMesh::GridFits(int rows, int columns, int extra, int stride) {
  // Takes the sides without the border. Capping them at 2^26 lets the border be added without int
  // overflow and keeps the product of the sides within 64 bits.
  if (rows < 2 || columns < 2 || rows > (1 << 26) || columns > (1 << 26)) return false;
  const int R = rows + extra, C = columns + extra;
  return GeometryWithinLimit(static_cast<size_t>(R) * static_cast<size_t>(C), stride, StripIndexCount(R, C));
}

int CBufferMesh::InstallGrid(std::vector<char>&& vertices, int stride, int rows, int columns) {
  // Expects the final sides, border included, and the vertices row by row; the strip indices are
  // computed from that layout.
  std::vector<int> indices(StripIndexCount(rows, columns));
  AppendStrip(rows, columns, 0, indices.data());
  return Install(std::move(vertices), stride, std::move(indices));
}

size_t CBufferMesh::StripIndexCount(int rows, int columns) {
  if (rows < 2 || columns < 2) return 0;
  // Must equal exactly what AppendStrip writes, because the caller sizes the array from it. For 3
  // rows and 4 columns it is 12 + 3 * 1 = 15: 8 for the first band, 6 for the second and 1 to
  // finish.
  return static_cast<size_t>(rows) * static_cast<size_t>(columns) +
         static_cast<size_t>(columns - 1) * static_cast<size_t>(rows - 2);
}

// Writes one continuous triangle strip that runs back and forth over the bands between rows. For a
// 3 by 3 grid with base 0 it is 0 3 1 4 2 5, then 8 4 7 3, then 6.
void CBufferMesh::AppendStrip(int rows, int columns, int base, int* out) {
  size_t k = 0;
  for (int b = 0; b + 1 < rows; ++b) {
    if (b % 2 == 0) {
      for (int c = 0; c < columns; ++c) {
        out[k++] = base + b * columns + c;
        out[k++] = base + (b + 1) * columns + c;
      }
    } else {
      // Odd bands run from right to left. The last vertex written is already the top right corner
      // of this band, so it is not repeated and the loop stops at column 1.
      for (int c = columns - 1; c >= 1; --c) {
        out[k++] = base + (b + 1) * columns + c;
        out[k++] = base + b * columns + c - 1;
      }
    }
  }
  // With an odd number of rows the last band ran leftwards and ended one row above the bottom left
  // corner; this index closes its last triangle.
  if (rows % 2 == 1 && rows > 2) out[k++] = base + (rows - 1) * columns;
}

// The output may be null when only the stride is wanted. Strides add up from 12 bytes of position,
// 12 of normal, 16 of float colour or 4 of packed colour, and 8 of texture coordinates: 32, 48, 36
// or 24.
MeshVertexWriter::MeshVertexWriter(char* out, VERTEXFORAMT format, bool colourWord)
    : m_pOut(out), m_eFormat(format), m_bColourWord(colourWord && format == POSITION_COLOR_UV) {
  switch (format) {
    case POSITION_NORMAL_UV:
      m_nStride = 32;
      break;
    case POSITION_NORMAL_COLOR_UV:
      m_nStride = 48;
      break;
    default:
      m_nStride = m_bColourWord ? 24 : 36;
      break;
  }
}

void MeshVertexWriter::Put(size_t index, const float position[3], const float normal[3], float alpha, float u,
                           float v) {
  // The position depends only on the index, so vertices may be written in any order. The buffer
  // must have room for (index + 1) * stride bytes.
  char* p = m_pOut + index * static_cast<size_t>(m_nStride);
  auto put = [&p](const float* values, size_t count) {
    // Copied bytewise because the output is a char buffer with no promised float alignment.
    std::memcpy(p, values, count * sizeof(float));
    p += count * sizeof(float);
  };
  put(position, 3);
  if (m_eFormat != POSITION_COLOR_UV) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    put(normal ? normal : zero, 3);
  }
  if (m_eFormat != POSITION_NORMAL_UV) {
    if (m_bColourWord) {
      // The packed form is white and either opaque or transparent: an alpha of 0.5 is written as
      // fully opaque, whereas the float form keeps it.
      const uint32_t word = alpha > 0.0f ? 0xFFFFFFFFu : 0x00FFFFFFu;
      std::memcpy(p, &word, sizeof(word));
      p += sizeof(word);
    } else {
      const float colour[4] = {1.0f, 1.0f, 1.0f, alpha};
      put(colour, 4);
    }
  }
  const float uv[2] = {u, v};
  put(uv, 2);
}

CQuadMesh::CQuadMesh(CRender* render) : CBufferMesh(render, 0) { PostInitial(); }

int CQuadMesh::Create(float width, float height, const char* format) {
  if (!HasRender()) return -1;
  {
    // Locked only while the fields change. The vertices are built without the lock, and Install
    // takes it again for the swap.
    KAutoLock lock(m_csMesh);
    m_fWidth = width;
    m_fHeight = height;
    SelectColourFormat(format);
  }
  // The stride depends on the backend, so a writer without a buffer is asked for it before the
  // real one can be given its memory.
  MeshVertexWriter probe(nullptr, POSITION_COLOR_UV, ColourWord());
  std::vector<char> vertices(4 * static_cast<size_t>(probe.Stride()));
  MeshVertexWriter writer(vertices.data(), POSITION_COLOR_UV, ColourWord());
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      // Corners are centred on the origin. For a 4 by 2 quad, vertices 0 to 3 are (-2, -1), (2,
      // -1), (-2, 1) and (2, 1), which as a strip make the triangles 0 1 2 and 1 2 3.
      const float position[3] = {i ? width / 2 : -width / 2, j ? height / 2 : -height / 2, 0.0f};
      writer.Put(static_cast<size_t>(i + 2 * j), position, nullptr, 1.0f, static_cast<float>(i),
                 static_cast<float>(j));
    }
  }
  return Install(std::move(vertices), writer.Stride(), std::vector<int>{0, 1, 2, 3});
}

CGridMesh::CGridMesh(CRender* render) : CBufferMesh(render, 0) { PostInitial(); }

// Gives the position of line i as a fraction from 0 to 1. A bordered grid has its second and
// second to last lines at the border's edge and spreads the rest evenly: five lines with an edge
// of 0.1 lie at 0, 0.1, 0.5, 0.9 and 1. The count must be at least 2, or 4 with a border, to avoid
// dividing by zero; Create ensures this.
float CGridMesh::GridParameter(int i, int count, bool bordered, float edge) {
  if (!bordered) return static_cast<float>(i) / static_cast<float>(count - 1);
  if (i == 0) return 0.0f;
  if (i == count - 1) return 1.0f;
  const float f = static_cast<float>(i - 1) / static_cast<float>(count - 3);
  return edge * (1.0f - f) + (1.0f - edge) * f;
}

int CGridMesh::Create(float width, float height, int rows, int columns, const char* format, float border) {
  const bool bordered = border != 0.0f;
  const int stride = ColourStride();
  // The size is checked before anything is stored or allocated, so a refused grid changes nothing.
  if (!HasRender() || !GridFits(rows, columns, bordered ? 2 : 0, stride)) return -1;
  // A border adds a row or column on each side. From here on, the stored sizes included, the
  // counts are those with the border.
  const int R = bordered ? rows + 2 : rows;
  const int C = bordered ? columns + 2 : columns;
  const size_t vertexCount = static_cast<size_t>(R) * static_cast<size_t>(C);
  {
    KAutoLock lock(m_csMesh);
    m_fWidth = width;
    m_fHeight = height;
    m_fBorder = border;
    m_nRows = R;
    m_nColumns = C;
    SelectColourFormat(format);
  }
  std::vector<char> vertices(vertexCount * static_cast<size_t>(stride));
  MeshVertexWriter writer(vertices.data(), POSITION_COLOR_UV, ColourWord());
  // The border is given in the same unit as the width and is turned into a fraction of each side:
  // 10 on a width of 200 is 0.05.
  const float bx = bordered ? border / width : 0.0f;
  const float by = bordered ? border / height : 0.0f;
  for (int r = 0; r < R; ++r) {
    const float t = GridParameter(r, R, bordered, by);
    for (int c = 0; c < C; ++c) {
      const float s = GridParameter(c, C, bordered, bx);
      const float position[3] = {-width / 2 + width * s, -height / 2 + height * t, 0.0f};
      // The outermost vertices get alpha 0 and those on the border's inner edge alpha 1, so a
      // border drawn with float colours and blending fades out across its width.
      const bool rim = bordered && (r == 0 || r == R - 1 || c == 0 || c == C - 1);
      writer.Put(static_cast<size_t>(r) * static_cast<size_t>(C) + static_cast<size_t>(c), position, nullptr,
                 rim ? 0.0f : 1.0f, s, t);
    }
  }
  return InstallGrid(std::move(vertices), stride, R, C);
}
