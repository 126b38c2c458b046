#ifndef AURIVOX_AUDIOUTILITY_SPEECH_MODELS_H_
#define AURIVOX_AUDIOUTILITY_SPEECH_MODELS_H_

namespace aurivox {

// One-state Gaussian-mixture model in the cost form of VXSD_CHMM.
struct SpeechModelParams {
  int dimensions;
  int mixtures;
  const float* constants;   // mixtures
  const float* means;       // mixtures x dimensions
  const float* deviations;  // mixtures x dimensions
};

// Written by tools/train_speech_models.py.
extern const SpeechModelParams kSpeechModel1;
extern const SpeechModelParams kNonSpeechModel1;
extern const SpeechModelParams kSpeechModel2;
extern const SpeechModelParams kNonSpeechModel2;

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_SPEECH_MODELS_H_
