// JPEG encoding into memory through libjpeg-turbo.
#ifndef MODULES_PYVXGDIDRAWHELPER_PLATFORM_JPEG_MEMORY_H_
#define MODULES_PYVXGDIDRAWHELPER_PLATFORM_JPEG_MEMORY_H_

#include <cstdint>
#include <vector>

// Rows of cairo pixels (bytes B, G, R, A, premultiplied: alpha is dropped,
// which shows the picture over black); quality 1 to 100.
bool EncodeJpeg(const uint8_t* pixels, int stride, int width, int height, int quality, std::vector<uint8_t>* out);

#endif  // MODULES_PYVXGDIDRAWHELPER_PLATFORM_JPEG_MEMORY_H_
