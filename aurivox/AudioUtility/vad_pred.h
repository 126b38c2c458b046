#ifndef AURIVOX_AUDIOUTILITY_VAD_PRED_H_
#define AURIVOX_AUDIOUTILITY_VAD_PRED_H_

#include <cstdint>

namespace aurivox {

// Decision of the voice-activity detector on one frame.
enum eVAD_Pred : int32_t {
  VAD_PRED_NONE = 0,  // detection off for the frame, or the network failed
  VAD_PRED_NOISE = 1,
  VAD_PRED_CLICK = 2,
  VAD_PRED_SPEECH = 3,
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_VAD_PRED_H_
