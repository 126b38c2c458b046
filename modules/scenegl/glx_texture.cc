/*
 * Wraps OpenGL textures in reference-counted objects and directs drawing into them in one of two
 * ways. Construction reports failure through a zero name, so IsValid() must be checked before use,
 * and the last Release() deletes both object and texture. The framebuffer manager draws straight
 * into the texture, while the copy manager draws in the back buffer and copies the result on
 * unbinding. DDS images are read from a descriptor, uploaded in compressed form and then freed.
 * Creation, binding and destruction all need a current OpenGL context.
 */
#include "modules/scenegl/glx_texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>

#include "modules/scenegl/dds.h"
#include "modules/scenegl/glx_render.h"

namespace {

GLint InternalFormat(TexFormat format) {
  switch (format) {
    case TEX_FMT_A8:
      return GL_ALPHA8;
    case TEX_FMT_AC16:
      return GL_RGBA16;
    case TEX_FMT_RGB:
      return GL_RGB;
    default:
      return GL_RGBA;
  }
}

// Feeds Size(). RGB is counted at 4 bytes, the same as RGBA.
unsigned int BytesPerTexel(TexFormat format) {
  return format == TEX_FMT_A8 ? 1 : format == TEX_FMT_AC16 ? 8 : 4;
}

}  // namespace

void DrainGlErrors() {
  // The limit of 16 keeps this from looping forever if glGetError() goes on reporting an error, as
  // it can without a current context.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

CGlxTexture::CGlxTexture(TexFormat format, int width, int height) : m_nWidth(width), m_nHeight(height) {
  glGenTextures(1, &m_nTexture);
  if (!m_nTexture) return;
  glBindTexture(GL_TEXTURE_2D, m_nTexture);
  DrainGlErrors();
  // The null pointer reserves storage without filling it, so the texels are undefined until
  // something is uploaded or drawn.
  glTexImage2D(GL_TEXTURE_2D, 0, InternalFormat(format), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &m_nTexture);
    m_nTexture = 0;
  }
  m_nSize = static_cast<unsigned int>(width) * static_cast<unsigned int>(height) * BytesPerTexel(format);
  glBindTexture(GL_TEXTURE_2D, 0);
}

CGlxTexture::CGlxTexture(const DDSIMAGE_INFO& info, const unsigned char* data, int size)
    : m_nWidth(info.width), m_nHeight(info.height) {
  glGenTextures(1, &m_nTexture);
  if (!m_nTexture) return;
  glBindTexture(GL_TEXTURE_2D, m_nTexture);
  bool uploaded = false;
  if (info.kind == DDS_KIND_2D) {
    const uint64_t bytes = DDS9ImageBytes(info);
    // OpenGL takes the byte count as a signed int and reads that many bytes from |data|, so the
    // count must fit in an int and lie within the buffer.
    if (bytes > 0 && bytes <= INT_MAX && data && size >= 0 && bytes <= static_cast<uint64_t>(size)) {
      DrainGlErrors();
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLenum>(info.format), info.width, info.height, 0,
                             static_cast<GLsizei>(bytes), data);
      if (glGetError() == GL_NO_ERROR) {
        uploaded = true;
        m_nSize = static_cast<unsigned int>(bytes);
      }
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!uploaded) {
    glDeleteTextures(1, &m_nTexture);
    m_nTexture = 0;
  }
}

CGlxTexture::~CGlxTexture() {
  if (m_nTexture) glDeleteTextures(1, &m_nTexture);
}

vesk::ULONG CGlxTexture::AddRef() { return static_cast<vesk::ULONG>(++m_cRef); }

vesk::ULONG CGlxTexture::Release() {
  // The count is kept in a local because the member may not be read after the delete, and another
  // thread may change it in between.
  long count = --m_cRef;
  if (count <= 0) {
    delete this;
    return 0;
  }
  return static_cast<vesk::ULONG>(count);
}

CGlxFBORenderTexture::CGlxFBORenderTexture(TexFormat format, int width, int height)
    : CGlxRenderTexture(format, width, height) {
  if (!m_nTexture) return;
  glGenFramebuffersEXT(1, &m_nFramebuffer);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_nFramebuffer);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_nTexture, 0);
  glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

CGlxFBORenderTexture::~CGlxFBORenderTexture() {
  // Runs before the base destructor, so the framebuffer goes first and the texture attached to it
  // afterwards.
  if (m_nFramebuffer) glDeleteFramebuffersEXT(1, &m_nFramebuffer);
}

void** CGlxFBOManager::CreateRenderTexture(TexFormat format, int width, int height) {
  return (new CGlxFBORenderTexture(format, width, height))->Native();
}

void CGlxFBOManager::BindRenderTexture(void** texture) {
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<CGlxFBORenderTexture*>(CGlxTexture::From(texture))->Framebuffer());
}

void CGlxFBOManager::UnbindRenderTexture(void**) { glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0); }

void** CGlxCopyManager::CreateRenderTexture(TexFormat format, int width, int height) {
  return (new CGlxCopyRenderTexture(format, width, height))->Native();
}

void CGlxCopyManager::BindRenderTexture(void**) {
  m_pRender->InitDeviceStates();
  // glClear obeys the colour mask; a channel left masked would keep old back-buffer contents in
  // the new target.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void CGlxCopyManager::UnbindRenderTexture(void** texture) {
  auto* target = static_cast<CGlxCopyRenderTexture*>(CGlxTexture::From(texture));
  glBindTexture(GL_TEXTURE_2D, target->Name());
  // Copies from the lower-left corner of the framebuffer, and has to precede the clear below,
  // which wipes the drawing.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, target->Width(), target->Height());
  glBindTexture(GL_TEXTURE_2D, 0);
  target->SetHasContent();
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void CGlxCopyManager::RestoreRenderTexture(void** texture) {
  auto* target = static_cast<CGlxCopyRenderTexture*>(CGlxTexture::From(texture));
  // Before the first unbind the texture holds only undefined texels.
  if (!target->HasContent()) return;
  const float w = static_cast<float>(target->Width());
  const float h = static_cast<float>(target->Height());
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, target->Name());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // White leaves the texels untinted where the texture is modulated by the current colour.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_TRIANGLE_FAN);
  // The texture is stored bottom-up, so its top edge, t = 1, goes to y = 0.
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(0.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(w, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(w, h);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(0.0f, h);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

HRESULT DDS9CreateTextureFromFile(int fd, DDSIMAGE_INFO* info, CGlxTexture** out) {
  if (!info || !out) return E_POINTER;
  unsigned char* data = nullptr;
  int size = 0;
  HRESULT hr = DDS9GetImageDataFromFile(fd, info, data, size);
  if (hr != 0) return hr;
  CGlxTexture* texture = new CGlxTexture(*info, data, size);
  // OpenGL has taken its own copy during the upload, so the buffer can go whether or not the
  // texture is valid.
  delete[] data;
  if (!texture->IsValid()) {
    texture->Release();
    return E_FAIL;
  }
  *out = texture;
  return 0;
}
