// Raw pixels from outside into textures on the counting backend: a buffer
// texture made from them (size and byte layout from the input) and a
// dynamic texture updated with them at input-chosen offsets and pitch, then
// applied so the staged block is uploaded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/scenegl/fuzz/renderer_fixture.h"
#include "modules/scenegl/texture_buffer.h"

namespace {

using scenegl_fuzz::Bytes;

scenegl_fuzz::RendererFixture& Shared() {
  static auto* fixture = new scenegl_fuzz::RendererFixture;
  return *fixture;
}

const char* const kLayouts[] = {"ARGB", "RGBA", "BGRA", "ABGR", "RGB", "BGR", "A8", "L8", "XRGB", "", "ARG"};
const TexFormat kFormats[] = {TEX_FMT_ARGB, TEX_FMT_ABGR, TEX_FMT_XRGB, TEX_FMT_RGB, TEX_FMT_A8,
                              TEX_FMT_RGBA, TEX_FMT_BGRA, TEX_FMT_AC16};

unsigned int Small(Bytes& in) { return in.Byte() % 80; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scenegl_fuzz::RendererFixture& f = Shared();
  Bytes in(data, size);
  const unsigned int width = Small(in), height = Small(in);
  const char* layout = kLayouts[in.Byte() % 11];
  const TexFormat format = kFormats[in.Byte() % 8];
  const unsigned int dstX = Small(in), dstY = Small(in), srcX = Small(in), srcY = Small(in);
  const unsigned int pitch = static_cast<unsigned int>(in.Byte()) * 4 + in.Byte() % 4;
  const unsigned int updateWidth = Small(in), updateHeight = Small(in);
  const bool keep = in.Byte() & 1;
  const size_t head = 13;
  // The pixels: exactly the bytes left, whatever the sizes above claim.
  std::vector<char> pixels(size > head ? data + head : data + size, data + size);
  const int length = static_cast<int>(pixels.size());

  CBufferTexture* raw = new CBufferTexture(f.render);
  raw->CreateFromRaw(pixels.data(), length, width, height, layout, keep, nullptr, true);
  raw->Apply(0);
  raw->Release();

  CDynamicTexture* dynamic = new CDynamicTexture(f.render);
  if (dynamic->Create(width, height, format, 1)) {
    dynamic->Update(static_cast<void*>(pixels.data()), length, dstX, dstY, srcX, srcY, pitch, updateWidth,
                    updateHeight);
    dynamic->Apply(0);
  }
  dynamic->Release();
  // The counting backend's call log would grow with every input.
  if (TestBackend* backend = TestBackend::Last()) backend->ClearCalls();
  return 0;
}
