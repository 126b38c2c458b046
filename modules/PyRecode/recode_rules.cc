#include "modules/PyRecode/recode_rules.h"

#include <cmath>
#include <limits>

namespace pyrecode {

namespace {
constexpr int32_t kMaxSide = 16384;
constexpr int32_t kThumbWidth = 256;
}  // namespace

int32_t ClampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool OutputSize(int32_t width, int32_t height, int32_t maxWidth, int32_t* outWidth,
                int32_t* outHeight) {
  int32_t w = width, h = height;
  if (maxWidth > 0 && maxWidth < width) {
    float ratio = static_cast<float>(width) / static_cast<float>(maxWidth);
    h = ClampToInt32(static_cast<double>(static_cast<float>(height) / ratio));
    if (h % 4 != 0) h += 4 - h % 4;
    w = maxWidth;
  }
  *outWidth = w;
  *outHeight = h;
  return w >= 2 && h >= 2 && w <= kMaxSide && h <= kMaxSide;
}

bool MakeEven(int32_t* width, int32_t* height) {
  bool changed = (*width % 2) != 0 || (*height % 2) != 0;
  *width -= *width % 2;
  *height -= *height % 2;
  return changed;
}

int32_t AverageBitRate(int64_t fileBytes, uint64_t duration100ns) {
  if (duration100ns == 0 || fileBytes <= 0) return 0;
  double seconds = static_cast<double>(duration100ns) / 1e7;
  return ClampToInt32(static_cast<double>(fileBytes) * 8.0 / seconds * 0.9);
}

int32_t TrackKbps(int64_t sampleBytes, double seconds) {
  if (!(seconds > 0) || sampleBytes <= 0) return 0;
  return ClampToInt32(static_cast<double>(sampleBytes) * 8.0 / seconds / 1000.0);
}

int32_t ProgressPercent(double seconds, uint64_t duration100ns) {
  if (duration100ns == 0) return 0;
  return ClampToInt32(seconds / (static_cast<double>(duration100ns) / 1e7) * 100.0);
}

bool ProgressDue(int32_t percent, int32_t last) {
  return static_cast<int64_t>(percent) - last >= 2 || percent > 99;
}

void ThumbnailSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) {
  *outWidth = width;
  *outHeight = height;
  if (width > kThumbWidth) {
    float scale = static_cast<float>(width) / static_cast<float>(kThumbWidth);
    *outWidth = kThumbWidth;
    *outHeight = ClampToInt32(static_cast<double>(static_cast<float>(height) / scale));
  }
}

}  // namespace pyrecode
