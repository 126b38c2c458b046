// Built-in media of the live publisher.
#ifndef ZORVIK_RTMP_PUBLISHER_DATA_H_
#define ZORVIK_RTMP_PUBLISHER_DATA_H_

#include <cstdint>

namespace zorvik {

constexpr uint32_t kSilenceFrameSize = 13;
constexpr int64_t kSilenceDuration441 = 232199;  // 1024 samples, 100-ns units
constexpr int64_t kSilenceDuration48 = 213333;
extern const uint8_t g_Silence_AAC_ADTS441[kSilenceFrameSize];
extern const uint8_t g_Silence_AAC_ADTS48[kSilenceFrameSize];
// Annex-B access unit of a white 1280x720 picture.
extern const uint8_t g_WhiteVideoIDR[];
extern const uint32_t kWhiteVideoIDRSize;

}  // namespace zorvik

#endif  // ZORVIK_RTMP_PUBLISHER_DATA_H_
