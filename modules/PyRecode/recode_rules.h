// The arithmetic of a transcoding: output size, average bit rate and
// progress steps. Every input may come from a damaged file.
#ifndef MODULES_PYRECODE_RECODE_RULES_H_
#define MODULES_PYRECODE_RECODE_RULES_H_

#include <cstdint>

namespace pyrecode {

// A double truncated into int32, clamped; NaN gives 0.
int32_t ClampToInt32(double value);

// Sources wider than |maxWidth| are scaled down to it, the height
// truncated and then rounded up to a multiple of 4. False for sizes the
// encoder cannot take (below 2 or beyond 16384).
bool OutputSize(int32_t width, int32_t height, int32_t maxWidth, int32_t* outWidth,
                int32_t* outHeight);
// Odd sizes rounded down to even for the 4:2:0 encoder; true when changed.
bool MakeEven(int32_t* width, int32_t* height);

// fileBytes × 8 / seconds × 0.9 in bit/s, clamped to int32; 0 when the
// duration (100-ns units) is zero.
int32_t AverageBitRate(int64_t fileBytes, uint64_t duration100ns);

// Track bit rate in kbit/s from its total sample bytes.
int32_t TrackKbps(int64_t sampleBytes, double seconds);

// Percent of |duration100ns| reached at |seconds|, truncated; 0 without a
// duration.
int32_t ProgressPercent(double seconds, uint64_t duration100ns);
// Whether a percent is reported after |last|.
bool ProgressDue(int32_t percent, int32_t last);

// Thumbnail size: at most 256 wide, the height scaled with it (truncated).
void ThumbnailSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight);

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_RECODE_RULES_H_
