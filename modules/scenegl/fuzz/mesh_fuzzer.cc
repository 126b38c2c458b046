// Vertex and index bytes from outside into a buffer mesh: the native form
// with a chosen stride and counts, and the Python form with two bytes
// objects and a vertex format; the copy is read back and drawn on the
// counting backend.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/scenegl/fuzz/renderer_fixture.h"
#include "modules/scenegl/mesh.h"

namespace {

using scenegl_fuzz::Bytes;

scenegl_fuzz::RendererFixture& Shared() {
  static auto* fixture = new scenegl_fuzz::RendererFixture;
  return *fixture;
}

const char* const kFormats[] = {"POSITION_COLOR_UV", "POSITION_NORMAL_UV", "POSITION_NORMAL_COLOR_UV", "", "PNCU"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scenegl_fuzz::RendererFixture& f = Shared();
  Bytes in(data, size);
  const int stride = static_cast<int8_t>(in.Byte());
  const int vertexCount = static_cast<int16_t>((in.Byte() << 8) | in.Byte());
  const int indexCount = static_cast<int16_t>((in.Byte() << 8) | in.Byte());
  const uint8_t formatByte = in.Byte();
  const size_t head = 6;
  const size_t rest = size > head ? size - head : 0;
  const size_t split = rest / 2;
  // The counts may claim more than the bytes hold: the buffers are exactly
  // what the input gives, as from a caller that lies about them.
  std::vector<char> vertices(data + head, data + head + split);
  std::vector<int> indices((rest - split) / sizeof(int));
  if (!indices.empty()) std::memcpy(indices.data(), data + head + split, indices.size() * sizeof(int));
  const bool fits = vertexCount >= 0 && indexCount >= 0 && stride > 0 &&
                    static_cast<size_t>(vertexCount) * static_cast<size_t>(stride) <= vertices.size() &&
                    static_cast<size_t>(indexCount) <= indices.size();

  CBufferMesh* mesh = new CBufferMesh(f.render);
  if (fits) mesh->CreateFromBuffer(vertices.data(), stride, vertexCount, indices.data(), indexCount);
  mesh->Render(ARGB(255, 255, 255, 255));

  PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* v = PyBytes_FromStringAndSize(vertices.data(), static_cast<Py_ssize_t>(vertices.size()));
  PyObject* i = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data + head + split),
                                          static_cast<Py_ssize_t>(rest - split));
  mesh->CreateFromBuffer(v, i, kFormats[formatByte % 5]);
  PyObject* copy = mesh->GetData();
  Py_XDECREF(copy);
  Py_XDECREF(v);
  Py_XDECREF(i);
  PyErr_Clear();
  PyGILState_Release(gil);
  mesh->RestoreResource();
  mesh->Render(ARGB(255, 255, 255, 255));
  mesh->Release();
  // The counting backend's call log would grow with every input.
  if (TestBackend* backend = TestBackend::Last()) backend->ClearCalls();
  return 0;
}
