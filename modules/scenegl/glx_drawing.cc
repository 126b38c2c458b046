// The OpenGL backend's drawing: transforms for the fixed-function pipeline
// and the current program, viewport, texture binding, the two immediate
// primitives, buffer meshes and the textured quad.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/texture.h"

namespace {

// A colour split into bytes; opaque white until set.
struct ABGR {
  uint8_t red = 255;
  uint8_t green = 255;
  uint8_t blue = 255;
  uint8_t alpha = 255;
};

// The OpenGL objects of one buffer mesh.
struct GlxMeshData {
  // Zero is the name OpenGL reserves for "no buffer", and glDeleteBuffers ignores it.
  GLuint vertexBuffer = 0;
  GLuint indexBuffer = 0;
  GlxMeshData() = default;
  // Resets the names but deletes no OpenGL object, so the buffers must go through glDeleteBuffers
  // before the struct is deleted, as DestroyMesh does.
  ~GlxMeshData() { vertexBuffer = indexBuffer = 0; }
};

// One float attribute of an interleaved vertex. The offset counts bytes from the vertex start and
// is pointer-sized because glVertexAttribPointer takes it through its pointer argument.
struct Attribute {
  const char* name;
  GLint components;
  uintptr_t offset;
};

// Replaces the texture matrix of the active unit, with null meaning identity, and leaves
// GL_MODELVIEW as the matrix mode.
void LoadTextureMatrix(const Matrix44f* m) {
  glMatrixMode(GL_TEXTURE);
  if (m) {
    glLoadMatrixf(m->m);
  } else {
    glLoadIdentity();
  }
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

// Products run world, view, projection from left to right. A projection change leaves world times
// view as it was, so SetProjTransform passes false and only the full product is sent.
void CGlxRender::SetCombinedUniforms(bool worldView) {
  if (!CurrentEffect()) return;
  const Matrix44f wv = m_matWorld * m_matView;
  if (worldView) SetMatrixUniform("g_mWorldView", wv);
  SetMatrixUniform("g_mWorldViewProject", wv * m_matProj);
}

// The matrix is stored first because SetCombinedUniforms multiplies the stored copy. The
// fixed-function matrix is loaded even when no program is current; the uniforms need one.
void CGlxRender::SetProjTransform(Matrix44f* m) {
  if (!m) return;
  m_matProj = *m;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(m_matProj.m);
  glMatrixMode(GL_MODELVIEW);
  if (!CurrentEffect()) return;
  SetMatrixUniform("g_mProject", m_matProj);
  SetCombinedUniforms(false);
}

// OpenGL keeps world and view in a single modelview matrix, so a change of either one reloads the
// product of both.
void CGlxRender::SetViewTransform(Matrix44f* m) {
  if (!m) return;
  m_matView = *m;
  const Matrix44f modelView = m_matWorld * m_matView;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelView.m);
  if (!CurrentEffect()) return;
  SetMatrixUniform("g_mView", m_matView);
  SetCombinedUniforms(true);
}

void CGlxRender::SetWorldTransform(Matrix44f* m) {
  if (!m) return;
  m_matWorld = *m;
  const Matrix44f modelView = m_matWorld * m_matView;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelView.m);
  if (!CurrentEffect()) return;
  SetMatrixUniform("g_mWorld", m_matWorld);
  SetCombinedUniforms(true);
}

void CGlxRender::SetTextureTransform(Matrix44f* m) {
  if (!m) return;
  m_matTexture = *m;
  LoadTextureMatrix(&m_matTexture);
  SetMatrixUniform("g_mTexture", m_matTexture);
}

bool CGlxRender::SetViewport(VESKVIEWPORT* viewport) {
  if (!viewport) return false;
  unsigned long width = 0, height = 0;
  DxGetBufferSize(width, height);
  // The viewport's top counts from the upper edge, while glViewport counts from the lower one. In
  // a buffer 600 high, top 100 and height 200 give y = 600 - 100 - 200 = 300. The casts to signed
  // keep a viewport that reaches below the buffer negative instead of wrapping: top 500 gives
  // -100.
  const long y = static_cast<long>(height) - static_cast<long>(viewport->top) - static_cast<long>(viewport->height);
  glViewport(static_cast<GLint>(viewport->left), static_cast<GLint>(y), static_cast<GLsizei>(viewport->width),
             static_cast<GLsizei>(viewport->height));
  glDepthRange(viewport->minZ, viewport->maxZ);
  return true;
}

void CGlxRender::SetRenderView(RENDER_VIEW view) {
  const int location = Uniform("g_renderView");
  if (location < 0) return;
  int value = 0;
  // Views 1 and 4 share value 1, views 2 and 5 share value 2, and any other view sends 0.
  if (view == 1 || view == 4) value = 1;
  if (view == 2 || view == 5) value = 2;
  glUniform1i(location, value);
}

HRESULT CGlxRender::ActivateTextureSlot(unsigned int unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  return 0;
}

void CGlxRender::SetTexture(int unit, void** texture) {
  CGlxTexture* glx = texture ? CGlxTexture::From(texture) : nullptr;
  if (glx) {
    // The unit is selected first because both the enable and the binding apply to the active unit,
    // which stays selected afterwards.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, glx->Name());
    if (CurrentEffect()) {
      auto sampler = m_mapSamplerNames.find(unit);
      if (sampler != m_mapSamplerNames.end()) {
        const int location = Uniform(sampler->second.c_str());
        // A sampler uniform takes the number of the unit, not the name of the texture.
        if (location >= 0) glUniform1i(location, unit);
      }
      const int size = Uniform("g_TexSize");
      if (size >= 0) glUniform2f(size, static_cast<float>(glx->Width()), static_cast<float>(glx->Height()));
    }
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  // Only the texture of unit 0 is remembered; BeginFlip and DxDrawLinePrimitive decide by it.
  if (unit != 0) return;
  // The new reference is taken before the old one is dropped, so setting the same texture again
  // cannot release its last reference in between.
  if (glx) glx->AddRef();
  if (m_pTexture0) m_pTexture0->Release();
  m_pTexture0 = glx;
}

// Filters belong to the texture object bound to the active unit, so the texture has to be bound
// before this call, and the setting stays with it when it is bound again later.
void CGlxRender::SetTexturePointFilter(int) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  m_bLinearFilter = false;
}

void CGlxRender::SetTextureLinearFilter(int) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  m_bLinearFilter = true;
}

bool CGlxRender::BeginFlip() {
  // With no texture on unit 0 the cast yields null as well, so nothing is flipped. The result has
  // to be handed to EndFlip.
  if (!dynamic_cast<CGlxRenderTexture*>(m_pTexture0)) return false;
  // Render targets are stored bottom-up: v becomes -v, which the default
  // repeat wrap reads as the row of 1 - v.
  Matrix44f flip;
  flip.translate(0.5f, 0.5f, 0.0f);
  flip.scale(1.0f, -1.0f, 1.0f);
  flip.translate(-0.5f, -0.5f, 0.0f);
  LoadTextureMatrix(&flip);
  return true;
}

void CGlxRender::EndFlip(bool flipped) {
  // Without a flip the texture matrix is left alone, so one loaded by SetTextureTransform stays in
  // force.
  if (flipped) LoadTextureMatrix(nullptr);
}

// True tells the caller to multiply its vertex colours by alpha and to call EndPremultiplied
// afterwards. On false |saved| is not filled in and must not be restored.
bool CGlxRender::BeginPremultiplied(int saved[4]) {
  if (!m_bAlphaPremultiplied || !glIsEnabled(GL_BLEND)) return false;
  glGetIntegerv(GL_BLEND_SRC_RGB, &saved[0]);
  glGetIntegerv(GL_BLEND_DST_RGB, &saved[1]);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &saved[2]);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &saved[3]);
  // The colours arrive already multiplied by alpha, so a source factor of GL_SRC_ALPHA would apply
  // it twice. Other blend functions are kept. glBlendFunc also overwrites the alpha factors, which
  // is why all four are saved.
  if (saved[0] == GL_SRC_ALPHA && saved[1] == GL_ONE_MINUS_SRC_ALPHA) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  return true;
}

void CGlxRender::EndPremultiplied(const int saved[4]) {
  glBlendFuncSeparate(static_cast<GLenum>(saved[0]), static_cast<GLenum>(saved[1]), static_cast<GLenum>(saved[2]),
                      static_cast<GLenum>(saved[3]));
}

void CGlxRender::EmitVertex(const Rect2DGeometry& vertex, bool premultiplied, bool textured) {
  const ARGB packed(vertex.color);
  ABGR c;
  c.red = packed.red;
  c.green = packed.green;
  c.blue = packed.blue;
  c.alpha = packed.alpha;
  if (premultiplied) {
    // The product is computed as int, at most 65025, so it cannot overflow a byte before the
    // division. Red 200 with alpha 128 becomes 25600 / 255 = 100.
    c.red = static_cast<uint8_t>(c.red * c.alpha / 255);
    c.green = static_cast<uint8_t>(c.green * c.alpha / 255);
    c.blue = static_cast<uint8_t>(c.blue * c.alpha / 255);
  }
  // Colour and texture coordinate must precede glVertex3f, which emits the vertex with whatever
  // values are current.
  glColor4ub(c.red, c.green, c.blue, c.alpha);
  if (textured) glTexCoord2f(vertex.u, vertex.v);
  glVertex3f(vertex.x, vertex.y, vertex.z);
}

// Reads exactly two vertices. Without a texture on unit 0 the colours go out unmultiplied and the
// blend function is untouched.
void CGlxRender::DxDrawLinePrimitive(Rect2DGeometry* vertices, int) {
  if (!vertices) return;
  if (!m_pTexture0) {
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < 2; ++i) EmitVertex(vertices[i], false, false);
    glEnd();
    return;
  }
  const bool flipped = BeginFlip();
  int saved[4];
  const bool premultiplied = BeginPremultiplied(saved);
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < 2; ++i) EmitVertex(vertices[i], premultiplied, true);
  glEnd();
  if (premultiplied) EndPremultiplied(saved);
  EndFlip(flipped);
}

// |vertices| must hold count + 2 entries and never fewer than four: a count of 3 reads five, a
// count of 1 still reads four. The global lock is held until the blend function and texture matrix
// have been put back.
void CGlxRender::DxDrawRectPrimitive(Rect2DGeometry* vertices, int count) {
  if (!vertices) return;
  KAutoLock lock(s_csGlobal);
  const bool flipped = BeginFlip();
  int saved[4];
  const bool premultiplied = BeginPremultiplied(saved);
  // A fan of `count` triangles; a rectangle (two, or a count below) is four
  // vertices.
  const int n = count > 2 ? count + 2 : 4;
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < n; ++i) EmitVertex(vertices[i], premultiplied, true);
  glEnd();
  if (premultiplied) EndPremultiplied(saved);
  EndFlip(flipped);
}

void CGlxRender::DrawTexture(CTexture* texture, float srcLeft, float srcTop, float srcRight, float srcBottom,
                             float dstLeft, float dstTop, float dstRight, float dstBottom) {
  if (!texture) return;
  texture->Apply(0);
  unsigned int width = 0, height = 0;
  texture->GetSize(width, height);
  // An empty texture would make the divisions below divide by zero.
  if (!width || !height) return;
  // Source edges are in texels and become fractions of the texture: 64 in a width of 256 gives
  // 0.25.
  const float u0 = srcLeft / width, v0 = srcTop / height, u1 = srcRight / width, v1 = srcBottom / height;
  const unsigned long white = 0xFFFFFFFFul;
  // The corners run around the rectangle, as a triangle fan needs; a row-by-row order would fold
  // it.
  Rect2DGeometry quad[4] = {{dstLeft, dstTop, 0.0f, white, u0, v0},
                            {dstRight, dstTop, 0.0f, white, u1, v0},
                            {dstRight, dstBottom, 0.0f, white, u1, v1},
                            {dstLeft, dstBottom, 0.0f, white, u0, v1}};
  const bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
  // With blending off the quad overwrites the destination, and BeginPremultiplied returns false,
  // so the white vertices stay unchanged.
  glDisable(GL_BLEND);
  DxDrawRectPrimitive(quad, 2);
  if (blending) glEnable(GL_BLEND);
}

bool CGlxRender::CreateMesh(CMesh* mesh, unsigned int vertexCount, unsigned int vertexSize, void* vertices,
                            unsigned int indexCount, void* indices) {
  if (!mesh) return false;
  GlxMeshData* data = new GlxMeshData;
  glGenBuffers(1, &data->vertexBuffer);
  glGenBuffers(1, &data->indexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, data->vertexBuffer);
  // Widening to size_t before multiplying keeps large meshes from wrapping at 32 bits: 120,000,000
  // vertices of 40 bytes need 4.8 billion bytes.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<size_t>(vertexSize) * vertexCount), vertices,
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, data->indexBuffer);
  // Indices must be 32 bits wide, matching the GL_UNSIGNED_INT in DrawBufferMesh.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint32_t) * indexCount), indices,
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  mesh->SetBackendData(data);
  return true;
}

void CGlxRender::DestroyMesh(CMesh* mesh) {
  if (!mesh || !mesh->GetBackendData()) return;
  GlxMeshData* data = static_cast<GlxMeshData*>(mesh->GetBackendData());
  glDeleteBuffers(1, &data->vertexBuffer);
  glDeleteBuffers(1, &data->indexBuffer);
  delete data;
  // Clearing the pointer turns a second DestroyMesh or a later draw into a no-op instead of a use
  // of freed memory.
  mesh->SetBackendData(nullptr);
}

bool CGlxRender::MeshBuffers(CMesh* mesh, unsigned int* vertexBuffer, unsigned int* indexBuffer) {
  // On false neither output is written.
  if (!mesh || !mesh->GetBackendData()) return false;
  const GlxMeshData* data = static_cast<const GlxMeshData*>(mesh->GetBackendData());
  *vertexBuffer = data->vertexBuffer;
  *indexBuffer = data->indexBuffer;
  return true;
}

void CGlxRender::DrawBufferMesh(CMesh* mesh, unsigned int, unsigned int vertexSize, unsigned int indexCount,
                                VERTEXFORAMT format, PRIMITIVEMODE mode) {
  if (!mesh || !mesh->GetBackendData()) return;
  const GlxMeshData* data = static_cast<const GlxMeshData*>(mesh->GetBackendData());
  // Remembers whether the root effect was pushed here, so that an effect the caller already has
  // active is neither ended nor popped below.
  const bool pushed = !m_pEffect;
  if (pushed) {
    PushEffect(m_pRootEffect);
    BeginEffectPass(0);
  }

  // Offsets add up four-byte floats: three for position end at 12, four for colour end at 28, and
  // two for uv end at 36. The stride comes from |vertexSize|, so it must match the format's
  // layout.
  static const Attribute kPCU[] = {{"localposition", 3, 0}, {"localcolor", 4, 12}, {"localuv", 2, 28}};
  static const Attribute kPNU[] = {{"localposition", 3, 0}, {"localnorm", 3, 12}, {"localuv", 2, 24}};
  static const Attribute kPNCU[] = {
      {"localposition", 3, 0}, {"localnorm", 3, 12}, {"localcolor", 4, 24}, {"localuv", 2, 40}};
  const Attribute* layout = nullptr;
  size_t count = 0;
  switch (format) {
    case POSITION_COLOR_UV:
      layout = kPCU;
      count = 3;
      break;
    case POSITION_NORMAL_UV:
      layout = kPNU;
      count = 3;
      break;
    case POSITION_NORMAL_COLOR_UV:
      layout = kPNCU;
      count = 4;
      break;
  }
  // glVertexAttribPointer records the buffer bound at the time of the call, so the vertex buffer
  // has to be bound before the loop.
  glBindBuffer(GL_ARRAY_BUFFER, data->vertexBuffer);
  const unsigned int program = CurrentEffect();
  for (size_t i = 0; program && i < count; ++i) {
    // An attribute the program does not use has no location to enable.
    const GLint location = glGetAttribLocation(program, layout[i].name);
    if (location < 0) continue;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), layout[i].components, GL_FLOAT, GL_FALSE,
                          static_cast<GLsizei>(vertexSize), reinterpret_cast<const void*>(layout[i].offset));
  }
  const bool flipped = BeginFlip();
  // With an index buffer bound, the null pointer in glDrawElements means offset 0 into that
  // buffer.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, data->indexBuffer);
  glDrawElements(mode == PRIMITIVE_TRIANGLE_LIST ? GL_TRIANGLES : GL_TRIANGLE_STRIP,
                 static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EndFlip(flipped);
  if (pushed) {
    // Undone in reverse order: the pass ends while its effect is still the current one.
    EndEffectPass(0);
    PopEffect(true);
  }
}
