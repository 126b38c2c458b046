// 8 kHz mono to 48 kHz stereo by linear interpolation: each input sample
// gives six stereo frames stepping from the previous sample towards it. The
// previous sample is carried over between calls on the same thread.
#ifndef ZORVIK_NET_PCM_RESAMPLE_H_
#define ZORVIK_NET_PCM_RESAMPLE_H_

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// `out` receives 12 samples per input sample.
void PCMResampler1Ch8Kto2Ch48K(const short* in, unsigned count, short* out);
// The same after mapping each byte through a 256-entry G.711 table.
void G711_decode_and_PCMResampler(unsigned char* in, unsigned count, short* out, const short* table);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_PCM_RESAMPLE_H_
