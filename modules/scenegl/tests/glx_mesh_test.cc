// Meshes on the OpenGL backend of a headless window: generated geometry,
// the buffers OpenGL holds for them through loss and restore, and what the
// root and lighting effects draw from them.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "modules/scenegl/effect.h"
#include "modules/scenegl/surface_meshes.h"
#include "modules/scenegl/tests/glx_draw_support.h"
#include "modules/scenegl/tests/glx_mesh_support.h"

namespace scenegl_testing {
namespace {

// The interpreter the renderer objects need, finalised after the last test.
class PythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureInterpreter(); }
  // Runs after the last fixture's TearDown has deleted its CRender, so no renderer object outlives
  // the interpreter it was built with.
  void TearDown() override { Py_FinalizeEx(); }
};
// The initialiser does the registration, before main starts the tests. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

// Reads vertex floats of a generated mesh.
struct VertexView {
  // A reference, not a copy: the vector must outlive the view, and a view shows whatever the
  // vector holds at the time of the read.
  const std::vector<char>& bytes;
  int stride;
  // The offset counts bytes within a vertex, not floats. With stride 36, At(3, 28) reads the four
  // bytes from 3 * 36 + 28 = 136. Copying them out avoids reading a float through a char pointer.
  // There is no bounds check, so callers check the vertex count first where it is in doubt.
  float At(int vertex, int offset) const {
    float value;
    std::memcpy(&value, bytes.data() + static_cast<size_t>(vertex) * stride + offset, sizeof(value));
    return value;
  }
};

// The CPU copies, read through the Python form.
struct MeshData {
  std::vector<char> vertices;
  // Stays -1 if GetData gives no tuple, which keeps a failed read apart from an empty mesh, whose
  // count is 0.
  int vertexCount = -1;
  std::vector<int> indices;
};

// Takes the tuple apart into vertex bytes, vertex count, index bytes and index count. A failure is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
MeshData DataOf(CBufferMesh& mesh) {
  MeshData data;
  PyObject* tuple = mesh.GetData();
  EXPECT_NE(nullptr, tuple);
  if (!tuple) return data;
  const char* vertices = nullptr;
  const char* indices = nullptr;
  Py_ssize_t vertexBytes = 0, indexBytes = 0;
  int indexCount = 0;
  EXPECT_TRUE(PyArg_ParseTuple(tuple, "y#iy#i", &vertices, &vertexBytes, &data.vertexCount, &indices, &indexBytes,
                               &indexCount));
  // Both pointers lead into bytes objects that the tuple keeps alive, so everything is copied
  // before the tuple's reference is dropped.
  data.vertices.assign(vertices, vertices + vertexBytes);
  data.indices.resize(static_cast<size_t>(indexCount));
  EXPECT_EQ(indexBytes, static_cast<Py_ssize_t>(indexCount * sizeof(int)));
  if (indexBytes > 0) std::memcpy(data.indices.data(), indices, static_cast<size_t>(indexBytes));
  Py_DECREF(tuple);
  return data;
}

// A buffer mesh whose vertex format the test chooses.
class FormatMesh : public CBufferMesh {
 public:
  // Exposes the protected format and mode, because the C form of CreateFromBuffer is given a
  // stride but no format.
  explicit FormatMesh(CRender* render) : CBufferMesh(render, 0) {}
  void SetFormat(VERTEXFORAMT format) { m_eVertexFormat = format; }
  void SetMode(PRIMITIVEMODE mode) { m_ePrimitiveMode = mode; }
};

class GlxMeshTest : public GlxDrawTest {
 protected:
  // The base goes first because the renderer object borrows the backend that it sets up. TearDown
  // runs in the opposite order, so the CRender is gone before the base fixture releases that
  // backend. Meshes are locals of the test bodies and are therefore destroyed before either.
  void SetUp() override {
    GlxDrawTest::SetUp();
    renderer.reset(new BorrowingRenderer(render.get()));
  }
  void TearDown() override {
    renderer.reset();
    GlxDrawTest::TearDown();
  }
  CRender* R() { return renderer->get(); }
  // Reads a whole buffer back from OpenGL, sized by what OpenGL itself reports. It leaves the
  // target bound to 0 rather than to what was bound before.
  std::vector<char> BufferBytes(GLenum target, GLuint buffer) {
    GLint size = 0;
    glBindBuffer(target, buffer);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<char> bytes(static_cast<size_t>(size));
    glGetBufferSubData(target, 0, size, bytes.data());
    glBindBuffer(target, 0);
    return bytes;
  }
  // A texture of one texel on unit 0, sampled nearest.
  void** OneTexel(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    void** native = nullptr;
    unsigned int w = 1, h = 1;
    EXPECT_EQ(1, render->CreateTexture(native, w, h, 0, TEX_FMT_ARGB));
    const unsigned char texel[4] = {r, g, b, a};
    EXPECT_TRUE(render->UpdateTexture(native, texel, 4, 1, 1, TEX_FMT_ARGB, 4, 0));
    render->SetTexture(0, native);
    render->SetTexturePointFilter(0);
    return native;
  }

  std::unique_ptr<BorrowingRenderer> renderer;
};

// Offsets used throughout for the 36-byte "PCU" vertex: position at 0, 4 and 8, alpha at 24,
// texture coordinates at 28 and 32. "PNU" takes 32 bytes with the normal at 12, and "PNCU" takes
// 48.
TEST_F(GlxMeshTest, GeneratedCounts) {
  CGridMesh grid(R(), 0);
  ASSERT_EQ(1, grid.Create(30, 20, 3, 4, "PCU", 0));
  EXPECT_EQ(12, grid.GetVertexCount());
  EXPECT_EQ(15, grid.GetIndexCount());
  EXPECT_EQ(36, grid.GetStride());
  EXPECT_EQ(PRIMITIVE_TRIANGLE_STRIP, grid.GetPrimitiveMode());
  // Odd row count: the strip snakes back and closes with the first vertex
  // of the last row.
  const std::vector<int> strip = DataOf(grid).indices;
  // The turn needs no repeated index: triangle 3, 7, 11 lies entirely in the last column and has
  // no area. An inner row has all but one of its vertices listed twice, so R x C vertices need R *
  // C + (R - 2) * (C - 1) indices, here 12 + 1 * 3 = 15.
  const std::vector<int> expected = {0, 4, 1, 5, 2, 6, 3, 7, 11, 6, 10, 5, 9, 4, 8};
  EXPECT_EQ(expected, strip);

  CQuadMesh quad(R(), 0);
  ASSERT_EQ(1, quad.Create(2, 4, "PCU"));
  MeshData q = DataOf(quad);
  EXPECT_EQ(4, q.vertexCount);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), q.indices);
  VertexView qv{q.vertices, 36};
  // The quad is centred on the origin: width 2 and height 4 put the last vertex at (1, 2), with
  // texture coordinates (1, 1).
  EXPECT_EQ(1.0f, qv.At(3, 0));
  EXPECT_EQ(2.0f, qv.At(3, 4));
  EXPECT_EQ(1.0f, qv.At(3, 28));
  EXPECT_EQ(1.0f, qv.At(3, 32));

  // A border adds a rim: 2 x 2 becomes 4 x 4, its outer vertices transparent.
  CGridMesh bordered(R(), 0);
  ASSERT_EQ(1, bordered.Create(100, 50, 2, 2, "PCU", 10));
  MeshData b = DataOf(bordered);
  ASSERT_EQ(16, b.vertexCount);
  EXPECT_EQ(16u + 3u * 2u, b.indices.size());
  VertexView bv{b.vertices, 36};
  // The border lies inside the given size, so 10 of 100 puts the inner columns at 0.1 and 0.9.
  // Vertices 4 to 7 are the second row, the first one inside the rim.
  const float sAt[4] = {0.0f, 0.1f, 0.9f, 1.0f};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(sAt[c], bv.At(4 + c, 28)) << "column " << c;
  EXPECT_FLOAT_EQ(0.2f, bv.At(4, 32)) << "by = 10 / 50";
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const bool rim = r == 0 || r == 3 || c == 0 || c == 3;
      EXPECT_EQ(rim ? 0.0f : 1.0f, bv.At(r * 4 + c, 24)) << r << "," << c;
    }
  }

  CSphereMesh sphere(R(), 0);
  ASSERT_EQ(1, sphere.Create(5, 3, 4, false, "PCU"));
  MeshData s = DataOf(sphere);
  EXPECT_EQ(12, s.vertexCount);
  EXPECT_EQ(15u, s.indices.size());
  VertexView sv{s.vertices, 36};
  // All four vertices of ring 0 meet at the pole (0, 5, 0). x and z are compared with a tolerance
  // because they come from rounded trigonometry.
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(0.0f, sv.At(j, 0), 1e-6f);
    EXPECT_FLOAT_EQ(5.0f, sv.At(j, 4));
    EXPECT_NEAR(0.0f, sv.At(j, 8), 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, sv.At(j, 32)) << "ring 0 at the top of the texture";
  }
  EXPECT_EQ(-1, sphere.Create(5, 3, 4, false, "XYZ"));
  EXPECT_EQ(12, sphere.GetVertexCount()) << "a refused format changes nothing";

  CSphereMesh normals(R(), 0);
  ASSERT_EQ(1, normals.Create(7, 9, 12, true, "PNU"));
  EXPECT_EQ(POSITION_NORMAL_UV, normals.GetVertexFormat());
  MeshData n = DataOf(normals);
  ASSERT_EQ(32, normals.GetStride());
  VertexView nv{n.vertices, 32};
  // On a sphere around the origin the outward unit normal is the position divided by the radius,
  // so 7 * x must give the position back; an inward normal would fail by its sign.
  for (int i = 0; i < n.vertexCount; ++i) {
    const float x = nv.At(i, 12), y = nv.At(i, 16), z = nv.At(i, 20);
    EXPECT_NEAR(1.0f, std::sqrt(x * x + y * y + z * z), 1e-5f) << i;
    EXPECT_NEAR(7.0f * x, nv.At(i, 0), 1e-4f);
  }

  CGridCubeMesh cube(R(), 0);
  ASSERT_EQ(1, cube.Create(10, 5, "PCU", 0));
  // 96 is 6 faces of 16 vertices, so a size of 5 still gives faces of 4 x 4.
  EXPECT_EQ(96, cube.GetVertexCount());
  EXPECT_EQ(152, cube.GetIndexCount());
  EXPECT_EQ(0, cube.GetLayout());
  ASSERT_EQ(1, cube.Create(10, 4, "PCU StereoEquiAngular", 0));
  EXPECT_EQ(1, cube.GetLayout());
  ASSERT_EQ(1, cube.Create(10, 4, "PCU", 0));
  EXPECT_EQ(1, cube.GetLayout()) << "kept without a layout name";
  // Margin 0: face 0's corners carry exactly its cell's corners.
  MeshData g = DataOf(cube);
  VertexView gv{g.vertices, 36};
  // Vertices 0 and 15 are opposite corners of the 4 x 4 face. Its cell spans half the texture's
  // width and a third of its height, with v falling from 2/3 to 1/3.
  EXPECT_FLOAT_EQ(0.0f, gv.At(0, 28));
  EXPECT_FLOAT_EQ(2.0f / 3.0f, gv.At(0, 32));
  EXPECT_FLOAT_EQ(0.5f, gv.At(15, 28));
  EXPECT_FLOAT_EQ(1.0f / 3.0f, gv.At(15, 32));

  CCubeMesh box(R(), 0);
  ASSERT_EQ(1, box.Create(2, 0.001f, 0.001f, "PCU"));
  // Four vertices for each of six faces, as corners are not shared between faces, and two
  // triangles of three indices for each face.
  EXPECT_EQ(24, box.GetVertexCount());
  EXPECT_EQ(36, box.GetIndexCount());
  EXPECT_EQ(PRIMITIVE_TRIANGLE_LIST, box.GetPrimitiveMode());

  CCurvedSurfaceMesh flat(R(), 0);
  ASSERT_EQ(1, flat.Create(40, 20, 3, 5, 0, 0, "PCU", 0));
  CGridMesh same(R(), 0);
  ASSERT_EQ(1, same.Create(40, 20, 3, 5, "PCU", 0));
  const MeshData flatData = DataOf(flat), gridData = DataOf(same);
  ASSERT_EQ(gridData.vertices.size(), flatData.vertices.size());
  VertexView fv{flatData.vertices, 36}, gv0{gridData.vertices, 36};
  // Exact comparison over 15 vertices of nine floats: with no curvature the surface must give the
  // very values of the plain grid, not merely close ones.
  for (int i = 0; i < 15; ++i) {
    for (int offset = 0; offset < 36; offset += 4) EXPECT_EQ(gv0.At(i, offset), fv.At(i, offset)) << i << "@" << offset;
  }
  CCurvedSurfaceMesh arc(R(), 0);
  ASSERT_EQ(1, arc.Create(40, 20, 3, 5, 1.0f, 0, "PNCU", 0));
  MeshData a = DataOf(arc);
  VertexView av{a.vertices, 48};
  // The width is the chord: the ends of the first row stay at x = -20 and 20 with z = 0 at the end
  // checked, while the middle column moves back along negative z.
  EXPECT_NEAR(-20.0f, av.At(0, 0), 1e-4f);
  EXPECT_NEAR(20.0f, av.At(4, 0), 1e-4f);
  EXPECT_NEAR(0.0f, av.At(4, 8), 1e-4f);
  EXPECT_LT(av.At(2, 8), -1.0f) << "the middle lies deepest";
  EXPECT_EQ(-1, arc.Create(40, 20, 3, 5, 1.0f, 0, "PNU", 0));

  CDistortionMesh lens(R(), 0);
  ASSERT_EQ(1, lens.Create(4, 2, 3, 3, "PCU", 1, 0, 0, 0));
  MeshData l = DataOf(lens);
  VertexView lv{l.vertices, 36};
  EXPECT_FLOAT_EQ(0.5f, lv.At(4, 28));
  EXPECT_FLOAT_EQ(1.0f, lv.At(8, 32));
  ASSERT_EQ(1, lens.Create(4, 2, 3, 3, "PCU", 1, 0.5f, 0, 0));
  l = DataOf(lens);
  // With coefficients 1, 0, 0, 0 the coordinates came out undistorted; 0.5 as the second pushes
  // the corners beyond the texture, so they stop at 0 and 1. The older view refers to the same
  // vector and would now read these bytes too.
  VertexView warped{l.vertices, 36};
  EXPECT_EQ(0.0f, warped.At(0, 28)) << "clamped";
  EXPECT_EQ(1.0f, warped.At(8, 32)) << "clamped";
}

// The valid 2 x 2 grid made first is the reference: after all refusals it must still report its
// four vertices and four indices.
TEST_F(GlxMeshTest, RefusedInputsChangeNothing) {
  CGridMesh grid(R(), 0);
  ASSERT_EQ(1, grid.Create(4, 4, 2, 2, "PCU", 0));
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"grid rows 1", grid.Create(4, 4, 1, 3, "PCU", 0)},
      {"grid columns 0 with border", grid.Create(4, 4, 3, 0, "PCU", 1)},
      {"grid rows huge", grid.Create(4, 4, 1 << 30, 2, "PCU", 0)},
      {"grid cube 1", CGridCubeMesh(R(), 0).Create(10, 1, "PCU", 0)},
      {"sphere rings 1", CSphereMesh(R(), 0).Create(1, 1, 8, true, "PNU")},
      {"sphere segments 0", CSphereMesh(R(), 0).Create(1, 8, 0, true, "PNU")},
      {"curved format", CCurvedSurfaceMesh(R(), 0).Create(1, 1, 2, 2, 0, 0, "XYZ", 0)},
      {"no renderer", CQuadMesh(nullptr, 0).Create(1, 1, "PCU")},
  };
  // The calls already ran, in order, while the array was initialised; this loop only compares
  // their results. Zero columns with a border matters because the rim adds two columns, so a check
  // made after adding them would see a valid 2.
  for (const Case& c : cases) EXPECT_EQ(-1, c.result) << c.what;
  // Room for exactly two vertices of 36 bytes, so 0 and 1 are the only valid indices.
  const char vertex[72] = {0};
  const int fine[3] = {0, 1, 1};
  const int outside[3] = {0, 1, 2};
  const int negative[1] = {-1};
  EXPECT_EQ(-1, grid.CreateFromBuffer(vertex, 36, 2, outside, 3)) << "index at the vertex count";
  EXPECT_EQ(-1, grid.CreateFromBuffer(vertex, 36, 2, negative, 1));
  EXPECT_EQ(-1, grid.CreateFromBuffer(vertex, 36, -1, fine, 3));
  EXPECT_EQ(-1, grid.CreateFromBuffer(vertex, 0, 2, fine, 3)) << "stride 0";
  // The array holds 72 bytes, so the size has to be refused before any vertex is copied: 8 Mi
  // vertices * 36 bytes = 288 MiB.
  EXPECT_EQ(-1, grid.CreateFromBuffer(vertex, 36, 8 << 20, fine, 3)) << "288 MiB is never read";
  // 2^30 indices of four bytes make 2^32 bytes, which would wrap to 0 in a 32-bit size.
  EXPECT_EQ(-1, grid.CreateFromBuffer(vertex, 36, 2, fine, 1 << 30));
  EXPECT_EQ(4, grid.GetVertexCount());
  EXPECT_EQ(4, grid.GetIndexCount());
  // The same arguments with nothing out of range are accepted, so each refusal above was due to
  // the one value changed.
  EXPECT_EQ(1, grid.CreateFromBuffer(vertex, 36, 2, fine, 3));
}

// Covers the Python and the C form of CreateFromBuffer, each read back through GetData, which also
// has to return a tuple for a mesh that was never filled.
TEST_F(GlxMeshTest, PythonFormsRoundTrip) {
  CBufferMesh mesh(R(), 0);
  const MeshData none = DataOf(mesh);
  EXPECT_EQ(0, none.vertexCount);
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_TRUE(none.indices.empty());
  // One whole 36-byte vertex and four bytes over; the incomplete rest is dropped rather than
  // refused.
  std::vector<char> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  const int indices[3] = {0, 0, 0};
  PyObject* vertexObject = PyBytes_FromStringAndSize(bytes.data(), 40);
  PyObject* indexObject = PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(indices), 12);
  ASSERT_EQ(1, mesh.CreateFromBuffer(vertexObject, indexObject, "PCU"));
  MeshData data = DataOf(mesh);
  EXPECT_EQ(1, data.vertexCount) << "40 / 36";
  EXPECT_EQ(std::vector<char>(bytes.begin(), bytes.begin() + 36), data.vertices);
  EXPECT_EQ((std::vector<int>{0, 0, 0}), data.indices);

  PyObject* number = PyLong_FromLong(5);
  EXPECT_EQ(-1, mesh.CreateFromBuffer(number, indexObject, "PCU"));
  EXPECT_EQ(-1, mesh.CreateFromBuffer(vertexObject, number, "PCU"));
  // A refusal is reported by the -1 alone. A Python exception left pending would surface later in
  // some unrelated call.
  EXPECT_FALSE(PyErr_Occurred());
  Py_DECREF(number);
  Py_DECREF(vertexObject);
  Py_DECREF(indexObject);

  // GetData after the C form gives back what was given.
  const int strip[4] = {0, 1, 2, 1};
  // Stride 48 replaces the 36 of the earlier "PCU" contents, so the stride must follow each new
  // set of data.
  std::vector<char> three(3 * 48, 7);
  ASSERT_EQ(1, mesh.CreateFromBuffer(three.data(), 48, 3, strip, 4));
  data = DataOf(mesh);
  EXPECT_EQ(3, data.vertexCount);
  EXPECT_EQ(three, data.vertices);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 1}), data.indices);
}

TEST_F(GlxMeshTest, BuffersFollowTheCpuCopyThroughLossAndRestore) {
  CBufferMesh empty(R(), 0);
  EXPECT_FALSE(empty.Render(ARGB()));
  EXPECT_FALSE(empty.HasResource());

  CGridMesh grid(R(), 0);
  ASSERT_EQ(1, grid.Create(30, 20, 3, 4, "PCU", 0));
  // Create fills only the CPU copy; the OpenGL buffers are made at the first use, here by Render.
  EXPECT_FALSE(grid.HasResource()) << "never drawn";
  EXPECT_EQ(nullptr, grid.GetBackendData());
  const MeshData cpu = DataOf(grid);

  BeginFrame();
  ASSERT_TRUE(grid.Render(ARGB()));
  EXPECT_TRUE(grid.HasResource());
  EXPECT_EQ(nullptr, render->GetTopEffect()) << "the root effect was popped";
  unsigned int vb = 0, ib = 0;
  ASSERT_TRUE(CGlxRender::MeshBuffers(&grid, &vb, &ib));
  const std::vector<char> vertices = BufferBytes(GL_ARRAY_BUFFER, vb);
  const std::vector<char> indices = BufferBytes(GL_ELEMENT_ARRAY_BUFFER, ib);
  EXPECT_EQ(cpu.vertices, vertices);
  // The index copy is turned into raw bytes so that it can be compared with what OpenGL returns.
  std::vector<char> cpuIndices(cpu.indices.size() * 4);
  std::memcpy(cpuIndices.data(), cpu.indices.data(), cpuIndices.size());
  EXPECT_EQ(cpuIndices, indices);

  grid.ApplyTexture("g_Tex0", 0, nullptr);
  ASSERT_EQ(1u, grid.GetTextureMap()->size());
  // An entry is keyed by parameter name and number together, and is recorded even for a null
  // texture.
  EXPECT_EQ(1u, grid.GetTextureMap()->count(std::make_pair(std::string("g_Tex0"), 0)));

  // Stands for a device loss: both the buffers and the applied textures go, while the CPU copy
  // stays and is what the next Render uploads again.
  grid.FreeResource();
  EXPECT_TRUE(grid.GetTextureMap()->empty());
  EXPECT_FALSE(grid.HasResource());
  EXPECT_FALSE(glIsBuffer(vb));
  ASSERT_TRUE(grid.Render(ARGB()));
  EXPECT_TRUE(grid.GetTextureMap()->empty()) << "textures are applied again after a loss";
  // Asked for again because the restored pair may have other names than the deleted one.
  ASSERT_TRUE(CGlxRender::MeshBuffers(&grid, &vb, &ib));
  EXPECT_EQ(vertices, BufferBytes(GL_ARRAY_BUFFER, vb));
  EXPECT_EQ(indices, BufferBytes(GL_ELEMENT_ARRAY_BUFFER, ib));

  // New contents replace the pair at the next use: one pair per mesh.
  ASSERT_EQ(1, grid.Create(30, 20, 2, 2, "PCU", 0));
  // Create may run on a thread other than the drawing one, as the concurrency test does, so the
  // old buffers are left for the next use on the drawing thread to replace.
  EXPECT_TRUE(glIsBuffer(vb)) << "kept until the restore";
  grid.ApplyTexture("g_Tex0", 0, nullptr);  // restores first
  EXPECT_FALSE(glIsBuffer(vb));
  EXPECT_EQ(1u, grid.GetTextureMap()->size());
  grid.FreeResource();
  render->DxEndRender();

  // A file mesh never loads on this backend.
  CFileMesh file(R(), 0);
  // Load reports success although nothing can be drawn afterwards; the refusal shows only in
  // Render, and ApplyTexture then records nothing.
  EXPECT_EQ(1, file.Load(L"mesh", L"mesh.x"));
  EXPECT_FALSE(file.Render(ARGB()));
  file.ApplyTexture("g_Tex0", 0, nullptr);
  EXPECT_TRUE(file.GetTextureMap()->empty());
}

TEST_F(GlxMeshTest, StripCoversEveryPixelOnce) {
  BeginFrame(ARGB(255, 10, 10, 10));
  void** texel = OneTexel(1, 1, 1, 255);  // one step per channel
  // Additive blending turns colour into a counter: over a background of 10, a pixel covered once
  // reads 11, a hole 10 and a double cover 12.
  glBlendFunc(GL_ONE, GL_ONE);
  CGridMesh grid(R(), 0);
  ASSERT_EQ(1, grid.Create(40, 30, 5, 4, "PCU", 0));
  Matrix44f world;
  world.translate(32, 24, 0);
  render->SetWorldTransform(&world);
  ASSERT_TRUE(grid.Render(ARGB()));
  const std::vector<Rgba> pixels = ReadPixels(0, 0, kWidth, kHeight);
  int inside = 0, wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // ReadPixels starts with the bottom row, so y is flipped. The 40 x 30 grid centred at (32,
      // 24) spans x 12 to 52 and y 9 to 39. Pixels next to that outline belong to neither group,
      // since rasterisation may fall either way there, which leaves 38 * 28 pixels inside.
      const int top = kHeight - 1 - y;
      const bool in = x >= 13 && x < 51 && top >= 10 && top < 38;
      const bool out = x < 11 || x >= 53 || top < 8 || top >= 40;
      const int value = pixels[static_cast<size_t>(y) * kWidth + x][1];
      if (in) {
        ++inside;
        wrong += value != 11;
      } else if (out) {
        wrong += value != 10;
      }
    }
  }
  EXPECT_EQ(38 * 28, inside);
  EXPECT_EQ(0, wrong) << "holes or double cover";
  grid.FreeResource();
  // Unbound before it is deleted, so that unit 0 does not keep a deleted texture.
  render->SetTexture(0, nullptr);
  render->DeleteTexture(texel);
  render->DxEndRender();
}

// The quad's normal is deliberately not of unit length. Normalised, the term is 2.8 / sqrt(6 *
// 1.34) = 0.987 and the texel (200, 100, 50) becomes about (197, 99, 49). Without normalising it
// would be 1.14, clipped to 1, and red would stay 200, outside the tolerance of 2.
TEST_F(GlxMeshTest, LightingEffectShadesByTheLambertTerm) {
  // The oracle: numpy's Lambert term for the normal the quad carries.
  const float normal[3] = {0.3f, -0.5f, 1.0f};
  int status = 0;
  const std::string out = RunCommand(
      "/usr/bin/python3 -c 'import numpy as np; l = np.array([1.0, -1.0, 2.0]); l /= np.linalg.norm(l); "
      "n = np.array([0.3, -0.5, 1.0]); n /= np.linalg.norm(n); d = np.clip(l @ n, 0, 1); "
      "print(\" \".join(str(int(round(c * d))) for c in (200, 100, 50)))' 2>&1",
      &status);
  ASSERT_EQ(0, status) << out;
  std::istringstream parse(out);
  int expected[3] = {-1, -1, -1};
  parse >> expected[0] >> expected[1] >> expected[2];
  // Checking the last value is enough: once the stream runs out, later extractions leave their
  // targets alone, so output with only one or two numbers keeps the -1.
  ASSERT_GE(expected[2], 0) << out;

  std::vector<float> vertices;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const float v[8] = {i ? 64.0f : 0.0f, j ? 48.0f : 0.0f, 0, normal[0], normal[1], normal[2],
                          static_cast<float>(i), static_cast<float>(j)};
      vertices.insert(vertices.end(), v, v + 8);
    }
  }
  const int indices[4] = {0, 1, 2, 3};
  FormatMesh quad(R());
  ASSERT_EQ(1, quad.CreateFromBuffer(reinterpret_cast<const char*>(vertices.data()), 32, 4, indices, 4));
  quad.SetFormat(POSITION_NORMAL_UV);

  CLightEffect light(static_cast<IRender*>(render.get()), 0);
  light.SetVertexFormat("PNU");
  ASSERT_TRUE(light.Create());
  ASSERT_TRUE(light.Prepare());
  BeginFrame();
  void** texel = OneTexel(200, 100, 50, 255);
  // The stack holds the address of a local effect, so it has to be popped before the test returns.
  // While it is on top, the mesh is drawn with it inside the open pass.
  render->PushEffect(&light);
  render->BeginEffectPass(0);
  ASSERT_TRUE(quad.Render(ARGB()));
  render->EndEffectPass(0);
  render->PopEffect(false);
  const Rgba p = At(32, 24);
  EXPECT_NEAR(expected[0], p[0], 2);
  EXPECT_NEAR(expected[1], p[1], 2);
  EXPECT_NEAR(expected[2], p[2], 2);
  quad.FreeResource();
  render->SetTexture(0, nullptr);
  render->DeleteTexture(texel);
  render->DxEndRender();
}

TEST_F(GlxMeshTest, EquirectangularTextureFacesTheExpectedWay) {
  // Longitude stripes, nearest sampling: u 0 red (+z), 1/4 green (-x),
  // 1/2 blue (-z), 3/4 yellow (+x).
  const unsigned char stripes[8][4] = {{255, 0, 0, 255}, {0, 255, 0, 255},   {0, 255, 0, 255},
                                       {0, 0, 255, 255}, {0, 0, 255, 255},   {255, 255, 0, 255},
                                       {255, 255, 0, 255}, {255, 0, 0, 255}};
  // Each colour fills two of the eight texels, centred on its quarter of u; red takes the first
  // and the last because it straddles the seam. Every sample thus falls mid-stripe, an eighth of
  // the texture away from the next colour.
  void** native = nullptr;
  unsigned int w = 8, h = 1;
  ASSERT_EQ(1, render->CreateTexture(native, w, h, 0, TEX_FMT_ARGB));
  ASSERT_TRUE(render->UpdateTexture(native, &stripes[0][0], 32, 8, 1, TEX_FMT_ARGB, 32, 0));

  CSphereMesh sphere(R(), 0);
  ASSERT_EQ(1, sphere.Create(20, 33, 65, false, "PCU"));
  // The two rows complete a rotation about y under the row-vector convention: for "-x", (-1, 0, 0)
  // becomes minus row 0, which is (0, 0, 1). All four are proper rotations, so a mirrored texture
  // would show green and yellow exchanged.
  struct Case {
    const char* toward;
    float row0[3];
    float row2[3];
    Rgba colour;
  } cases[] = {
      {"+z", {1, 0, 0}, {0, 0, 1}, {255, 0, 0, 255}},
      {"-x", {0, 0, -1}, {1, 0, 0}, {0, 255, 0, 255}},
      {"-z", {-1, 0, 0}, {0, 0, -1}, {0, 0, 255, 255}},
      {"+x", {0, 0, 1}, {-1, 0, 0}, {255, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    BeginFrame();
    render->SetTexture(0, native);
    render->SetTexturePointFilter(0);
    // Keeps only the hemisphere facing the viewer: clip z = 2 z / 20 - 1.
    Matrix44f projection = PixelProjection(kWidth, kHeight);
    projection.m[10] = 0.1f;
    projection.m[14] = -1.0f;
    render->SetProjTransform(&projection);
    Matrix44f view;
    view.translate(32, 24, 0);
    render->SetViewTransform(&view);
    // Turns the direction looked at toward the viewer (+z).
    Matrix44f world;
    // Only three floats of rows 0 and 2 are written. Row 1 and the fourth elements keep the values
    // of a default-built matrix, which must be the identity for this to be a pure rotation.
    std::memcpy(&world.m[0], c.row0, sizeof(c.row0));
    std::memcpy(&world.m[8], c.row2, sizeof(c.row2));
    render->SetWorldTransform(&world);
    ASSERT_TRUE(sphere.Render(ARGB()));
    // Compared as text so that a failure prints both colours.
    EXPECT_EQ(Show(c.colour), Show(At(32, 24))) << "toward " << c.toward;
    render->DxEndRender();
  }
  sphere.FreeResource();
  render->SetTexture(0, nullptr);
  render->DeleteTexture(native);
}

}  // namespace
}  // namespace scenegl_testing
