// Effects and the OpenGL backend's shader programs on a headless window:
// the built-in sources against the reference GLSL compiler, programs built
// by Mesa, the effect stack and the uniforms OpenGL holds afterwards.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "modules/scenegl/effect.h"
#include "modules/scenegl/shader_resource.h"
#include "modules/scenegl/tests/glx_draw_support.h"

namespace scenegl_testing {
namespace {

// Program names are unsigned, but glGetIntegerv fills a GLint, hence the cast. A result of 0 means
// no program is bound and drawing goes through the fixed-function pipeline, which is what the
// stack tests check for.
GLuint CurrentProgram() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return static_cast<GLuint>(program);
}

// The lookup hands over an array that the caller must release with delete[]. The string is built
// up to the terminating NUL, so size isn't needed here; ResourceLookup checks that size counts
// that NUL.
std::string ResourceText(const char* id) {
  void* data = nullptr;
  unsigned int size = 0;
  EXPECT_EQ(0, g_ShaderResource.GetResource(id, &data, &size)) << id;
  std::string text(static_cast<char*>(data));
  delete[] static_cast<char*>(data);
  return text;
}

// glslangValidator's verdict on a text as one stage of desktop GLSL 110.
int Validate(const std::string& text, const char* stage, std::string* log) {
  // The process id keeps test processes running side by side from overwriting each other's file,
  // and the stage doubles as the file extension.
  const std::string path = ::testing::TempDir() + "scenegl_shader_" + std::to_string(getpid()) + "." + stage;
  // The stream is a temporary, so it's flushed and closed at the end of this statement, before the
  // validator opens the file.
  std::ofstream(path) << text;
  int status = 0;
  *log = RunCommand("glslangValidator -d -S " + std::string(stage) + " '" + path + "' 2>&1", &status);
  unlink(path.c_str());
  return status;
}

TEST(ShaderSources, BuiltInTextsAreValidGlsl110) {
  using namespace scenegl_shaders;
  // Each row is one text compiled as one stage. The text is a std::string because some rows join a
  // macro definition in front of a resource.
  struct Case {
    std::string name;
    std::string text;
    const char* stage;
    bool valid;
  } cases[] = {
      {"root vertex", kRootVertex, "vert", true},
      {"root fragment", kRootFragment, "frag", true},
      {"light PNU vertex", kLightPNUVertex, "vert", true},
      {"light PNU fragment", kLightPNUFragment, "frag", true},
      {"light PNCU vertex", kLightPNCUVertex, "vert", true},
      {"light PNCU fragment", kLightPNCUFragment, "frag", true},
      {"declarations", ResourceText("RESOURCE_VESK_FX"), "frag", true},
      {"cleartype 1", ResourceText("RESOURCE_CLEARTYPE_FX1"), "frag", true},
      {"cleartype 2", ResourceText("RESOURCE_CLEARTYPE_FX2"), "frag", true},
      // The one-source form of a fragment-only text has no vertex stage.
      {"cleartype 1 as vertex", "#define VERTEXT_SHADER\n" + ResourceText("RESOURCE_CLEARTYPE_FX1"), "vert", false},
      {"cleartype 2 as vertex", "#define VERTEXT_SHADER\n" + ResourceText("RESOURCE_CLEARTYPE_FX2"), "vert", false},
  };
  for (const Case& c : cases) {
    std::string log;
    const int status = Validate(c.text, c.stage, &log);
    // This has to come before the verdict: a missing tool also exits with a nonzero status, which
    // would make the rows that expect an invalid text pass without any check.
    ASSERT_EQ(std::string::npos, log.find("not found")) << "glslangValidator is missing: " << log;
    EXPECT_EQ(c.valid, status == 0) << c.name << ": " << log;
  }
}

// Identifiers match whatever their case, in narrow and wide form. Each successful call returns a
// new array to delete, and the size includes the terminating NUL.
TEST(ShaderSources, ResourceLookup) {
  void* data = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(0, g_ShaderResource.GetResource("resource_vesk_fx", &data, &size));
  EXPECT_EQ(std::strlen(static_cast<char*>(data)) + 1, size);
  EXPECT_NE(nullptr, std::strstr(static_cast<char*>(data), "uniform vec2 g_TexSize;"));
  delete[] static_cast<char*>(data);
  data = nullptr;
  ASSERT_EQ(0, g_ShaderResource.GetResource(L"Resource_ClearType_FX2", &data, &size));
  delete[] static_cast<char*>(data);
  // Cleared so that the last check can show that neither failed lookup stored a pointer.
  data = nullptr;
  EXPECT_EQ(E_FAIL, g_ShaderResource.GetResource("RESOURCE_MISSING_FX", &data, &size));
  EXPECT_EQ(E_FAIL, g_ShaderResource.GetResource("vesk.fx", &data, &size)) << "file names are not identifiers";
  EXPECT_EQ(nullptr, data);
}

class GlxEffectsTest : public GlxDrawTest {
 protected:
  // A complete fragment stage with no uniforms, usable alone or beside a vertex source, so a
  // failed build in a test that uses it points to the other input.
  static constexpr const char* kRed =
      "void main() {\n"
      "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
      "}\n";
  // Reads back a float uniform of a program.
  float UniformOf(GLuint program, const char* name) {
    // Preset to a value the tests don't expect: if the uniform is missing, its location is -1,
    // OpenGL writes nothing and -1 comes back.
    float value = -1.0f;
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_GE(location, 0) << name;
    glGetUniformfv(program, location, &value);
    return value;
  }
};

TEST_F(GlxEffectsTest, OneSourceBuildsWithAndWithoutAVertexStage) {
  // Fragment-only: the vertex form does not compile, fixed-function vertices.
  CEffect fragmentOnly(static_cast<IRender*>(render.get()), 0);
  fragmentOnly.CreateFromResource(L"RESOURCE_CLEARTYPE_FX1");
  // The outcome of a build is read from Prepare(); the calls before it only name the source.
  ASSERT_TRUE(fragmentOnly.Prepare());
  EXPECT_NE(0u, fragmentOnly.GetProgram());
  EXPECT_NE(0u, fragmentOnly.GetFragmentShader());
  EXPECT_EQ(0u, fragmentOnly.GetVertexShader());
  ASSERT_NE(nullptr, fragmentOnly.GetPassInfo(0));
  EXPECT_EQ(1.0f, fragmentOnly.GetPassInfo(0)->weight);

  // Both stages in one text, told apart by the macro.
  const char both[] =
      "#ifdef VERTEXT_SHADER\n"
      "void main() { gl_Position = ftransform(); }\n"
      "#else\n"
      "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"
      "#endif\n";
  CEffect twoStage(static_cast<IRender*>(render.get()), 0);
  // The length passed is sizeof minus one, which leaves the terminating NUL out of the shader
  // text.
  twoStage.Create(both, static_cast<int>(sizeof(both) - 1));
  ASSERT_TRUE(twoStage.Prepare());
  EXPECT_NE(0u, twoStage.GetVertexShader());
  GLint attached = 0;
  // OpenGL's own count of attached shaders confirms that one text gave two stages: the vertex
  // stage with the macro defined and the fragment stage without it.
  glGetProgramiv(twoStage.GetProgram(), GL_ATTACHED_SHADERS, &attached);
  EXPECT_EQ(2, attached);

  // Failures leave no program and are not retried until a new source.
  const char broken[] = "void main() { gl_FragColor = nonsense; }\n";
  CEffect bad(static_cast<IRender*>(render.get()), 0);
  bad.Create(broken, static_cast<int>(sizeof(broken) - 1));
  EXPECT_FALSE(bad.Prepare());
  EXPECT_FALSE(bad.NeedsCreation());
  EXPECT_EQ(0u, bad.GetProgram());
  EXPECT_EQ(0u, bad.GetFragmentShader());
  EXPECT_EQ(0u, bad.GetVertexShader());
  const char badVertex[] = "void main() { gl_Position = undefinedThing; }\n";
  CEffect badStage(static_cast<IRender*>(render.get()), 0);
  // The fragment text is good, so the failure comes from the vertex stage. A separate vertex
  // source that doesn't compile fails the whole effect, unlike the single-source form above, which
  // falls back to fixed-function vertices.
  badStage.Create(badVertex, static_cast<int>(sizeof(badVertex) - 1), kRed, static_cast<int>(std::strlen(kRed)));
  EXPECT_FALSE(badStage.Prepare());
  EXPECT_EQ(0u, badStage.GetProgram());
  EXPECT_FALSE(badStage.HasResource());
  const char goodVertex[] = "void main() { gl_Position = ftransform(); }\n";
  badStage.Create(goodVertex, static_cast<int>(sizeof(goodVertex) - 1), kRed, static_cast<int>(std::strlen(kRed)));
  EXPECT_TRUE(badStage.Prepare());
  EXPECT_NE(0u, badStage.GetVertexShader());

  // Unknown resources and a missing or empty file give false.
  CEffect unknown(static_cast<IRender*>(render.get()), 0);
  unknown.CreateFromResource(L"RESOURCE_NONE");
  EXPECT_FALSE(unknown.Prepare());
  const std::string empty = ::testing::TempDir() + "scenegl_empty_" + std::to_string(getpid()) + ".fx";
  std::ofstream(empty).close();
  // Widening byte by byte gives the right path only while the temporary directory's name is plain
  // ASCII.
  const std::wstring wideEmpty(empty.begin(), empty.end());
  EXPECT_FALSE(render->CreateEffectFromFile(&unknown, wideEmpty.c_str()));
  EXPECT_FALSE(render->CreateEffectFromFile(&unknown, L"/nonexistent/scenegl.fx"));
  unlink(empty.c_str());
}

TEST_F(GlxEffectsTest, SourcePrecedenceAndRetries) {
  // No source: false once, and the flag is cleared so nothing is retried.
  CEffect none(static_cast<IRender*>(render.get()), 0);
  EXPECT_FALSE(none.NeedsCreation());
  // FreeResource() raises the creation flag even when there was nothing to free, which is how this
  // effect without a source gets to the failing build below.
  none.FreeResource();
  EXPECT_TRUE(none.NeedsCreation());
  EXPECT_FALSE(none.Prepare());
  EXPECT_FALSE(none.NeedsCreation());
  EXPECT_FALSE(none.Prepare());

  // A file path wins over a later single source.
  const std::string path = ::testing::TempDir() + "scenegl_red_" + std::to_string(getpid()) + ".fx";
  std::ofstream(path) << kRed;
  const std::wstring widePath(path.begin(), path.end());
  CEffect fromFile(static_cast<IRender*>(render.get()), 0);
  fromFile.CreateFromFile(widePath.c_str());
  // Text that can't compile: Prepare() can succeed only if it builds from the file, so success
  // proves which source won.
  const char broken[] = "this is no shader";
  fromFile.Create(broken, static_cast<int>(sizeof(broken) - 1));
  EXPECT_TRUE(fromFile.Prepare());
  unlink(path.c_str());

  // An empty vertex source falls through to the resource name.
  CEffect fallThrough(static_cast<IRender*>(render.get()), 0);
  fallThrough.CreateFromResource(L"RESOURCE_CLEARTYPE_FX2");
  fallThrough.Create("", 0, kRed, static_cast<int>(std::strlen(kRed)));
  EXPECT_TRUE(fallThrough.Prepare());
  EXPECT_EQ(0u, fallThrough.GetVertexShader());
}

TEST_F(GlxEffectsTest, NewSourceOnAThreadWithoutAContextKeepsTheProgramForTheRenderThread) {
  CEffect effect(static_cast<IRender*>(render.get()), 0);
  effect.Create(kRed, static_cast<int>(std::strlen(kRed)));
  ASSERT_TRUE(effect.Prepare());
  const GLuint first = effect.GetProgram();
  ASSERT_NE(0u, first);

  // Python's threads have no context: nothing of the program may go there.
  const char green[] = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  // Joining at once means the other thread has finished with the effect before the checks read it,
  // so no lock is needed. Create() there may only record the text and raise the flag.
  std::thread([&] { effect.Create(green, static_cast<int>(sizeof(green) - 1)); }).join();
  EXPECT_EQ(first, effect.GetProgram());
  EXPECT_TRUE(effect.NeedsCreation());

  // The render thread deletes the old program as it builds the new one.
  ASSERT_TRUE(effect.Prepare());
  const GLuint second = effect.GetProgram();
  ASSERT_NE(0u, second);
  // OpenGL may give a deleted program's name to the next one, so equal names are accepted. If they
  // differ, the first name must no longer be a program.
  EXPECT_TRUE(second == first || glIsProgram(first) == GL_FALSE) << first << " " << second;
}

TEST_F(GlxEffectsTest, ParametersAreStoredByNameAddressAndReplayed) {
  // Both uniforms feed the output colour. The GLSL compiler may drop an unused uniform, and its
  // location would then be -1.
  const char source[] =
      "uniform mat3 m3;\n"
      "uniform float scale;\n"
      "void main() { gl_FragColor = vec4(m3[0][0] * scale, m3[1][1], m3[2][2], 1.0); }\n";
  CEffect effect(static_cast<IRender*>(render.get()), 0);
  effect.Create(source, static_cast<int>(sizeof(source) - 1));
  ASSERT_TRUE(effect.Prepare());
  // Pushing makes the program current. The setters below rely on that, because glUniform calls
  // write to the bound program.
  render->PushEffect(&effect);
  ASSERT_EQ(effect.GetProgram(), CurrentProgram());

  // One array serves every call that means the same parameter, since the map is keyed by the
  // pointer and not by the characters.
  static const char kM3[] = "m3";
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  effect.SetMat3(kM3, m);
  ASSERT_EQ(1u, effect.GetParamMap().size());
  // Taken by value, because the next SetMat3 with this key replaces the map's entry.
  const EffectParam stored = effect.GetParamMap().at(kM3);
  EXPECT_EQ(EFFECT_PARAM_MAT3, stored.type);
  EXPECT_EQ(0, std::memcmp(m, stored.value.f, sizeof(m)));

  // Zeros overwrite the uniform first, so the values read back can only come from the replay
  // through SetParam. The matrix isn't symmetric (m[1] is 2, m[3] is 4), so a transposed upload
  // would fail too.
  const float other[9] = {0};
  effect.SetMat3(kM3, other);
  effect.SetParam(kM3, stored);
  float readBack[9] = {0};
  glGetUniformfv(effect.GetProgram(), glGetUniformLocation(effect.GetProgram(), "m3"), readBack);
  EXPECT_EQ(0, std::memcmp(m, readBack, sizeof(m)));

  // The same text at another address is another entry.
  std::string copy = "m3";
  effect.SetFloat(copy.c_str(), 2.0f);
  EXPECT_EQ(2u, effect.GetParamMap().size());

  render->PopEffect(false);
  // Freeing drops the program and the stored parameters but keeps the source text, so Prepare()
  // can build again.
  effect.FreeResource();
  EXPECT_TRUE(effect.GetParamMap().empty());
  EXPECT_FALSE(effect.HasResource());
  EXPECT_TRUE(effect.Prepare()) << "rebuilt from the stored source";
}

TEST_F(GlxEffectsTest, EffectStackSetsStoredMatricesAndWritesToTheCurrentProgram) {
  const char source[] =
      "uniform mat4 g_mWorld;\n"
      "uniform mat4 g_mWorldView;\n"
      "uniform float g_time;\n"
      "uniform int g_renderView;\n"
      "void main() { gl_FragColor = vec4(g_mWorld[3][0] + g_mWorldView[0][0] + g_time, float(g_renderView), "
      "0.0, 1.0); }\n";
  // Two effects from one text have the same uniform names in separate programs, so a value shows
  // which program a setter reached.
  CEffect a(static_cast<IRender*>(render.get()), 0), b(static_cast<IRender*>(render.get()), 0);
  a.Create(source, static_cast<int>(sizeof(source) - 1));
  b.Create(source, static_cast<int>(sizeof(source) - 1));
  ASSERT_TRUE(a.Prepare());
  ASSERT_TRUE(b.Prepare());

  // A world setter with no program reaches only fixed function ...
  Matrix44f world;
  world.translate(7.0f, 0.0f, 0.0f);
  render->SetWorldTransform(&world);
  float modelView[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
  // OpenGL matrices are stored by columns, so the x translation of 7 is element 12, the first
  // entry of the fourth column.
  EXPECT_EQ(7.0f, modelView[12]);
  // ... and a program pushed later gets the stored matrix.
  render->PushEffect(&a);
  EXPECT_EQ(a.GetProgram(), CurrentProgram());
  EXPECT_EQ(&a, render->GetTopEffect());
  float pushed[16];
  glGetUniformfv(a.GetProgram(), glGetUniformLocation(a.GetProgram(), "g_mWorld"), pushed);
  EXPECT_EQ(0, std::memcmp(world.m, pushed, sizeof(pushed)));
  // Nothing here has set the time yet, so a positive value shows that pushing the effect supplies
  // it.
  EXPECT_GT(UniformOf(a.GetProgram(), "g_time"), 0.0f);

  // Setters write to the current program whatever effect they name.
  render->SetFloat(&b, "g_time", 1.0f);
  EXPECT_EQ(1.0f, UniformOf(a.GetProgram(), "g_time"));
  // The program of b was never current, so its g_time still has the initial 0 that linking gives a
  // uniform.
  EXPECT_NE(1.0f, UniformOf(b.GetProgram(), "g_time"));
  render->SetRenderView(5);
  GLint view = -1;
  glGetUniformiv(a.GetProgram(), glGetUniformLocation(a.GetProgram(), "g_renderView"), &view);
  // The uniform doesn't carry the argument unchanged: view 5 arrives as 2.
  EXPECT_EQ(2, view);

  // Null is fixed function; popping restores the previous program.
  render->PushEffect(nullptr);
  EXPECT_EQ(0u, CurrentProgram());
  EXPECT_EQ(nullptr, render->GetTopEffect());
  render->PopEffect(false);
  EXPECT_EQ(a.GetProgram(), CurrentProgram());
  render->PopEffect(false);
  EXPECT_EQ(0u, CurrentProgram());
  EXPECT_EQ(0u, render->EffectDepth());
  render->PopEffect(false);  // empty: nothing happens
  EXPECT_EQ(0u, render->EffectDepth());

  static const char kName[] = "name";
  // Compares addresses, not text: the handle is the caller's own pointer, which suits a parameter
  // map keyed by address. Without an effect there's no handle.
  EXPECT_EQ(kName, render->GetEffectHandle(&a, kName));
  EXPECT_EQ(nullptr, render->GetEffectHandle(nullptr, kName));
}

TEST_F(GlxEffectsTest, BackendEffects) {
  ASSERT_NE(nullptr, render->RootEffect());
  EXPECT_NE(0u, render->GetRootEffect());
  EXPECT_NE(0u, render->RootEffect()->GetVertexShader());

  // The ClearType effects don't exist until InitClearTypeEffect() is called. Valid indices are 0
  // and 1; others give null, negative ones included.
  EXPECT_EQ(nullptr, render->GetClearTypeEffect(0));
  render->InitClearTypeEffect();
  ASSERT_NE(nullptr, render->GetClearTypeEffect(0));
  ASSERT_NE(nullptr, render->GetClearTypeEffect(1));
  EXPECT_EQ(0u, render->GetClearTypeEffect(1)->GetVertexShader());
  EXPECT_EQ(nullptr, render->GetClearTypeEffect(2));
  EXPECT_EQ(nullptr, render->GetClearTypeEffect(-1));
  CEffect* first = render->GetClearTypeEffect(0);
  render->InitClearTypeEffect();
  EXPECT_EQ(first, render->GetClearTypeEffect(0)) << "made once";
  render->DeleteClearTypeEffect();
  EXPECT_EQ(nullptr, render->GetClearTypeEffect(0));

  // Kept for last, because it also removes the root effect that the checks above rely on.
  render->DeleteDeviceObjects();
  EXPECT_EQ(nullptr, render->RootEffect());
}

TEST_F(GlxEffectsTest, BuiltInEffectsOnThisBackend) {
  CLightEffect light(static_cast<IRender*>(render.get()), 0);
  EXPECT_FALSE(light.Create()) << "no form for PCU";
  // Format names are case-sensitive, unlike resource identifiers: lower-case "pnu" gives the
  // position, colour and UV format, for which Create() has just failed.
  light.SetVertexFormat("pnu");
  EXPECT_EQ(POSITION_COLOR_UV, light.GetVertexFormat());
  light.SetVertexFormat("PNU");
  EXPECT_EQ(POSITION_NORMAL_UV, light.GetVertexFormat());
  ASSERT_TRUE(light.Create());
  EXPECT_TRUE(light.Prepare());
  // The same object can change format, but needs another Create() to pick the matching shader text
  // before Prepare().
  light.SetVertexFormat("PNCU");
  ASSERT_TRUE(light.Create());
  EXPECT_TRUE(light.Prepare());

  // The blur effect has no program here: drawing under it is fixed function.
  CBlurEffect blur(static_cast<IRender*>(render.get()), 0);
  EXPECT_EQ(GAUSSIAN_HORIZONTAL, blur.GetType());
  EXPECT_FALSE(blur.Create());
  EXPECT_FALSE(blur.Prepare());
  CBlendEffect blend(static_cast<IRender*>(render.get()), 0);
  EXPECT_EQ(OVERLAYBLEND, blend.GetType());
  CColorConvertEffect convert(static_cast<IRender*>(render.get()), 0);
  EXPECT_EQ(SRGB2HSV, convert.GetType());

  BeginFrame();
  // An effect without a program can still be pushed. It takes its place on the stack and leaves
  // program 0 bound, so it needs its pop like any other.
  render->PushEffect(&blur);
  EXPECT_EQ(0u, CurrentProgram());
  // An opaque green square from (8, 8) to (24, 24), with no texture set here, so the pixels show
  // the vertex colour.
  Rect2DGeometry quad[4] = {{8, 8, 0, 0xFF00FF00ul, 0, 0},
                            {24, 8, 0, 0xFF00FF00ul, 1, 0},
                            {24, 24, 0, 0xFF00FF00ul, 1, 1},
                            {8, 24, 0, 0xFF00FF00ul, 0, 1}};
  render->DxDrawRectPrimitive(quad, 2);
  render->PopEffect(false);
  // The pixel (16, 16) is the square's centre; (40, 40) lies outside and must still have the
  // opaque black background. Both are read before DxEndRender() closes the frame.
  EXPECT_EQ(Show(Rgba{0, 255, 0, 255}), Show(At(16, 16)));
  EXPECT_EQ(Show(Rgba{0, 0, 0, 255}), Show(At(40, 40)));
  render->DxEndRender();
}

}  // namespace
}  // namespace scenegl_testing
