#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/gfxsupport/platform/image_formats.h"

namespace MacUtil {
namespace formats {
namespace {

struct ByteSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<ByteSource*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), source->size - source->pos);
  std::memcpy(out, source->data + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

uint32_t Premultiplied(const GifColorType& c) {
  return 0xFF000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
}

// Decodes the frame just described row by row onto the screen-sized image,
// so nothing is allocated from the frame's declared size but one row.
CGImage* DrawFrame(GifFileType* gif, int transparent) {
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 ||
      static_cast<int64_t>(desc.Width) * desc.Height > kMaxImagePixels)
    return nullptr;
  std::unique_ptr<CGImage, void (*)(CGImage*)> image(CGImage::Create(gif->SWidth, gif->SHeight),
                                                      [](CGImage* i) { i->Release(); });
  if (!image) return nullptr;
  // A missing colour table reads the indices as grey levels.
  uint32_t palette[256];
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  for (int i = 0; i < 256; ++i) {
    if (map && i < map->ColorCount) {
      palette[i] = Premultiplied(map->Colors[i]);
    } else {
      GifColorType grey{static_cast<GifByteType>(map ? 0 : i), static_cast<GifByteType>(map ? 0 : i),
                        static_cast<GifByteType>(map ? 0 : i)};
      palette[i] = Premultiplied(grey);
    }
  }
  if (transparent >= 0 && transparent < 256) palette[transparent] = 0;

  uint8_t* pixels = image->Data();
  int stride = image->BytesPerRow();
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  auto drawRow = [&](int row) {
    int y = desc.Top + row;
    if (y < 0 || y >= image->Height()) return;
    auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<long>(y) * stride);
    for (int x = 0; x < desc.Width; ++x) {
      int dx = desc.Left + x;
      if (dx < image->Width()) out[dx] = palette[line[static_cast<size_t>(x)]];
    }
  };
  static const int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};
  int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    int start = desc.Interlace ? kPassStart[pass] : 0, step = desc.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return nullptr;
      drawRow(row);
    }
  }
  cairo_surface_mark_dirty(image->Surface());
  return image.release();
}

}  // namespace

bool IsGIF(const uint8_t* data, size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

bool ReadGIFSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (!IsGIF(data, size) || size < 10) return false;
  int w = data[6] | (data[7] << 8), h = data[8] | (data[9] << 8);
  if (w == 0 || h == 0) return false;
  *width = w;
  *height = h;
  return true;
}

CGImage* DecodeGIF(const uint8_t* data, size_t size) {
  int w, h;
  if (!ReadGIFSize(data, size, &w, &h)) return nullptr;
  ByteSource source{data, size, 0};
  int error = 0;
  GifHandle gif(DGifOpen(&source, &ReadGifBytes, &error));
  if (!gif) return nullptr;
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return nullptr;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return nullptr;
      return DrawFrame(gif.get(), transparent);
    }
    if (type != EXTENSION_RECORD_TYPE) return nullptr;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return nullptr;
    // Graphics control: length, flags (bit 0: transparent index set), delay, index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
      transparent = (block[1] & 1) ? block[4] : -1;
    while (block) {
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return nullptr;
    }
  }
}

}  // namespace formats
}  // namespace MacUtil
