// The display list: a flat sequence of 64-bit words, an operation number
// followed by one word per argument, with the table that names every
// operation and its argument kinds, and the side lists that keep what a
// recorded frame refers to alive.
#ifndef MODULES_SCENEGL_DISPLAY_LIST_H_
#define MODULES_SCENEGL_DISPLAY_LIST_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class IHWResource;
class IInterpolator;

typedef uint64_t RenderWord;

enum RenderOp : uint32_t {
  RC_Clear = 1,
  RC_IdentityWorld = 2,
  RC_PushPixelUnit = 3,
  RC_PopPixelUnit = 4,
  RC_SetColor = 5,
  RC_PushColor = 6,
  RC_PopColor = 7,
  RC_PushCullMode = 8,
  RC_PopCullMode = 9,
  RC_ColorMask = 10,
  RC_PushAlpha = 11,
  RC_SetAlpha = 12,
  RC_PopAlpha = 13,
  RC_SetTexture = 14,
  RC_SetTextureEx = 15,
  RC_EnableTextureMarginScale = 16,
  RC_BeginRenderToTexture = 17,
  RC_EndRenderToTexture = 18,
  RC_BeginRenderToTextureEx = 19,
  RC_EndRenderToTextureEx = 20,
  RC_BeginStereoRenderToTexture = 21,
  RC_EndStereoRenderToTexture = 22,
  RC_BeginVRRender = 23,
  RC_EndVRRender = 24,
  RC_PresentVRRender = 25,
  RC_TransformView = 26,
  RC_TransformWorld = 27,
  RC_TransformWorldByMatrix = 28,
  RC_EnableVRTransformPrediction = 29,
  RC_PushBound = 30,
  RC_PopBound = 31,
  RC_IdentityBound = 32,
  RC_PushMatrix = 33,
  RC_PopMatrix = 34,
  RC_Identity = 35,
  RC_Translate = 36,
  RC_Rotate = 37,
  RC_Scale = 38,
  RC_Translate3D = 39,
  RC_Rotate3D = 40,
  RC_RotateQuaternion = 41,
  RC_RotateQuaternionTargetAnim = 42,
  RC_RotateQuaternionVelocityAnim = 43,
  RC_PostRotate3D = 44,
  RC_Scale3D = 45,
  RC_Set3DViewport = 46,
  RC_SetRenderView = 47,
  RC_PushRenderView = 48,
  RC_PopRenderView = 49,
  RC_SetViewport = 50,
  RC_PushViewport = 51,
  RC_PopViewport = 52,
  RC_PushProjMatrix = 53,
  RC_PopProjMatrix = 54,
  RC_SetProjMatrix = 55,
  RC_PushViewMatrix = 56,
  RC_PopViewMatrix = 57,
  RC_SetViewMatrix = 58,
  RC_TranslateView = 59,
  RC_RotateView = 60,
  RC_PostRotateView = 61,
  RC_SetTextureMatrix = 62,
  RC_PushTransform = 63,
  RC_PopTransform = 64,
  RC_DrawLine = 65,
  RC_DrawLine3D = 66,
  RC_DrawLineEx = 67,
  RC_DrawRect = 68,
  RC_DrawString = 69,
  RC_DrawRenderToTexture = 70,
  RC_DrawRectEx = 71,
  RC_DrawMesh = 72,
  RC_DrawRectPie = 73,
  RC_DrawQuad = 74,
  RC_DrawQuadWithTexCoord = 75,
  RC_DrawVideo = 76,
  RC_DrawVideoEx = 77,
  RC_DrawTexture = 78,
  RC_DrawVideoWithOrientation = 79,
  RC_DrawExtLayer = 80,
  RC_EnableLight = 81,
  RC_SetLight = 82,
  RC_SetMeshTexture = 83,
  RC_PushEffect = 84,
  RC_PopEffect = 85,
  RC_SetEffectTechnique = 86,
  RC_SetEffectInt = 87,
  RC_SetEffectFloat = 88,
  RC_SetEffectVector = 89,
  RC_SetEffectVec4 = 90,
  RC_SetEffectVec3 = 91,
  RC_SetEffectVec2 = 92,
  RC_SetEffectMat4 = 93,
  RC_SetEffectMat3 = 94,
  RC_SetEffectMat2 = 95,
  RC_Repeat = 96,
  RC_EndRepeat = 97,
  RC_Loop = 98,
  RC_EffectLoop = 99,
  RC_EndLoop = 100,
  RC_Jump = 101,
  RC_BeginEffectPass = 102,
  RC_EndEffectPass = 103,
  RC_ClearZ = 104,
  RC_ZTest = 105,
  RC_BeginZSort = 106,
  RC_EndZSort = 107,
  RC_Sight = 108,
  RC_Test = 109,
  RC_Probe = 110,
  RC_Trace = 111,
  RC_EnableAntiAliasLine = 112,
  RC_PushBlendFunc = 113,
  RC_PopBlendFunc = 114,
  RC_PushZTestFunc = 115,
  RC_PopZTestFunc = 116,
};

constexpr uint32_t kRenderOpCount = 116;

// Argument letters: f float in the low 32 bits, i signed integer
// sign-extended, b 0 or 1, o resource address, s pooled text address.
struct RenderOpInfo {
  const char* name;
  const char* args;
  int count;
};

// Row 0 holds no operation and is named "?".
extern const RenderOpInfo g_RenderOps[kRenderOpCount + 1];

// An argument word that an interpolator drives.
struct AnimTarget {
  IInterpolator* interpolator;  // one reference held
  uint32_t sight;               // index of the enclosing Sight word, 0 for none
  uint32_t word;                // index of the driven argument word
};

typedef std::vector<AnimTarget> AnimTargetList;
// One use held per entry.
typedef std::vector<IHWResource*> HWResourceList;
typedef std::vector<const std::string*> RenderMessageList;

// Interned texts; never shrinks, so every pointer handed out stays valid
// for the owner's lifetime.
class RenderMessagePool {
 public:
  // The pooled copy of text, its count raised by one.
  const std::string* Insert(std::string_view text);
  void AddRef(const std::string* text);
  size_t Size() const { return m_texts.size(); }

 private:
  std::set<std::string, std::less<>> m_texts;
  std::map<const std::string*, std::atomic<int64_t>> m_counts;
};

inline RenderWord WordFromFloat(float value) {
  uint32_t bits;
  static_assert(sizeof(bits) == sizeof(value), "32-bit float");
  __builtin_memcpy(&bits, &value, sizeof(bits));
  return bits;
}

inline float FloatFromWord(RenderWord word) {
  uint32_t bits = static_cast<uint32_t>(word);
  float value;
  __builtin_memcpy(&value, &bits, sizeof(value));
  return value;
}

#endif  // MODULES_SCENEGL_DISPLAY_LIST_H_
