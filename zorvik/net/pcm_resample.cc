#include "zorvik/net/pcm_resample.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

// Q15 weights of the previous and the new sample for the six frames.
constexpr int kPreviousWeight[6] = {32766, 27305, 21844, 16383, 10922, 5461};
constexpr int kNewWeight[6] = {0, 5461, 10922, 16383, 21844, 27305};

// One input sample: six stereo frames, both channels alike.
short* Interpolate(short previous, short sample, short* out) {
  for (int k = 0; k < 6; ++k) {
    const int value = (kPreviousWeight[k] * previous + kNewWeight[k] * sample) / 32768;
    *out++ = static_cast<short>(value);
    *out++ = static_cast<short>(value);
  }
  return out;
}

}  // namespace

void PCMResampler1Ch8Kto2Ch48K(const short* in, unsigned count, short* out) {
  thread_local short previous = 0;
  if (!in || !out) return;
  for (unsigned i = 0; i < count; ++i) {
    out = Interpolate(previous, in[i], out);
    previous = in[i];
  }
}

void G711_decode_and_PCMResampler(unsigned char* in, unsigned count, short* out, const short* table) {
  thread_local short previous = 0;
  if (!in || !out || !table) return;
  for (unsigned i = 0; i < count; ++i) {
    const short sample = table[in[i]];
    out = Interpolate(previous, sample, out);
    previous = sample;
  }
}

}  // namespace ZORVIK_NET_NAMESPACE
