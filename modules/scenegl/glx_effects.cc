// The OpenGL backend's shader programs: building them from effect sources,
// the effect stack, the standard uniforms and the backend's own effects.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/gfxsupport/mac_util.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/shader_resource.h"

namespace {

// The compiler's and linker's logs are read and dropped: nothing reaches
// the user.
void DropLog(GLuint object, void (*query)(GLuint, GLenum, GLint*), void (*read)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  // Starting from zero makes a query that writes nothing count as an empty log. Shader and program
  // queries share one signature, so the same helper serves Compile and Link.
  GLint length = 0;
  query(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return;
  std::vector<char> log(static_cast<size_t>(length));
  read(object, length, nullptr, log.data());
}

// A compiled shader of the given parts, 0 when it does not compile.
GLuint Compile(GLenum stage, const char* const* parts, GLsizei count) {
  GLuint shader = glCreateShader(stage);
  if (!shader) return 0;
  // Without a length array GL reads each part up to its terminating null and joins the parts in
  // order. GL copies the text, so the caller may free it afterwards.
  glShaderSource(shader, count, parts, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  DropLog(shader, glGetShaderiv, glGetShaderInfoLog);
  glDeleteShader(shader);
  return 0;
}

// Links the stages (vertex may be 0) into a program; 0 and both shaders
// deleted when linking fails.
GLuint Link(GLuint fragment, GLuint vertex) {
  // On success the program comes back with its shaders still attached and alive, and the caller
  // passes all the names to the effect. When no program can be created, the shaders are deleted as
  // after a failed link.
  GLuint program = glCreateProgram();
  if (program) {
    glAttachShader(program, fragment);
    if (vertex) glAttachShader(program, vertex);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    DropLog(program, glGetProgramiv, glGetProgramInfoLog);
    // Deleting the program detaches its shaders, so the deletes below free them at once instead of
    // only marking them.
    glDeleteProgram(program);
  }
  glDeleteShader(fragment);
  if (vertex) glDeleteShader(vertex);
  return 0;
}

}  // namespace

bool CGlxRender::InitEffect(CEffect* effect) {
  effect->ResetPassInfo();
  return true;
}

// Compiles one source twice: as it stands for the fragment stage, and behind a define for the
// vertex stage. The length is unused because Compile reads up to the null.
bool CGlxRender::CreateEffect(CEffect* effect, const char* source, unsigned int) {
  if (!effect || !source) return false;
  GLuint fragment = Compile(GL_FRAGMENT_SHADER, &source, 1);
  if (!fragment) return false;
  // A source without a vertex stage keeps fixed-function vertex processing.
  const char* const vertexParts[] = {"#define VERTEXT_SHADER\n", source};
  // A zero here is no failure, unlike in the overload with two sources: Link then attaches the
  // fragment shader alone.
  GLuint vertex = Compile(GL_VERTEX_SHADER, vertexParts, 2);
  GLuint program = Link(fragment, vertex);
  if (!program) return false;
  effect->SetGlxObjects(program, fragment, vertex);
  return InitEffect(effect);
}

bool CGlxRender::CreateEffect(CEffect* effect, const char* vertexSource, int, const char* fragmentSource, int) {
  if (!effect || !vertexSource || !fragmentSource) return false;
  GLuint fragment = Compile(GL_FRAGMENT_SHADER, &fragmentSource, 1);
  if (!fragment) return false;
  GLuint vertex = Compile(GL_VERTEX_SHADER, &vertexSource, 1);
  if (!vertex) {
    // Link is not reached on this path, so the fragment shader has to be deleted here.
    glDeleteShader(fragment);
    return false;
  }
  GLuint program = Link(fragment, vertex);
  if (!program) return false;
  effect->SetGlxObjects(program, fragment, vertex);
  return InitEffect(effect);
}

// Reads the whole file in blocks before compiling: 9000 bytes arrive as 4096, 4096 and 808, and
// the next read of 0 ends the loop. An empty file is a failure.
bool CGlxRender::CreateEffectFromFile(CEffect* effect, const wchar_t* path) {
  MacUtil::Utf8 name(path);
  if (!name) return false;
  // The deleter closes the file on every return below and is not run for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name, "rb"), &std::fclose);
  if (!file) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) text.append(buffer, n);
  if (text.empty()) return false;
  return CreateEffect(effect, text.c_str(), static_cast<unsigned int>(text.size()));
}

bool CGlxRender::CreateEffectFromResource(CEffect* effect, const wchar_t* name) {
  void* data = nullptr;
  unsigned int size = 0;
  if (g_ShaderResource.GetResource(name, &data, &size) != 0) return false;
  // Takes over the resource's buffer, which is freed on return, after GL has copied the text.
  std::unique_ptr<char[]> text(static_cast<char*>(data));
  return CreateEffect(effect, text.get(), size);
}

unsigned int CGlxRender::CurrentEffect() const { return m_pEffect ? m_pEffect->GetProgram() : 0; }

// Asks the current effect's program each time, without a cache. GL also answers -1 for a name the
// linked program does not use, so setters skip such uniforms silently.
int CGlxRender::Uniform(const char* name) const {
  const unsigned int program = CurrentEffect();
  if (!program || !name) return -1;
  return glGetUniformLocation(program, name);
}

// A null effect selects program 0, which is fixed function. The glUniform calls write to the
// program in use, so this has to come before them.
void CGlxRender::UseEffectProgram(CEffect* effect) { glUseProgram(effect ? effect->GetProgram() : 0); }

void CGlxRender::SetMatrixUniform(const char* name, const Matrix44f& m) {
  const int location = Uniform(name);
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, m.m);
}

// Saves the previous effect and pass count together, so that PopEffect can restore both. A null
// effect is allowed: it gives fixed function until the pop and leaves the pass count as it was.
void CGlxRender::PushEffect(CEffect* effect) {
  m_stackEffects.push(m_pEffect);
  m_stackPassCounts.push(m_nPassCount);
  m_pEffect = effect;
  if (effect) m_nPassCount = effect->GetPass();
  UseEffectProgram(effect);
  if (!CurrentEffect()) return;
  // These are the matrices as they stand at the push. Uniform values belong to the program, so
  // each pushed program needs its own upload.
  SetMatrixUniform("g_mProject", m_matProj);
  SetMatrixUniform("g_mView", m_matView);
  SetMatrixUniform("g_mWorld", m_matWorld);
  SetMatrixUniform("g_mTexture", m_matTexture);
  int location = Uniform("g_time");
  if (location >= 0) glUniform1f(location, static_cast<float>(GetTime()));
  location = Uniform("g_renderView");
  if (location >= 0) glUniform1i(location, 0);
}

// A pop without a matching push does nothing. The standard uniforms are not sent again, because
// the program kept its values while another was in use.
void CGlxRender::PopEffect(bool) {
  if (m_stackEffects.empty() || m_stackPassCounts.empty()) return;
  m_pEffect = m_stackEffects.top();
  m_nPassCount = m_stackPassCounts.top();
  m_stackEffects.pop();
  m_stackPassCounts.pop();
  UseEffectProgram(m_pEffect);
}

// Saves blend, colour mask and enable state, which EndEffectPass restores. Both return early
// without an effect, so the same effect must be current at both ends or the attribute stack loses
// its balance.
void CGlxRender::BeginEffectPass(int pass) {
  if (!m_pEffect) return;
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
  m_pEffect->GetPassInfo(pass);
  // Bound again so that the program's sampler and size uniforms are set.
  if (m_pTexture0) SetTexture(0, m_pTexture0->Native());
}

void CGlxRender::EndEffectPass(int pass) {
  if (!m_pEffect) return;
  m_pEffect->GetPassInfo(pass);
  glPopAttrib();
}

// Like the setters below, this ignores the effect argument and writes to the current effect, so it
// belongs between PushEffect and PopEffect.
void CGlxRender::SetInt(CEffect*, const char* name, int value) {
  const int location = Uniform(name);
  if (location >= 0) glUniform1i(location, value);
}

void CGlxRender::SetFloat(CEffect*, const char* name, float value) {
  const int location = Uniform(name);
  if (location >= 0) glUniform1f(location, value);
}

void CGlxRender::SetVec4(CEffect*, const char* name, float* value) {
  const int location = Uniform(name);
  if (location >= 0) glUniform4f(location, value[0], value[1], value[2], value[3]);
}

void CGlxRender::SetVec3(CEffect*, const char* name, float* value) {
  const int location = Uniform(name);
  if (location >= 0) glUniform3f(location, value[0], value[1], value[2]);
}

void CGlxRender::SetVec2(CEffect*, const char* name, float* value) {
  const int location = Uniform(name);
  if (location >= 0) glUniform2f(location, value[0], value[1]);
}

// Reads sixteen floats, taken column by column because transposing is off; SetMat3 reads nine and
// SetMat2 four.
void CGlxRender::SetMat4(CEffect*, const char* name, float* value) {
  const int location = Uniform(name);
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, value);
}

void CGlxRender::SetMat3(CEffect*, const char* name, float* value) {
  const int location = Uniform(name);
  if (location >= 0) glUniformMatrix3fv(location, 1, GL_FALSE, value);
}

void CGlxRender::SetMat2(CEffect*, const char* name, float* value) {
  const int location = Uniform(name);
  if (location >= 0) glUniformMatrix2fv(location, 1, GL_FALSE, value);
}

// The handle is the caller's own name pointer, so it lives only as long as that string.
void* CGlxRender::GetEffectHandle(CEffect* effect, const char* name) {
  return effect ? const_cast<char*>(name) : nullptr;
}

// Built on first use, which needs a current context. A failure is not remembered, so the next call
// tries again.
unsigned int CGlxRender::GetRootEffect() {
  if (!m_pRootEffect) {
    CEffect* effect = new CEffect(static_cast<IRender*>(this));
    using namespace scenegl_shaders;
    effect->Create(kRootVertex, static_cast<int>(std::strlen(kRootVertex)), kRootFragment,
                   static_cast<int>(std::strlen(kRootFragment)));
    if (!effect->Prepare()) {
      effect->FreeResource();
      effect->Release();
      return 0;
    }
    m_pRootEffect = effect;
  }
  return m_pRootEffect->GetProgram();
}

void CGlxRender::InitClearTypeEffect() {
  if (m_listClearTypeEffects.size() == 2) return;
  DeleteClearTypeEffect();
  for (const wchar_t* id : {L"RESOURCE_CLEARTYPE_FX1", L"RESOURCE_CLEARTYPE_FX2"}) {
    CEffect* effect = new CEffect(static_cast<IRender*>(this));
    effect->CreateFromResource(id);
    // Listed before Prepare, so that the cleanup on failure also releases this effect. The list
    // therefore ends with both effects or none.
    m_listClearTypeEffects.push_back(effect);
    if (!effect->Prepare()) {
      DeleteClearTypeEffect();
      return;
    }
  }
}

void CGlxRender::DeleteClearTypeEffect() {
  for (CEffect* effect : m_listClearTypeEffects) {
    effect->FreeResource();
    effect->Release();
  }
  m_listClearTypeEffects.clear();
}

// Gives a borrowed pointer, and null for a negative index or before InitClearTypeEffect has filled
// the list.
CEffect* CGlxRender::GetClearTypeEffect(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_listClearTypeEffects.size()) return nullptr;
  auto it = m_listClearTypeEffects.begin();
  std::advance(it, index);
  return *it;
}
