/*
 * Keeps a shader effect's source and parameter values and leaves the building of its program to
 * the render thread. The Create calls that take a source only store it and set m_bNeedCreate;
 * Prepare then runs RestoreResource, which hands the stored source to the backend. Setters send a
 * value to the backend and also keep it in m_mapParams, from which deferred drawing captures and
 * replays it. A build or a new source empties that map, so parameters have to be set after
 * Prepare. CLightEffect supplies a shader pair chosen by vertex format.
 */
#include "modules/scenegl/effect.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/shader_resource.h"

// Unlike the two constructors below, this one does not run PostInitial.
CEffect::CEffect(IRender* render, int n) : IHWResource(render, n) {}

CEffect::CEffect(CRender* render) : IHWResource(render, 0) { PostInitial(); }

CEffect::CEffect(IRender* render) : IHWResource(render, 0) { PostInitial(); }

// Deletes GL objects directly, so an effect that still has its program must be destroyed with the
// GL context current.
CEffect::~CEffect() { DeleteGlxObjects(); }

// Shaders are detached first because GL keeps a deleted shader alive while it is attached to a
// program. Zeroing the handles makes a second call do nothing, which RestoreResource and the
// destructor rely on.
void CEffect::DeleteGlxObjects() {
  if (m_nProgram) {
    if (m_nFragmentShader) glDetachShader(m_nProgram, m_nFragmentShader);
    if (m_nVertexShader) glDetachShader(m_nProgram, m_nVertexShader);
  }
  if (m_nFragmentShader) glDeleteShader(m_nFragmentShader);
  if (m_nVertexShader) glDeleteShader(m_nVertexShader);
  if (m_nProgram) glDeleteProgram(m_nProgram);
  m_nProgram = m_nFragmentShader = m_nVertexShader = 0;
}

// The stored source survives, so the next Prepare can build the program again.
void CEffect::FreeResource() {
  DeleteGlxObjects();
  m_mapParams.clear();
  m_bNeedCreate = true;
}

void CEffect::RestoreResource() {
  // A restore broadcast can reach an effect that still has its program.
  DeleteGlxObjects();
  // The first source present is used, in this order: file, single source, vertex and fragment
  // pair, resource name.
  if (!m_strFile.empty()) {
    __CreateFromFile(m_strFile.c_str());
  } else if (!m_strSource.empty()) {
    __Create(m_strSource.c_str(), static_cast<int>(m_strSource.size()));
  } else if (!m_strVertexSource.empty() && !m_strFragmentSource.empty()) {
    __Create(m_strVertexSource.c_str(), static_cast<int>(m_strVertexSource.size()), m_strFragmentSource.c_str(),
             static_cast<int>(m_strFragmentSource.size()));
  } else if (m_bHasResourceName) {
    __CreateFromResource(m_strResourceName.c_str());
  }
  m_mapParams.clear();
  // Cleared even if the build failed, so that a faulty source is not compiled again at each draw;
  // another attempt waits for a new source, FreeResource or a direct restore.
  m_bNeedCreate = false;
}

void CEffect::SourceChanged() {
  // Callers are Python threads with no GL context: the program goes when the
  // render thread builds the new one (RestoreResource).
  m_mapParams.clear();
  m_bNeedCreate = true;
}

// True only means that the source was stored; compile errors cannot show before Prepare. The text
// is taken by length and needs no terminator, and a null pointer or a length of 0 or less stores
// an empty string.
bool CEffect::Create(const char* source, int length) {
  SourceChanged();
  m_strSource.assign(source ? source : "", source && length > 0 ? static_cast<size_t>(length) : 0);
  m_bNeedCreate = true;
  return true;
}

// The pair is built only when both halves are non-empty; RestoreResource passes over it otherwise.
bool CEffect::Create(const char* vertexSource, int vertexLength, const char* fragmentSource, int fragmentLength) {
  SourceChanged();
  m_strVertexSource.assign(vertexSource ? vertexSource : "",
                           vertexSource && vertexLength > 0 ? static_cast<size_t>(vertexLength) : 0);
  m_strFragmentSource.assign(fragmentSource ? fragmentSource : "",
                             fragmentSource && fragmentLength > 0 ? static_cast<size_t>(fragmentLength) : 0);
  m_bNeedCreate = true;
  return true;
}

bool CEffect::CreateFromFile(const wchar_t* path) {
  SourceChanged();
  m_strFile = path ? path : L"";
  m_bNeedCreate = true;
  return true;
}

bool CEffect::CreateFromResource(const wchar_t* name) {
  SourceChanged();
  // The flag tells a null name from an empty one: an empty name is still handed to the backend, a
  // null one is not.
  m_bHasResourceName = name != nullptr;
  m_strResourceName = name ? name : L"";
  m_bNeedCreate = true;
  return true;
}

// Chooses the built-in variant by the backend's name and returns false when there is no backend or
// the name is none of these three.
bool CEffect::Create() {
  IRender* backend = GetRender();
  const char* name = backend ? backend->GetName() : nullptr;
  if (!name) return false;
  if (std::strcmp(name, "D3D9") == 0) return createD3D9Effect();
  if (std::strcmp(name, "D3D11") == 0) return createD3D11Effect();
  if (std::strcmp(name, "GLX") == 0) return createGlxEffect();
  return false;
}

bool CEffect::__Create(const char* source, int length) {
  IRender* backend = GetRender();
  return backend && backend->CreateEffect(this, source, static_cast<unsigned int>(length));
}

bool CEffect::__Create(const char* vertexSource, int vertexLength, const char* fragmentSource, int fragmentLength) {
  IRender* backend = GetRender();
  return backend && backend->CreateEffect(this, vertexSource, vertexLength, fragmentSource, fragmentLength);
}

bool CEffect::__CreateFromFile(const wchar_t* path) {
  IRender* backend = GetRender();
  return backend && backend->CreateEffectFromFile(this, path);
}

bool CEffect::__CreateFromResource(const wchar_t* name) {
  IRender* backend = GetRender();
  return backend && backend->CreateEffectFromResource(this, name);
}

// Call on the render thread, since it may compile. The result is false as long as there is no
// program.
bool CEffect::Prepare() {
  if (m_bNeedCreate) RestoreResource();
  return m_nProgram != 0;
}

// The value is copied raw, so bytes must not exceed the storage in EffectParam; the largest use is
// a 4 by 4 matrix, 16 floats. Setting a name again replaces its type as well.
void CEffect::Store(const char* name, EffectParamType type, const void* value, size_t bytes) {
  EffectParam& param = m_mapParams[name];
  param.type = type;
  std::memcpy(&param.value, value, bytes);
}

// The value is remembered even without a backend, so a capture taken later still includes it.
void CEffect::SetInt(const char* name, int value) {
  if (GetRender()) GetRender()->SetInt(this, name, value);
  int32_t word = value;
  Store(name, EFFECT_PARAM_INT, &word, sizeof(word));
}

void CEffect::SetFloat(const char* name, float value) {
  if (GetRender()) GetRender()->SetFloat(this, name, value);
  Store(name, EFFECT_PARAM_FLOAT, &value, sizeof(value));
}

void CEffect::SetVec4(const char* name, float x, float y, float z, float w) {
  const float value[4] = {x, y, z, w};
  SetVec4(name, value);
}

void CEffect::SetVec3(const char* name, float x, float y, float z) {
  const float value[3] = {x, y, z};
  SetVec3(name, value);
}

void CEffect::SetVec2(const char* name, float x, float y) {
  const float value[2] = {x, y};
  SetVec2(name, value);
}

// The backend's setters take a mutable array but only read it.
#define SCENEGL_EFFECT_SETTER(Method, type, count)                                 \
  void CEffect::Method(const char* name, const float* value) {                     \
    float copy[count];                                                             \
    std::memcpy(copy, value, sizeof(copy));                                        \
    if (GetRender()) GetRender()->Method(this, name, copy);                        \
    Store(name, type, copy, sizeof(copy));                                         \
  }
// The generated setters read exactly count floats, so value must point to at least that many: 16
// for SetMat4, 9 for SetMat3 and 4 for SetMat2. Because copy is a true array, sizeof gives its
// full size in bytes.
SCENEGL_EFFECT_SETTER(SetVec4, EFFECT_PARAM_VEC4, 4)
SCENEGL_EFFECT_SETTER(SetVec3, EFFECT_PARAM_VEC3, 3)
SCENEGL_EFFECT_SETTER(SetVec2, EFFECT_PARAM_VEC2, 2)
SCENEGL_EFFECT_SETTER(SetMat4, EFFECT_PARAM_MAT4, 16)
SCENEGL_EFFECT_SETTER(SetMat3, EFFECT_PARAM_MAT3, 9)
SCENEGL_EFFECT_SETTER(SetMat2, EFFECT_PARAM_MAT2, 4)
#undef SCENEGL_EFFECT_SETTER

void CEffect::SetParam(const char* name, const EffectParam& param) {
  // Replays a stored value through the public setters, so it reaches both the backend and the map.
  // A type not listed here is ignored.
  switch (param.type) {
    case EFFECT_PARAM_INT:
      SetInt(name, param.value.i);
      break;
    case EFFECT_PARAM_FLOAT:
      SetFloat(name, param.value.f[0]);
      break;
    case EFFECT_PARAM_VEC4:
      SetVec4(name, param.value.f);
      break;
    case EFFECT_PARAM_VEC3:
      SetVec3(name, param.value.f);
      break;
    case EFFECT_PARAM_VEC2:
      SetVec2(name, param.value.f);
      break;
    case EFFECT_PARAM_MAT4:
      SetMat4(name, param.value.f);
      break;
    case EFFECT_PARAM_MAT3:
      SetMat3(name, param.value.f);
      break;
    case EFFECT_PARAM_MAT2:
      SetMat2(name, param.value.f);
      break;
  }
}

// Sizes the list from m_nPass and clears its entries, a negative count giving an empty list. Call
// it after m_nPass changes, because SetPassInfo ignores an index beyond the size set here.
void CEffect::ResetPassInfo() { m_vPassInfo.assign(static_cast<size_t>(m_nPass > 0 ? m_nPass : 0), EffectPassInfo()); }

void CEffect::SetPassInfo(int index, void* pointer, float weight, int first, int second, int third) {
  if (index < 0 || static_cast<size_t>(index) >= m_vPassInfo.size()) return;
  m_vPassInfo[static_cast<size_t>(index)] = EffectPassInfo{pointer, weight, first, second, third};
}

const EffectPassInfo* CEffect::GetPassInfo(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_vPassInfo.size()) return nullptr;
  // Points into the vector, so it must not be kept across ResetPassInfo.
  return &m_vPassInfo[static_cast<size_t>(index)];
}

// Only the two formats with normals have a lighting shader; POSITION_COLOR_UV returns false. As
// with other sources, the text is only stored here and compiled by Prepare.
bool CLightEffect::createGlxEffect() {
  using namespace scenegl_shaders;
  switch (m_nVertexFormat) {
    case POSITION_NORMAL_UV:
      return CEffect::Create(kLightPNUVertex, static_cast<int>(std::strlen(kLightPNUVertex)), kLightPNUFragment,
                             static_cast<int>(std::strlen(kLightPNUFragment)));
    case POSITION_NORMAL_COLOR_UV:
      return CEffect::Create(kLightPNCUVertex, static_cast<int>(std::strlen(kLightPNCUVertex)), kLightPNCUFragment,
                             static_cast<int>(std::strlen(kLightPNCUFragment)));
    default:
      return false;
  }
}

// A null or unknown format keeps the one already set. The new format has no effect until
// createGlxEffect runs again.
void CLightEffect::SetVertexFormat(const char* format) {
  if (!format) return;
  if (std::strcmp(format, "PCU") == 0) {
    m_nVertexFormat = POSITION_COLOR_UV;
  } else if (std::strcmp(format, "PNU") == 0) {
    m_nVertexFormat = POSITION_NORMAL_UV;
  } else if (std::strcmp(format, "PNCU") == 0) {
    m_nVertexFormat = POSITION_NORMAL_COLOR_UV;
  }
}
