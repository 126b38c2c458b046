// The sink of a render texture's frames. A render texture calls retain when
// the sink is attached, release when it is replaced or the render texture
// goes, and output at the end of every frame it renders, on the render
// thread with the renderer's context current. Slots are called by position
// from another module.
#ifndef MODULES_SCENEGL_API_RENDER_TEXTURE_OUTPUT_H_
#define MODULES_SCENEGL_API_RENDER_TEXTURE_OUTPUT_H_

class IRenderTextureOutput {
 public:
  virtual ~IRenderTextureOutput() = default;
  virtual int retain() = 0;
  virtual int release() = 0;
  // |context|: the renderer's GL context record (vesk::GlxContextRecord);
  // |texture|: the frame's GL texture name as a pointer-sized value.
  virtual bool output(void* context, void* texture) = 0;
};

#endif  // MODULES_SCENEGL_API_RENDER_TEXTURE_OUTPUT_H_
