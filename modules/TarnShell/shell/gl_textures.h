// Texture helpers of the frame push, on the calling thread's current GL
// context, target GL_TEXTURE_2D.
#ifndef MODULES_TARNSHELL_SHELL_GL_TEXTURES_H_
#define MODULES_TARNSHELL_SHELL_GL_TEXTURES_H_

namespace tarnshell {

// RGBA, 8 bits a channel, level 0 only, no content.
void createTexture(unsigned* texture, int width, int height);
void getTextureSize(unsigned texture, int* width, int* height);
// Blits (0, 0, width, height) of |source| onto the same rectangle of
// |destination|; the caller's framebuffer bindings and scissor stay.
void copyTexture(unsigned source, unsigned destination, int width, int height);
// Copies |source| into *destination, (re)creating it at the source's size.
bool updateTexture(unsigned source, unsigned* destination);
void deleteTexture(unsigned* texture);

}  // namespace tarnshell

#endif  // MODULES_TARNSHELL_SHELL_GL_TEXTURES_H_
