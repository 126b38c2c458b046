// The OpenGL backend's texture operations: creation and upload, DDS files,
// render targets and their read-back.
#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "modules/gfxsupport/mac_util.h"
#include "modules/scenegl/dds.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/render_texture.h"

namespace {

// Rounds up to a power of two: 300 gives 512, 256 stays 256 and 0 gives 1. The bound on |power|
// stops the loop at 0x80000000; without it a larger |value| would shift |power| to 0 and the loop
// would not end.
unsigned int NextPower2(unsigned int value) {
  unsigned int power = 1;
  while (power < value && power < 0x80000000u) power <<= 1;
  return power;
}

// Describes the caller's pixel buffer to OpenGL, not the texture's own storage, whose format was
// fixed when it was allocated.
struct UploadLayout {
  GLenum format;
  GLenum type;
  unsigned int texelBytes;  // divides the pitch into the row length
  GLint alignment;
};

UploadLayout LayoutFor(unsigned long format) {
  switch (format) {
    case TEX_FMT_A8:
      return {GL_ALPHA, GL_UNSIGNED_BYTE, 1, 1};
    case TEX_FMT_AC16:
      return {GL_BGRA, GL_UNSIGNED_SHORT, 8, 8};
    case TEX_FMT_BGRA:
      return {GL_BGRA, GL_UNSIGNED_BYTE, 4, 4};
    case TEX_FMT_RGB:
      // The alignment of 4 covers the padding after three-byte texels: width 5 with a pitch of 16
      // gives a row length of 16 / 3 = 5 texels, or 15 bytes, which OpenGL rounds up to 16.
      return {GL_RGB, GL_UNSIGNED_BYTE, 3, 4};
    default:  // ARGB and XRGB buffers hold R, G, B, A bytes here.
      return {GL_RGBA, GL_UNSIGNED_BYTE, 4, 4};
  }
}

// Level 0 of a target as R, G, B, A rows, top row first.
bool ReadTarget(CGlxTexture* texture, unsigned char* out) {
  const int width = texture->Width();
  const int height = texture->Height();
  glBindTexture(GL_TEXTURE_2D, texture->Name());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, width);
  DrainGlErrors();
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
  const GLenum error = glGetError();
  // Pixel-store settings outlive the call, so a later read-back would otherwise inherit this row
  // length.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  const size_t row = static_cast<size_t>(width) * 4;
  // OpenGL delivers the bottom row first. With height 5, rows 0 and 4 and rows 1 and 3 change
  // places, and row 2 stays.
  for (int i = 0; i < height / 2; ++i)
    std::swap_ranges(out + i * row, out + (i + 1) * row, out + (height - 1 - i) * row);
  return error == GL_NO_ERROR;
}

// Null for a null target and for one without a texture, so callers test a single pointer.
CGlxTexture* NativeOf(CRenderTexture* target) {
  return target && target->GetTexture() ? CGlxTexture::From(target->GetTexture()) : nullptr;
}

}  // namespace

// On success the result is 1 and |out| carries the texture's first reference, which the caller
// must release. |width| and |height| are updated to the size really allocated.
int CGlxRender::CreateTexture(void**& out, unsigned int& width, unsigned int& height, unsigned long hints,
                              TexFormat format) {
  if (width == 0 || height == 0 || width > MaxTextureWidth() || height > MaxTextureHeight()) return 0;
  // A 300 x 200 request becomes 512 x 256 on a power-of-two device, then 512 x 512 if it must also
  // be square. Render targets keep the size asked for.
  if (!(hints & TXHINT_RENDERTARGET)) {
    if (IsPower2()) {
      width = NextPower2(width);
      height = NextPower2(height);
    }
    if (IsSquareOnly()) width = height = std::max(width, height);
  }
  if ((hints & TXHINT_NONURGENT) && IHWResource::s_bLowVRAM.load()) return -2;
  CGlxTexture* texture;
  if (hints & TXHINT_RENDERTARGET) {
    if (!m_pRTTManager) return 0;  // device objects not made yet
    texture = CGlxTexture::From(
        m_pRTTManager->CreateRenderTexture(format, static_cast<int>(width), static_cast<int>(height)));
  } else {
    texture = new CGlxTexture(format, static_cast<int>(width), static_cast<int>(height));
  }
  if (!texture->IsValid()) {
    // Drops the only reference, which deletes the wrapper.
    texture->Release();
    out = nullptr;
    return 0;
  }
  out = texture->Native();
  return 1;
}

// Writes into storage that the constructor allocated, from texel (0, 0) of level 0. On return the
// texture is still bound and |unit| is still the active unit.
bool CGlxRender::UpdateTexture(void** texture, const unsigned char* pixels, unsigned int, unsigned int width,
                               unsigned int height, unsigned long format, unsigned int pitch, unsigned int unit) {
  if (!texture || !pixels) return false;
  const UploadLayout layout = LayoutFor(format);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, CGlxTexture::From(texture)->Name());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only level 0 is filled, while OpenGL's default minifying filter expects mipmaps; without this
  // the texture would count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, layout.alignment);
  // OpenGL counts the row length in texels: a BGRA pitch of 1024 bytes becomes 256, so any padding
  // beyond |width| is skipped.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / layout.texelBytes));
  DrainGlErrors();
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), layout.format,
                  layout.type, pixels);
  const bool uploaded = glGetError() == GL_NO_ERROR;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return uploaded;
}

// Refuses every lock; pixels go in through UpdateTexture instead.
bool CGlxRender::LockTexture(void**, void*& bits, int&, unsigned int, unsigned int) {
  bits = nullptr;
  return false;
}

unsigned int CGlxRender::GetTextureSize(void** texture) {
  return texture ? CGlxTexture::From(texture)->Size() : 0;
}

HRESULT CGlxRender::QueryTextureGlxId(void** texture, unsigned int* out) {
  if (texture && out) *out = CGlxTexture::From(texture)->Name();
  return 0;
}

// |width| and |height| are left alone when the header cannot be read.
bool CGlxRender::DxGetImageSize(const wchar_t* path, unsigned int& width, unsigned int& height) {
  DDSIMAGE_INFO info;
  if (DDS9GetImageInfoFromFile(path, &info, nullptr) != 0) return false;
  width = static_cast<unsigned int>(info.width);
  height = static_cast<unsigned int>(info.height);
  return true;
}

// Returns 1 with a texture, -2 when memory ran out, -1 for an invalid or unsupported image and 0
// for other failures.
int CGlxRender::CreateTextureFromFile(void**& out, const wchar_t* path) {
  if (!m_bDeviceObjectsReady) return 0;
  out = nullptr;
  DDSIMAGE_INFO info;
  int fd = -1;
  HRESULT hr = DDS9GetImageInfoFromFile(path, &info, &fd);
  if (hr != 0) return 0;
  // Sizes the device cannot hold are refused before the data is read.
  CGlxTexture* texture = nullptr;
  if (info.width <= 0 || info.height <= 0 || info.width > m_nMaxTextureWidth || info.height > m_nMaxTextureHeight) {
    hr = E_FAIL;
  } else {
    hr = DDS9CreateTextureFromFile(fd, &info, &texture);
  }
  // Reached by both branches above, once the image data has been read or refused.
  close(fd);
  if (hr == 0) {
    out = texture->Native();
    return 1;
  }
  if (hr == E_OUTOFMEMORY) return -2;
  if (hr == E_INVALIDARG || hr == E_NOTIMPL) return -1;
  return 0;
}

// A null target is pushed too, so that each Begin has its End, but it gets no buffer rectangle;
// EndRenderTexture follows the same rule when popping.
void CGlxRender::BeginRenderTexture(CRenderTexture* target) {
  m_stackRenderTargets.push(target);
  if (!target) return;
  if (CGlxTexture* native = NativeOf(target)) {
    if (m_pRTTManager) m_pRTTManager->BindRenderTexture(native->Native());
  }
  unsigned int width = 0, height = 0;
  target->GetSize(width, height);
  m_stackBufferRects.push(tagRECT{0, 0, static_cast<long>(width), static_cast<long>(height)});
}

void CGlxRender::EndRenderTexture() {
  if (m_stackRenderTargets.empty()) return;
  CRenderTexture* target = m_stackRenderTargets.top();
  m_stackRenderTargets.pop();
  if (!target) return;
  if (!m_stackBufferRects.empty()) m_stackBufferRects.pop();
  CGlxTexture* native = NativeOf(target);
  // Unbinding must come before the outer target is bound again: it selects the window's
  // framebuffer or copies and clears the back buffer, and would undo the new binding.
  if (native && m_pRTTManager) m_pRTTManager->UnbindRenderTexture(native->Native());
  if (!m_stackRenderTargets.empty()) {
    CGlxTexture* below = NativeOf(m_stackRenderTargets.top());
    if (below && m_pRTTManager) m_pRTTManager->BindRenderTexture(below->Native());
  }
}

// Has an effect only with the copy manager; the framebuffer manager inherits an empty version.
void CGlxRender::RestoreRenderTexture(CRenderTexture* target) {
  CGlxTexture* native = NativeOf(target);
  if (native && m_pRTTManager) m_pRTTManager->RestoreRenderTexture(native->Native());
}

// |out| must hold width * height * 4 bytes, for example 8192 for a 64 x 32 target.
bool CGlxRender::GetRenderTextureData(CRenderTexture* target, unsigned char* out) {
  KAutoLock lock(m_csData);
  CGlxTexture* native = NativeOf(target);
  if (!native || !out) return false;
  return ReadTarget(native, out);
}

bool CGlxRender::SaveRenderTextureData(CRenderTexture* target, const wchar_t* path) {
  KAutoLock lock(m_csData);
  CGlxTexture* native = NativeOf(target);
  if (!native || native->Width() <= 0 || native->Height() <= 0) return false;
  // The cast comes first so that the product is computed in size_t and not in int.
  std::vector<unsigned char> pixels(static_cast<size_t>(native->Width()) * native->Height() * 4);
  if (!ReadTarget(native, pixels.data())) return false;
  CGImage* image = nullptr;
  unsigned int bitmapInfo = 1;  // R, G, B, A bytes, alpha premultiplied
  MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(pixels.data()), native->Width(), native->Height(),
                                native->Width() * 4, 8, image, bitmapInfo);
  if (!image) return false;
  MacUtil::Utf8 name(path);
  const bool saved = static_cast<char*>(name) && MacUtil::SaveImageAsPNG(image, name);
  image->Release();
  return saved;
}
