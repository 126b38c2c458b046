#include "zorvik/playback/wfopen.h"

#include <string>

#include "zorvik/playback/http_stream.h"

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (!path || !mode) return nullptr;
  std::string narrowPath = zorvik::WideToUtf8(path);
  std::string narrowMode = zorvik::WideToUtf8(mode);
  if (narrowPath.empty() || narrowMode.empty()) return nullptr;
  return fopen(narrowPath.c_str(), narrowMode.c_str());
}
