/*
 * Holds GLSL source texts in two forms: a table searched by identifier, whose lookup hands out
 * heap copies, and plain constants for the root and lighting shaders. The wide-character lookup
 * converts its identifier and passes it to the narrow one. The constants are put together from
 * shared macros, so a change to a macro reaches each vertex shader built from it. Vertex and
 * fragment texts of a pair have to agree on their varyings, or the program will not link.
 */
#include "modules/scenegl/shader_resource.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "modules/gfxsupport/mac_util.h"

// A const object at namespace scope is private to its unit by default; the extern declaration in
// the included header is what lets other units link to it.
const CShaderResource g_ShaderResource;

namespace {

const CShaderResource::Entry kEntries[] = {
    {"RESOURCE_VESK_FX", "vesk.fx",
     "uniform float g_time;\n"
     "uniform int g_renderView;\n"
     "uniform mat4 g_mWorld;\n"
     "uniform mat4 g_mView;\n"
     "uniform mat4 g_mProject;\n"
     "uniform mat4 g_mTexture;\n"
     "uniform mat4 g_mWorldView;\n"
     "uniform mat4 g_mWorldViewProject;\n"
     "uniform vec2 g_TexSize;\n"},
    {"RESOURCE_CLEARTYPE_FX1", "cleartype1.fx",
     "uniform sampler2D g_Tex0;\n"
     "void main() {\n"
     "  vec4 texel = texture2D(g_Tex0, gl_TexCoord[0].xy);\n"
     "  gl_FragColor = texel * gl_Color.a;\n"
     "}\n"},
    {"RESOURCE_CLEARTYPE_FX2", "cleartype2.fx",
     "uniform sampler2D g_Tex0;\n"
     "void main() {\n"
     "  vec4 texel = texture2D(g_Tex0, gl_TexCoord[0].xy);\n"
     "  gl_FragColor = vec4(texel.rgb * gl_Color.rgb * gl_Color.a, 1.0);\n"
     "}\n"},
};

}  // namespace

const CShaderResource::Entry* CShaderResource::Entries(int* count) {
  *count = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));
  // Points into the static table: the caller must not free it, unlike the copies made by
  // GetResource.
  return kEntries;
}

HRESULT CShaderResource::GetResource(const char* id, void** data, unsigned int* size) const {
  // Both outputs are written only on success; on each failure they keep what the caller had in
  // them.
  if (!id || !data || !size) return E_FAIL;
  for (const Entry& entry : kEntries) {
    if (strcasecmp(entry.id, id) != 0) continue;
    const size_t length = std::strlen(entry.text) + 1;
    char* copy = new (std::nothrow) char[length];
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, entry.text, length);
    *data = copy;
    *size = static_cast<unsigned int>(length);
    return 0;
  }
  return E_FAIL;
}

HRESULT CShaderResource::GetResource(const wchar_t* id, void** data, unsigned int* size) const {
  // A named local, so the converted text lives until the lookup returns.
  MacUtil::Utf8 narrow(id);
  return GetResource(static_cast<char*>(narrow), data, size);
}

namespace scenegl_shaders {

#define SCENEGL_MATRICES \
  "uniform mat4 g_mProject;\n" \
  "uniform mat4 g_mView;\n"    \
  "uniform mat4 g_mWorld;\n"   \
  "uniform mat4 g_mTexture;\n"
// Positions are multiplied as column vectors, the texture coordinate as a row vector, so an offset
// for u is read from the fourth element of the texture matrix's first column. A shader using this
// text has to declare localposition, localuv and v_uv itself.
#define SCENEGL_POSITION_AND_UV                                                     \
  "  gl_Position = g_mProject * g_mView * g_mWorld * vec4(localposition, 1.0);\n" \
  "  v_uv = (vec4(localuv, 0.0, 1.0) * g_mTexture).xy;\n"

const char kRootVertex[] =
    SCENEGL_MATRICES
    "attribute vec3 localposition;\n"
    "attribute vec4 localcolor;\n"
    "attribute vec2 localuv;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_color;\n"
    "void main() {\n" SCENEGL_POSITION_AND_UV
    "  v_color = localcolor;\n"
    "}\n";

const char kRootFragment[] =
    "uniform sampler2D g_Tex0;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(g_Tex0, v_uv) * v_color;\n"
    "}\n";

// The normal is passed on without the world matrix, so the light direction in the fragment shader
// is relative to the mesh's own axes.
const char kLightPNUVertex[] =
    SCENEGL_MATRICES
    "attribute vec3 localposition;\n"
    "attribute vec3 localnorm;\n"
    "attribute vec2 localuv;\n"
    "varying vec2 v_uv;\n"
    "varying vec3 v_normal;\n"
    "void main() {\n" SCENEGL_POSITION_AND_UV
    "  v_normal = localnorm;\n"
    "}\n";

// The normal is normalized again because interpolation shortens it. A normal of (0, 0, 1) gives 2
// / sqrt(6), about 0.82; one facing away is clamped to 0 and comes out black. Alpha is fixed at 1.
const char kLightPNUFragment[] =
    "uniform sampler2D g_Tex0;\n"
    "varying vec2 v_uv;\n"
    "varying vec3 v_normal;\n"
    "void main() {\n"
    "  vec3 light = normalize(vec3(1.0, -1.0, 2.0));\n"
    "  float diffuse = clamp(dot(light, normalize(v_normal)), 0.0, 1.0);\n"
    "  gl_FragColor = vec4(texture2D(g_Tex0, v_uv).rgb * diffuse, 1.0);\n"
    "}\n";

const char kLightPNCUVertex[] =
    SCENEGL_MATRICES
    "attribute vec3 localposition;\n"
    "attribute vec3 localnorm;\n"
    "attribute vec4 localcolor;\n"
    "attribute vec2 localuv;\n"
    "varying vec2 v_uv;\n"
    "varying vec3 v_normal;\n"
    "varying vec4 v_color;\n"
    "void main() {\n" SCENEGL_POSITION_AND_UV
    "  v_normal = localnorm;\n"
    "  v_color = localcolor;\n"
    "}\n";

// The light normalizes to (0, 0, 1), so the diffuse factor is the z of the unit normal, clamped at
// 0. Alpha comes from the vertex colour alone.
const char kLightPNCUFragment[] =
    "uniform sampler2D g_Tex0;\n"
    "varying vec2 v_uv;\n"
    "varying vec3 v_normal;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  vec3 light = normalize(vec3(0.0, 0.0, 2.0));\n"
    "  float diffuse = clamp(dot(light, normalize(v_normal)), 0.0, 1.0);\n"
    "  gl_FragColor = vec4(texture2D(g_Tex0, v_uv).rgb * diffuse, 1.0) * v_color;\n"
    "}\n";

#undef SCENEGL_POSITION_AND_UV
#undef SCENEGL_MATRICES

}  // namespace scenegl_shaders
