#include "modules/TarnShell/shell/gl_textures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "modules/common/debug_print.h"

namespace tarnshell {

void createTexture(unsigned* texture, int width, int height) {
  if (!texture) return;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGenTextures(1, texture);
  glBindTexture(GL_TEXTURE_2D, *texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  dprintf("[%s] >> [%d] (%d x %d) \n", "createTexture", *texture, width, height);
}

void getTextureSize(unsigned texture, int* width, int* height) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (width) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
  if (height) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void copyTexture(unsigned source, unsigned destination, int width, int height) {
  GLint read = 0, draw = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, destination, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT1);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

bool updateTexture(unsigned source, unsigned* destination) {
  if (!source || !destination) {
    dprintf("[%s] >> invalid arguments: (%d, 0x%08X) \n", "updateTexture", source,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(destination)));
    return false;
  }
  int width = 0, height = 0;
  getTextureSize(source, &width, &height);
  if (*destination) {
    int w = 0, h = 0;
    getTextureSize(*destination, &w, &h);
    if (w != width || h != height) deleteTexture(destination);
  }
  if (!*destination && width > 0 && height > 0) createTexture(destination, width, height);
  if (!*destination) {
    dprintf("[%s] >> not copy finally... \n", "updateTexture");
    return false;
  }
  copyTexture(source, *destination, width, height);
  return true;
}

void deleteTexture(unsigned* texture) {
  if (!texture || !*texture) return;
  glDeleteTextures(1, texture);
  *texture = 0;
}

}  // namespace tarnshell
