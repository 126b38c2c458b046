// Arbitrary wide text as a face string.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vesk/font/face_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<wchar_t> face(size / sizeof(wchar_t) + 1, 0);
  std::memcpy(face.data(), data, size / sizeof(wchar_t) * sizeof(wchar_t));
  vesk_font::FaceOptions options;
  ClearType mode = AutoClearType;
  vesk_font::ParseFace(face.data(), 30.0f, &options, &mode);
  return 0;
}
