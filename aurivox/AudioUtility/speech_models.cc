// Written by tools/train_speech_models.py: the two-dimensional models, the
// mixture constants and the first mixtures are the classifier's fixed values;
// mixtures 2 to 6 of the four-dimensional models are trained on espeak-ng
// speech and sox noise and silence.
#include "aurivox/AudioUtility/speech_models.h"

namespace aurivox {
namespace {

const float kS1Constants[] = {6.260921f, 5.846904f, 2.90117f, 4.267184f, 2.783225f, 3.631161f};
const float kS1Means[] = {0.641798f, 3.89647f, 3.18271f, 1.03078f, 1.02264f, 11.37141f, 10.25298f, 7.503468f, 1.07833f, 7.56008f, 6.808158f, 3.001427f, 0.3534146f, 4.875974f, 3.469445f, 1.966953f, 1.05976f, 1.9461f, 2.171967f, 7.661914f, 0.9093711f, 4.827677f, 4.789379f, 7.335397f};
const float kS1Devs[] = {0.754595f, 1.17404f, 0.849083f, 1.25292f, 0.3081427f, 4.609042f, 2.886523f, 5.335536f, 0.3265682f, 1.597064f, 1.13526f, 1.914386f, 0.05f, 0.05f, 0.2877411f, 0.3253129f, 0.3584397f, 1.095985f, 1.080227f, 6.167911f, 0.3342283f, 0.9925448f, 0.9272303f, 6.350206f};
const float kN1Constants[] = {7.124185f, 9.73633f, 1.236696f, 2.611876f, 6.13223f, -0.758344f};
const float kN1Means[] = {1.35849f, 0.523023f, 0.615608f, 1.85815f, -0.6806871f, -1.00581f, -1.100498f, -1.081923f, -2.276158f, -0.9944481f, -1.091455f, -1.041468f, 0.6193265f, -1.052885f, -1.160956f, -1.15498f, -2.094043f, -1.029129f, -1.126149f, -1.075511f, -1.832162f, -1.002368f, -1.098051f, -1.080667f};
const float kN1Devs[] = {0.755292f, 0.766608f, 0.929076f, 1.13196f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.2152899f, 0.05f, 0.05f, 0.05f, 0.5356432f, 0.05f, 0.05f, 0.05f};
const float kS2Constants[] = {4.049195f, 1.981571f};
const float kS2Means[] = {3.03856f, 0.979643f, 0.366436f, 0.748105f};
const float kS2Devs[] = {1.51992f, 1.16783f, 0.697914f, 1.33257f};
const float kN2Constants[] = {0.279377f, 9.131573f};
const float kN2Means[] = {-0.68196f, -0.651693f, 0.058111f, 8.21819f};
const float kN2Devs[] = {0.468376f, 0.448559f, 1.27226f, 1.96366f};

}  // namespace

const SpeechModelParams kSpeechModel1 = {4, 6, kS1Constants, kS1Means, kS1Devs};
const SpeechModelParams kNonSpeechModel1 = {4, 6, kN1Constants, kN1Means, kN1Devs};
const SpeechModelParams kSpeechModel2 = {2, 2, kS2Constants, kS2Means, kS2Devs};
const SpeechModelParams kNonSpeechModel2 = {2, 2, kN2Constants, kN2Means, kN2Devs};

}  // namespace aurivox
