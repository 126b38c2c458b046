// Effects: GPU resources holding the sources of a shader program and the
// last values of its parameters. The backend builds the program on the
// render thread; sources and parameters are set from Python threads.
#ifndef MODULES_SCENEGL_EFFECT_H_
#define MODULES_SCENEGL_EFFECT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modules/scenegl/hwresource.h"

class CRender;

enum EffectParamType {
  EFFECT_PARAM_INT = 0,
  EFFECT_PARAM_FLOAT = 1,
  EFFECT_PARAM_VEC4 = 2,
  EFFECT_PARAM_VEC3 = 3,
  EFFECT_PARAM_VEC2 = 4,
  EFFECT_PARAM_MAT4 = 5,
  EFFECT_PARAM_MAT3 = 6,
  EFFECT_PARAM_MAT2 = 7,
};

struct EffectParam {
  EffectParamType type = EFFECT_PARAM_INT;
  union {
    int32_t i;
    float f[16];
  } value = {};
};

struct EffectPassInfo {
  void* pointer = nullptr;
  float weight = 1.0f;
  int first = 0;
  int second = 0;
  int third = 0;
};

class CEffect : public IHWResource {
 public:
  // Keyed by the name's address: names live in the display list's strings.
  typedef std::map<const char*, EffectParam> ParamMap;

  // Registers nothing: the backend's own effects and derived classes.
  CEffect(IRender* render, int n);
  explicit CEffect(CRender* render);
  explicit CEffect(IRender* render);
  ~CEffect() override;

  void FreeResource() override;
  void RestoreResource() override;
  bool HasResource() override { return m_nProgram != 0; }

  virtual bool createD3D9Effect() { return false; }
  virtual bool createD3D11Effect() { return false; }
  virtual bool createGlxEffect() { return false; }

  // Source setters (any thread): the program is built at the next Prepare.
  bool Create(const char* source, int length);
  bool Create(const char* vertexSource, int vertexLength, const char* fragmentSource, int fragmentLength);
  bool CreateFromFile(const wchar_t* path);
  bool CreateFromResource(const wchar_t* name);
  // The class's own text for the backend's dialect.
  bool Create();

  // Render thread: build on the backend.
  bool __Create(const char* source, int length);
  bool __Create(const char* vertexSource, int vertexLength, const char* fragmentSource, int fragmentLength);
  bool __CreateFromFile(const wchar_t* path);
  bool __CreateFromResource(const wchar_t* name);
  bool Prepare();
  bool NeedsCreation() const { return m_bNeedCreate; }

  void SetInt(const char* name, int value);
  void SetFloat(const char* name, float value);
  void SetVec4(const char* name, float x, float y, float z, float w);
  void SetVec3(const char* name, float x, float y, float z);
  void SetVec2(const char* name, float x, float y);
  void SetVec4(const char* name, const float* value);
  void SetVec3(const char* name, const float* value);
  void SetVec2(const char* name, const float* value);
  void SetMat4(const char* name, const float* value);
  void SetMat3(const char* name, const float* value);
  void SetMat2(const char* name, const float* value);
  void SetParam(const char* name, const EffectParam& param);
  const ParamMap& GetParamMap() const { return m_mapParams; }

  int GetPass() const { return m_nPass; }
  // Effects whose program runs several times per drawing set their count.
  void SetPassCount(int count) {
    m_nPass = count;
    ResetPassInfo();
  }
  void ResetPassInfo();
  void SetPassInfo(int index, void* pointer, float weight, int first, int second, int third);
  const EffectPassInfo* GetPassInfo(int index) const;

  // The backend's names of the built program (0 = none).
  void SetGlxObjects(unsigned int program, unsigned int fragment, unsigned int vertex) {
    m_nProgram = program;
    m_nFragmentShader = fragment;
    m_nVertexShader = vertex;
  }
  unsigned int GetProgram() const { return m_nProgram; }
  unsigned int GetFragmentShader() const { return m_nFragmentShader; }
  unsigned int GetVertexShader() const { return m_nVertexShader; }

 private:
  void DeleteGlxObjects();
  // A new source: built, and the old program deleted, at the next Prepare.
  void SourceChanged();
  void Store(const char* name, EffectParamType type, const void* value, size_t bytes);

  std::string m_strSource;
  std::wstring m_strFile;
  std::string m_strVertexSource;
  std::string m_strFragmentSource;
  // A copy of the identifier: callers' strings need not outlive the effect.
  std::wstring m_strResourceName;
  bool m_bHasResourceName = false;
  bool m_bNeedCreate = false;
  ParamMap m_mapParams;
  [[maybe_unused]] uint64_t m_nReserved = 0;
  int m_nPass = 1;
  std::vector<EffectPassInfo> m_vPassInfo;
  unsigned int m_nProgram = 0;
  unsigned int m_nFragmentShader = 0;
  unsigned int m_nVertexShader = 0;
};

// Built-in effects: each keeps one setting of its own. Only the lighting
// effect has a form for the OpenGL backend.
class CLightEffect : public CEffect {
 public:
  CLightEffect(IRender* render, int n) : CEffect(render, n) {}
  explicit CLightEffect(CRender* render) : CEffect(render) {}
  explicit CLightEffect(IRender* render) : CEffect(render) {}
  bool createGlxEffect() override;
  // "PCU", "PNU" or "PNCU"; any other text changes nothing.
  void SetVertexFormat(const char* format);
  int GetVertexFormat() const { return m_nVertexFormat; }

 private:
  int m_nVertexFormat = 0;
};

class CWireFrameEffect : public CEffect {
 public:
  using CEffect::CEffect;
};

// The setting of the effects that differ by one integer.
template <int kDefault>
class CTypedEffect : public CEffect {
 public:
  CTypedEffect(IRender* render, int n) : CEffect(render, n) {}
  explicit CTypedEffect(CRender* render) : CEffect(render) {}
  explicit CTypedEffect(IRender* render) : CEffect(render) {}
  void SetType(int type) { m_nType = type; }
  int GetType() const { return m_nType; }

 private:
  int m_nType = kDefault;
};

enum { MULTIPLYBLEND = 0, SCREENBLEND, HARDLIGHTBLEND, OVERLAYBLEND, DARKENBLEND, LIGHTENBLEND, COLORDODGEBLEND,
       COLORBURNBLEND, SOFTLIGHTBLEND, DIFFERENCEBLEND, EXCLUSIONBLEND, COLORBLEND, LUMINOSITYBLEND };
enum { GAUSSIAN_HORIZONTAL = 0, GAUSSIAN_VERTICAL, BOKEH };
enum { MEDIAN3X3 = 0, MEDIAN5X5 };
enum { SxS2Mono = 0 };
enum { SRGB2LRGB = 0, SRGB2HSV, HSV2SRGB, LRGB2SRGB };

class CBlendEffect : public CTypedEffect<OVERLAYBLEND> {
 public:
  using CTypedEffect::CTypedEffect;
};
class CBlurEffect : public CTypedEffect<GAUSSIAN_HORIZONTAL> {
 public:
  using CTypedEffect::CTypedEffect;
};
class CMedianEffect : public CTypedEffect<MEDIAN3X3> {
 public:
  using CTypedEffect::CTypedEffect;
};
class CStereoEffect : public CTypedEffect<SxS2Mono> {
 public:
  using CTypedEffect::CTypedEffect;
};
class CColorConvertEffect : public CTypedEffect<SRGB2HSV> {
 public:
  using CTypedEffect::CTypedEffect;
};

#endif  // MODULES_SCENEGL_EFFECT_H_
