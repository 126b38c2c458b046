// DirectDraw Surface files with S3TC-compressed images (DXT1, DXT3, DXT5):
// the header, the image bytes, and a native texture of level 0.
#ifndef MODULES_SCENEGL_DDS_H_
#define MODULES_SCENEGL_DDS_H_

#include <cstddef>
#include <cstdint>

#include "modules/scenegl/render.h"

class CGlxTexture;

struct DDSIMAGE_INFO {
  int32_t width;
  int32_t height;
  int32_t depth;      // 0 unless the file gives one
  int32_t mipLevels;  // 1 unless the file gives them
  int32_t format;     // GL compressed format
  int32_t kind;       // DDS_KIND_*
  int32_t pitchOrLinearSize;
};
static_assert(sizeof(DDSIMAGE_INFO) == 28, "seven 32-bit fields");

constexpr int32_t DDS_KIND_2D = 3;
constexpr int32_t DDS_KIND_VOLUME = 4;
constexpr int32_t DDS_KIND_CUBE = 5;

// Magic and header of a DDS file.
constexpr size_t kDdsHeaderBytes = 128;

// Reads the magic and header from the first |n| bytes: E_INVALIDARG when
// too short or not a DDS file, E_FAIL for uncompressed or unknown content.
HRESULT DDS9ParseHeader(const unsigned char* bytes, size_t n, DDSIMAGE_INFO* info);
// Bytes of level 0 of the image: 4 x 4 blocks of 8 (DXT1) or 16 bytes;
// 0 for a format that is not one of the three, or a negative size.
uint64_t DDS9ImageBytes(const DDSIMAGE_INFO& info);

// With |fd| the open descriptor, positioned at the image data, goes to the
// caller; without it the file is closed.
HRESULT DDS9GetImageInfoFromFile(const wchar_t* path, DDSIMAGE_INFO* info, int* fd);
// Every byte after the header, in a new[] array the caller frees.
HRESULT DDS9GetImageDataFromFile(int fd, DDSIMAGE_INFO* info, unsigned char*& data, int& size);
// A valid native texture of level 0 in |out|, or E_FAIL; needs a current
// OpenGL context.
HRESULT DDS9CreateTextureFromFile(int fd, DDSIMAGE_INFO* info, CGlxTexture** out);

#endif  // MODULES_SCENEGL_DDS_H_
