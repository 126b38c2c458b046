// Buffer meshes generated from a few parameters for panoramic and VR video:
// a curved screen, a lens-distortion grid, an equirectangular sphere, a box
// over a 3 x 2 atlas and a gridded equi-angular cube. Counts below 2 give
// -1: the spacing would divide by zero.
#ifndef MODULES_SCENEGL_SURFACE_MESHES_H_
#define MODULES_SCENEGL_SURFACE_MESHES_H_

#include "modules/scenegl/mesh.h"

class CCurvedSurfaceMesh : public CBufferMesh {
 public:
  CCurvedSurfaceMesh(CRender* render, int n) : CBufferMesh(render, n) {}
  explicit CCurvedSurfaceMesh(CRender* render);
  // Formats "PCU" and "PNCU"; angles in radians.
  int Create(float width, float height, int rows, int columns, float angleX, float angleY, const char* format,
             float border);

 private:
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  float m_fBorder = 0.0f;
  int m_nRows = 2;
  int m_nColumns = 2;
  float m_fAngleX = 0.0f;
  float m_fAngleY = 0.0f;
};

class CDistortionMesh : public CGridMesh {
 public:
  CDistortionMesh(CRender* render, int n) : CGridMesh(render, n) {}
  explicit CDistortionMesh(CRender* render);
  int Create(float width, float height, int rows, int columns, const char* format, float k0, float k1, float k2,
             float k3);
};

class CSphereMesh : public CBufferMesh {
 public:
  CSphereMesh(CRender* render, int n) : CBufferMesh(render, n) {}
  explicit CSphereMesh(CRender* render);
  // Formats "PCU" and "PNU".
  int Create(float radius, int rings, int segments, bool mirror, const char* format);

 private:
  float m_fRadius = 0.0f;
  int m_nRings = 0;
  int m_nSegments = 0;
  bool m_bMirror = true;
};

struct CubeCorner {
  float x, y, z;
};
struct CubeUV {
  float u, v;
};

class CCubeMesh : public CBufferMesh {
 public:
  CCubeMesh(CRender* render, int n) : CBufferMesh(render, n) {}
  explicit CCubeMesh(CRender* render);
  int Create(float size, float insetU, float insetV, const char* format);

 private:
  void CreateSurface(MeshVertexWriter& writer, int* indices, int face, const CubeCorner corners[4],
                     const CubeUV uv[4]);

  float m_fSize = 10.0f;
  float m_fInsetU = 0.001f;
  float m_fInsetV = 0.001f;
};

class CGridCubeMesh : public CBufferMesh {
 public:
  CGridCubeMesh(CRender* render, int n) : CBufferMesh(render, n) {}
  explicit CGridCubeMesh(CRender* render);
  // "StereoEquiAngular" selects layout 1, "EquiAngular" layout 0.
  int Create(float size, int grid, const char* format, float margin);
  int GetLayout() const { return m_nLayout; }

 private:
  int CreateEquiAngular(float size, int grid, bool colourWord, float margin);
  int CreateStereoEquiAngular(float size, int grid, bool colourWord, float margin);
  int CreateFaces(float size, int grid, bool colourWord, float margin, const CubeUV (*cells)[4]);
  void CreateSurface(MeshVertexWriter& writer, int* indices, int n, int base, const CubeCorner corners[4],
                     const CubeUV uv[4], float margin);

  int m_nLayout = 0;
  float m_fSize = 10.0f;
};

#endif  // MODULES_SCENEGL_SURFACE_MESHES_H_
