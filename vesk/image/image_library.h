// libveskimage: decodes images from files and memory, fits them inside a
// maximum size with the aspect ratio kept, and offers size queries, pixel
// buffers for Python, opaque-run regions, PNG writing and conversion.
#ifndef VESK_IMAGE_IMAGE_LIBRARY_H_
#define VESK_IMAGE_IMAGE_LIBRARY_H_

#include <cstdint>

#include "modules/common/py_compat.h"

#include "modules/gfxsupport/platform/cg_image.h"

#define VESK_IMAGE_API __attribute__((visibility("default")))

extern "C" {
// The decoded image fitted inside maxWidth x maxHeight, or null. The
// caller releases it. The last three arguments are not read.
VESK_IMAGE_API CGImage* LoadImageEx(const wchar_t* path, int maxWidth, int maxHeight, bool* cancel, bool flag,
                                    int quality);
VESK_IMAGE_API CGImage* LoadImageFromString(const void* data, int size, int maxWidth, int maxHeight, void* spare,
                                            int spareInt);
}
VESK_IMAGE_API bool GetImageSize(const wchar_t* path, int32_t* width, int32_t* height);

// Entries that build Python objects: called with the interpreter lock held.
VESK_IMAGE_API PyObject* GetImageSize(const wchar_t* path);
VESK_IMAGE_API PyObject* LoadImage(const wchar_t* path, int maxWidth, int maxHeight, int quality);
VESK_IMAGE_API PyObject* LoadImageFromFileStream(const void* data, int size, int maxWidth, int maxHeight,
                                                 int spareInt);
VESK_IMAGE_API PyObject* CreateRegionFromBitmap(const void* pixels, int size, int width, int height,
                                                const char* format, int threshold);
VESK_IMAGE_API bool SavePNGImage(const wchar_t* path, const void* pixels, long byteCount, long width,
                                 long height, long bytesPerRow);
VESK_IMAGE_API bool Transcode(const char* destination, const char* source, int maxSide);
VESK_IMAGE_API int LoadImageAsync(const wchar_t* path, int, int);
VESK_IMAGE_API int RegUserLoadFile(const wchar_t*, const char*, const char*);

#endif  // VESK_IMAGE_IMAGE_LIBRARY_H_
