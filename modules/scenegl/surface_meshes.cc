/*
 * Turns a few shape parameters into vertex and index buffers for curved, distorted, spherical and
 * boxed video surfaces. A Create call stores its parameters under m_csMesh, fills a local byte
 * buffer through a MeshVertexWriter with the lock released, and hands that buffer over as its last
 * step. The grid shapes give InstallGrid their row and column counts, while the two cubes build
 * their own indices and call Install. Both cubes take corners from BoxCorners and texture
 * coordinates from a cell table indexed by the same face and corner. A -1 returned before the
 * hand-over means that no buffer was passed on.
 */
#include "modules/scenegl/surface_meshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

float Mix(float p, float q, float f) { return p * (1.0f - f) + q * f; }

// A null format matches nothing, so a Create that needs a layout from it returns -1. The name may
// sit anywhere in the string, so the order of tests matters when one name contains another; "PNCU"
// does not contain "PCU".
bool Has(const char* format, const char* name) { return format && std::strstr(format, name); }

// The six faces of the box, corners in the order the texture cells use.
void BoxCorners(float h, CubeCorner faces[6][4]) {
  // Going from corner 0 to corner 1 is the direction of t, and from corner 0 to corner 2 the
  // direction of s. CGridCubeMesh::CreateSurface relies on that, and on one coordinate being equal
  // in all four corners of a face. With h = 5, face 1 lies at x = 5, y rises from corner 0 to 1
  // and z from corner 0 to 2.
  const CubeCorner table[6][4] = {
      {{-h, -h, -h}, {-h, h, -h}, {h, -h, -h}, {h, h, -h}},
      {{h, -h, -h}, {h, h, -h}, {h, -h, h}, {h, h, h}},
      {{h, -h, h}, {h, h, h}, {-h, -h, h}, {-h, h, h}},
      {{-h, -h, h}, {-h, h, h}, {-h, -h, -h}, {-h, h, -h}},
      {{-h, -h, h}, {-h, -h, -h}, {h, -h, h}, {h, -h, -h}},
      {{-h, h, -h}, {-h, h, h}, {h, h, -h}, {h, h, h}},
  };
  // The size comes from the table, because the parameter faces is only a pointer to the first
  // face.
  std::memcpy(faces, table, sizeof(table));
}

const CubeUV kBoxCells[6][4] = {
    {{kThird, 0.5f}, {kThird, 1.0f}, {kTwoThirds, 0.5f}, {kTwoThirds, 1.0f}},
    {{0.0f, 0.0f}, {0.0f, 0.5f}, {kThird, 0.0f}, {kThird, 0.5f}},
    {{kTwoThirds, 0.5f}, {kTwoThirds, 1.0f}, {1.0f, 0.5f}, {1.0f, 1.0f}},
    {{0.0f, 0.0f}, {0.0f, 0.5f}, {kThird, 0.0f}, {kThird, 0.5f}},
    {{kTwoThirds, 1.0f}, {1.0f, 1.0f}, {kTwoThirds, 0.5f}, {1.0f, 0.5f}},
    {{0.0f, 1.0f}, {kThird, 1.0f}, {0.0f, 0.5f}, {kThird, 0.5f}},
};

// A 3 x 2 atlas in which each face has a cell of its own. Some faces are stored turned: on face 2,
// going from corner 0 to corner 1 changes u from 2/3 to 1/3 while v stays at 0.5. The corner order
// alone carries the turn, so reordering a row rotates or mirrors the picture on that face.
const CubeUV kEquiAngularCells[6][4] = {
    {{kThird, 0.0f}, {kThird, 0.5f}, {kTwoThirds, 0.0f}, {kTwoThirds, 0.5f}},
    {{kTwoThirds, 0.0f}, {kTwoThirds, 0.5f}, {1.0f, 0.0f}, {1.0f, 0.5f}},
    {{kTwoThirds, 0.5f}, {kThird, 0.5f}, {kTwoThirds, 1.0f}, {kThird, 1.0f}},
    {{0.0f, 0.0f}, {0.0f, 0.5f}, {kThird, 0.0f}, {kThird, 0.5f}},
    {{kTwoThirds, 1.0f}, {1.0f, 1.0f}, {kTwoThirds, 0.5f}, {1.0f, 0.5f}},
    {{0.0f, 1.0f}, {kThird, 1.0f}, {0.0f, 0.5f}, {kThird, 0.5f}},
};

// A 2 x 3 atlas, again with one cell for each face: u splits at 0.5, v at 1/3 and 2/3. Face 0
// takes the left middle cell and is turned, since corner 0 to corner 1 moves u from 0 to 0.5 at v
// = 2/3.
const CubeUV kStereoEquiAngularCells[6][4] = {
    {{0.0f, kTwoThirds}, {0.5f, kTwoThirds}, {0.0f, kThird}, {0.5f, kThird}},
    {{0.0f, kThird}, {0.5f, kThird}, {0.0f, 0.0f}, {0.5f, 0.0f}},
    {{0.5f, kThird}, {0.5f, kTwoThirds}, {1.0f, kThird}, {1.0f, kTwoThirds}},
    {{0.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, kTwoThirds}, {0.5f, kTwoThirds}},
    {{1.0f, kThird}, {1.0f, 0.0f}, {0.5f, kThird}, {0.5f, 0.0f}},
    {{1.0f, 1.0f}, {1.0f, kTwoThirds}, {0.5f, 1.0f}, {0.5f, kTwoThirds}},
};

}  // namespace

// Calls PostInitial once the base is built; the two-argument constructor in the header does not.
CCurvedSurfaceMesh::CCurvedSurfaceMesh(CRender* render) : CBufferMesh(render, 0) { PostInitial(); }

// Bends a flat grid around one or both axes. Each angle is the full arc, so a vertex inside the
// screen lies between -angle/2 and +angle/2, and an angle of 0 leaves that axis flat. A border
// adds a row or column on each side, so 4 x 4 becomes 6 x 6.
int CCurvedSurfaceMesh::Create(float width, float height, int rows, int columns, float angleX, float angleY,
                               const char* format, float border) {
  VERTEXFORAMT layout;
  if (Has(format, "PCU")) {
    layout = POSITION_COLOR_UV;
  } else if (Has(format, "PNCU")) {
    layout = POSITION_NORMAL_COLOR_UV;
  } else {
    return -1;
  }
  const bool bordered = border != 0.0f;
  // The probe has no buffer and is only asked for the stride, which the size check needs before
  // anything is allocated.
  MeshVertexWriter probe(nullptr, layout, ColourWord());
  if (!HasRender() || !GridFits(rows, columns, bordered ? 2 : 0, probe.Stride())) return -1;
  const int R = bordered ? rows + 2 : rows;
  const int C = bordered ? columns + 2 : columns;
  const size_t vertexCount = static_cast<size_t>(R) * static_cast<size_t>(C);
  {
    // Only the fields are written under the lock. The loops below work on arguments and locals, so
    // the lock is not held during the slow part.
    KAutoLock lock(m_csMesh);
    m_fWidth = width;
    m_fHeight = height;
    m_fBorder = border;
    m_nRows = R;
    m_nColumns = C;
    m_fAngleX = angleX;
    m_fAngleY = angleY;
    m_eVertexFormat = layout;
  }
  const float sinX = std::sin(angleX / 2), sinY = std::sin(angleY / 2);
  // Half the chord divided by the sine of half the angle gives the radius. Width 2 and an angle of
  // pi give 1 / sin(pi/2) = 1, a half circle. A zero angle has no radius, hence the test before
  // the division.
  const float radiusX = sinX != 0.0f ? (width / 2) / sinX : 0.0f;
  const float radiusY = sinY != 0.0f ? (height / 2) / sinY : 0.0f;
  const float bx = bordered ? border / width : 0.0f;
  const float by = bordered ? border / height : 0.0f;
  std::vector<char> vertices(vertexCount * static_cast<size_t>(probe.Stride()));
  MeshVertexWriter writer(vertices.data(), layout, ColourWord());
  for (int r = 0; r < R; ++r) {
    const float t = CGridMesh::GridParameter(r, R, bordered, by);
    const float thetaY = -angleY / 2 + angleY * t;
    for (int c = 0; c < C; ++c) {
      const float s = CGridMesh::GridParameter(c, C, bordered, bx);
      const float thetaX = -angleX / 2 + angleX * s;
      const float x = angleX > 0 ? radiusX * std::sin(thetaX) : -width / 2 + width * s;
      const float y = angleY > 0 ? radiusY * std::cos(thetaX) * std::sin(thetaY) : -height / 2 + height * t;
      // Measured from the plane of the chord, so the edges stay at z = 0 and the middle moves
      // back. With only X curved, radius 1 and an angle of pi, the centre has dx = 1 - 0 = 1 and
      // so z = -1, while at the edge dx = 0.
      const float dx = angleX > 0 ? radiusX * std::cos(thetaX) - radiusX * std::cos(angleX / 2) : 0.0f;
      const float dy =
          angleY > 0 ? radiusY * std::cos(thetaX) * std::cos(thetaY) - radiusY * std::cos(thetaX) * std::cos(angleY / 2)
                     : 0.0f;
      const float depth = std::sqrt(dx * dx + dy * dy);
      const float position[3] = {x, y, -depth};
      float normal[3] = {angleX != 0.0f ? x : 0.0f, angleY != 0.0f ? y : 0.0f, depth};
      const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      if (length > 0.0f) {
        for (float& n : normal) n /= length;
      } else {
        // A flat point faces the viewer; normalising zero would give NaN.
        normal[2] = 1.0f;
      }
      // The outermost ring gets 0 where the other vertices get 1, so the value ramps down across
      // the border cells instead of ending abruptly.
      const bool rim = bordered && (r == 0 || r == R - 1 || c == 0 || c == C - 1);
      writer.Put(static_cast<size_t>(r) * static_cast<size_t>(C) + static_cast<size_t>(c), position, normal,
                 rim ? 0.0f : 1.0f, s, t);
    }
  }
  return InstallGrid(std::move(vertices), writer.Stride(), R, C);
}

CDistortionMesh::CDistortionMesh(CRender* render) : CGridMesh(render, 0) { PostInitial(); }

// Keeps the positions on a regular flat grid and bends only the texture coordinates, so a finer
// grid follows the distortion curve more closely. With k0 = 1 and the other coefficients 0 the
// picture is unchanged.
int CDistortionMesh::Create(float width, float height, int rows, int columns, const char* format, float k0, float k1,
                            float k2, float k3) {
  const int stride = ColourStride();
  if (!HasRender() || !GridFits(rows, columns, 0, stride)) return -1;
  const size_t vertexCount = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  {
    KAutoLock lock(m_csMesh);
    m_fWidth = width;
    m_fHeight = height;
    m_nRows = rows;
    m_nColumns = columns;
    SelectColourFormat(format);
  }
  const float aspect = height / width;
  std::vector<char> vertices(vertexCount * static_cast<size_t>(stride));
  MeshVertexWriter writer(vertices.data(), POSITION_COLOR_UV, ColourWord());
  for (int r = 0; r < rows; ++r) {
    const float t = static_cast<float>(r) / static_cast<float>(rows - 1);
    for (int c = 0; c < columns; ++c) {
      const float s = static_cast<float>(c) / static_cast<float>(columns - 1);
      const float position[3] = {-width / 2 + width * s, -height / 2 + height * t, 0.0f};
      // Coordinates are centred on 0, and y is scaled by the aspect ratio so that r2 measures a
      // true circle on a screen that is not square; py is divided by it again below. On a square
      // grid with k0 = 1, k1 = 0.1 and k2 = k3 = 0, the point s = 0.75, t = 0.5 has px = 0.5, r2 =
      // 0.25 and f = 1.025, so u = 1.5125 / 2 = 0.75625.
      float px = 2 * s - 1, py = (2 * t - 1) * aspect;
      const float r2 = px * px + py * py;
      const float f = k0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2 * r2;
      px *= f;
      py = py * f / aspect;
      // The polynomial can push a sample outside the picture. At the far corner of that square
      // example r2 = 2 and f = 1.2 give 1.1, which is held at 1.
      const float u = std::min(std::max((px + 1) / 2, 0.0f), 1.0f);
      const float v = std::min(std::max((py + 1) / 2, 0.0f), 1.0f);
      writer.Put(static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c), position, nullptr,
                 1.0f, u, v);
    }
  }
  return InstallGrid(std::move(vertices), stride, rows, columns);
}

CSphereMesh::CSphereMesh(CRender* render) : CBufferMesh(render, 0) { PostInitial(); }

// Walks the rings from the +y pole to the -y pole and the segments once around y. The first and
// last segment fall on the same points but have u values of 0 and 1, so no triangle runs backwards
// across the whole picture at the seam. Each pole is a full ring of vertices at one point,
// differing only in u.
int CSphereMesh::Create(float radius, int rings, int segments, bool mirror, const char* format) {
  VERTEXFORAMT layout;
  if (Has(format, "PCU")) {
    layout = POSITION_COLOR_UV;
  } else if (Has(format, "PNU")) {
    layout = POSITION_NORMAL_UV;
  } else {
    return -1;
  }
  MeshVertexWriter probe(nullptr, layout, ColourWord());
  if (!HasRender() || !GridFits(rings, segments, 0, probe.Stride())) return -1;
  const size_t vertexCount = static_cast<size_t>(rings) * static_cast<size_t>(segments);
  {
    KAutoLock lock(m_csMesh);
    m_fRadius = radius;
    m_nRings = rings;
    m_nSegments = segments;
    m_bMirror = mirror;
    m_eVertexFormat = layout;
  }
  const float dv = 1.0f / static_cast<float>(rings - 1);
  const float du = 1.0f / static_cast<float>(segments - 1);
  // The phase puts the middle of the picture, u = 0.5, at +z when mirrored and at -z otherwise.
  const double phase = mirror ? -kPi / 2 : kPi / 2;
  std::vector<char> vertices(vertexCount * static_cast<size_t>(probe.Stride()));
  MeshVertexWriter writer(vertices.data(), layout, ColourWord());
  for (int i = 0; i < rings; ++i) {
    const double theta = kPi * i * dv;
    for (int j = 0; j < segments; ++j) {
      const double phi = phase + 2 * kPi * j * du;
      const float normal[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                               static_cast<float>(std::sin(theta) * std::sin(phi))};
      const float position[3] = {radius * normal[0], radius * normal[1], radius * normal[2]};
      // With 3 rings and 5 segments, i = 1 and j = 1 give theta = pi/2. Mirrored, phi is 0, so the
      // point is (radius, 0, 0) with u = 0.75; unmirrored, phi is pi, so it is (-radius, 0, 0)
      // with u = 0.25.
      const float u = mirror ? 1.0f - j * du : j * du;
      writer.Put(static_cast<size_t>(i) * static_cast<size_t>(segments) + static_cast<size_t>(j), position, normal,
                 1.0f, u, 1.0f - i * dv);
    }
  }
  return InstallGrid(std::move(vertices), writer.Stride(), rings, segments);
}

CCubeMesh::CCubeMesh(CRender* render) : CBufferMesh(render, 0) { PostInitial(); }

void CCubeMesh::CreateSurface(MeshVertexWriter& writer, int* indices, int face, const CubeCorner corners[4],
                              const CubeUV uv[4]) {
  const float du[4] = {m_fInsetU, m_fInsetU, -m_fInsetU, -m_fInsetU};
  const float dv[4] = {m_fInsetV, -m_fInsetV, m_fInsetV, -m_fInsetV};
  for (int k = 0; k < 4; ++k) {
    const float position[3] = {corners[k].x, corners[k].y, corners[k].z};
    writer.Put(static_cast<size_t>(4 * face + k), position, nullptr, 1.0f, uv[k].u + du[k], uv[k].v + dv[k]);
  }
  const int base = 4 * face;
  // The two triangles share the edge between corners 1 and 2 and wind the same way, so culling
  // treats them alike. Face 2 has base 8 and writes 8, 9, 10, 10, 9, 11 at positions 12 to 17.
  const int order[6] = {0, 1, 2, 2, 1, 3};
  for (int k = 0; k < 6; ++k) indices[6 * face + k] = base + order[k];
}

int CCubeMesh::Create(float size, float insetU, float insetV, const char* format) {
  if (!HasRender()) return -1;
  {
    // The insets must be stored before the faces are built, because CreateSurface reads them from
    // the fields and does not take them as arguments.
    KAutoLock lock(m_csMesh);
    m_fSize = size;
    m_fInsetU = insetU;
    m_fInsetV = insetV;
    m_ePrimitiveMode = PRIMITIVE_TRIANGLE_LIST;
    SelectColourFormat(format);
  }
  CubeCorner faces[6][4];
  BoxCorners(size / 2, faces);
  const int stride = ColourStride();
  // Six faces of four corners, and below two triangles for each face. Faces do not share vertices,
  // because the same corner point can need different texture coordinates on each.
  std::vector<char> vertices(24 * static_cast<size_t>(stride));
  std::vector<int> indices(36);
  MeshVertexWriter writer(vertices.data(), POSITION_COLOR_UV, ColourWord());
  for (int face = 0; face < 6; ++face) CreateSurface(writer, indices.data(), face, faces[face], kBoxCells[face]);
  return Install(std::move(vertices), stride, std::move(indices));
}

CGridCubeMesh::CGridCubeMesh(CRender* render) : CBufferMesh(render, 0) { PostInitial(); }

int CGridCubeMesh::Create(float size, int grid, const char* format, float margin) {
  if (!HasRender()) return -1;
  int layout;
  {
    KAutoLock lock(m_csMesh);
    SelectColourFormat(format);
    // The longer name contains the shorter one, so it has to be tested first. A format with
    // neither name keeps the layout of the last call, or 0 at the start.
    if (Has(format, "StereoEquiAngular")) {
      m_nLayout = 1;
    } else if (Has(format, "EquiAngular")) {
      m_nLayout = 0;
    }
    m_fSize = size;
    // Copied under the lock, so the choice below works on one value even if another thread calls
    // Create meanwhile.
    layout = m_nLayout;
  }
  const bool colourWord = ColourWord();
  if (layout == 0) return CreateEquiAngular(size, grid, colourWord, margin);
  if (layout == 1) return CreateStereoEquiAngular(size, grid, colourWord, margin);
  return -1;
}

int CGridCubeMesh::CreateEquiAngular(float size, int grid, bool colourWord, float margin) {
  return CreateFaces(size, grid, colourWord, margin, kEquiAngularCells);
}

int CGridCubeMesh::CreateStereoEquiAngular(float size, int grid, bool colourWord, float margin) {
  return CreateFaces(size, grid, colourWord, margin, kStereoEquiAngularCells);
}

void CGridCubeMesh::CreateSurface(MeshVertexWriter& writer, int* indices, int n, int base,
                                  const CubeCorner corners[4], const CubeUV uv[4], float margin) {
  const CubeCorner &p0 = corners[0], &p1 = corners[1], &p2 = corners[2], &p3 = corners[3];
  // Exact comparison works because BoxCorners writes the same h or -h into all four corners of a
  // face. The equal coordinate tells which plane the face lies in, and the other two follow s and
  // t.
  const bool sameZ = p0.z == p1.z && p0.z == p2.z && p0.z == p3.z;
  const bool sameX = p0.x == p1.x && p0.x == p2.x && p0.x == p3.x;
  const bool sameY = p0.y == p1.y && p0.y == p2.y && p0.y == p3.y;
  // The clamp holds samples at least margin away from the cell edge, while the positions still
  // reach the edge of the face. The arctangent spaces samples by equal angle, and its factor 2/pi
  // keeps 0, 0.5 and 1 in place when margin is 0: f = 0 gives atan(-1) = -pi/4, scaled to -0.5,
  // plus 0.5 is 0. f = 0.75 gives about 0.795.
  auto warp = [margin](float f) {
    const float clamped = std::min(std::max(f, margin), 1.0f - margin);
    return static_cast<float>(0.6366197723675814 * std::atan(2.0 * (clamped - 0.5)) + 0.5);
  };
  for (int r = 0; r < n; ++r) {
    const float t = static_cast<float>(r) / static_cast<float>(n - 1);
    for (int c = 0; c < n; ++c) {
      const float s = static_cast<float>(c) / static_cast<float>(n - 1);
      float position[3] = {0.0f, 0.0f, 0.0f};
      if (sameZ) {
        position[0] = p0.x + (p2.x - p0.x) * s;
        position[1] = p0.y + (p1.y - p0.y) * t;
        position[2] = p0.z;
      } else if (sameX) {
        position[0] = p0.x;
        position[1] = p0.y + (p1.y - p0.y) * t;
        position[2] = p0.z + (p2.z - p0.z) * s;
      } else if (sameY) {
        position[0] = p0.x + (p2.x - p0.x) * s;
        position[1] = p0.y;
        position[2] = p0.z + (p1.z - p0.z) * t;
      }
      const float sw = warp(s), tw = warp(t);
      // A bilinear blend of the four corners, with s leading to corner 2 and t to corner 1.
      // Blending u and v over all four corners lets turned cells work without a case of their own.
      const float u = Mix(Mix(uv[0].u, uv[2].u, sw), Mix(uv[1].u, uv[3].u, sw), tw);
      const float v = Mix(Mix(uv[0].v, uv[1].v, tw), Mix(uv[2].v, uv[3].v, tw), sw);
      writer.Put(static_cast<size_t>(base) + static_cast<size_t>(r * n + c), position, nullptr, 1.0f, u, v);
    }
  }
  AppendStrip(n, n, base, indices);
}

int CGridCubeMesh::CreateFaces(float size, int grid, bool colourWord, float margin, const CubeUV (*cells)[4]) {
  // An odd grid is rounded down, so 5 becomes 4, while 1 becomes 0 and is refused. The upper bound
  // of 8192 keeps the int vertex numbers in range: 6 x 8192 x 8192 is 402653184.
  const int n = (grid / 2) * 2;
  if (n < 2 || n > (1 << 13)) return -1;
  const size_t faceVertices = static_cast<size_t>(n) * static_cast<size_t>(n);
  const size_t faceIndices = StripIndexCount(n, n);
  // The stride has to agree with the colour form given to the writer below, since the buffer is
  // sized from it.
  const int stride = colourWord ? 24 : 36;
  if (!GeometryWithinLimit(6 * faceVertices, stride, 6 * faceIndices + 20)) return -1;
  CubeCorner faces[6][4];
  BoxCorners(size / 2, faces);
  std::vector<char> vertices(6 * faceVertices * static_cast<size_t>(stride));
  std::vector<int> indices(6 * faceIndices + 20);
  MeshVertexWriter writer(vertices.data(), POSITION_COLOR_UV, colourWord);
  int* out = indices.data();
  for (int face = 0; face < 6; ++face) {
    const int base = face * static_cast<int>(faceVertices);
    CreateSurface(writer, out, n, base, faces[face], cells[face], margin);
    out += faceIndices;
    // No join follows the last face: the 20 extra indices are five joins of four, and a sixth
    // would run past the end of the buffer.
    if (face == 5) break;
    // Repeating the last vertex of this face and the first of the next makes triangles of zero
    // area, which draw nothing, so one strip can jump between faces. With n = 2 the first join is
    // 3, 3, 4, 4.
    const int last = base + static_cast<int>(faceVertices) - 1;
    const int first = base + static_cast<int>(faceVertices);
    *out++ = last;
    *out++ = last;
    *out++ = first;
    *out++ = first;
  }
  return Install(std::move(vertices), stride, std::move(indices));
}
