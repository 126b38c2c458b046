// Prevention-byte removal on fuzzed bytes, then every kind of read the
// kernel makes: fixed fields, Exp-Golomb codes, the start-code test and the
// VC-1 bitplane decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/foundation/bit_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (bytes.empty()) bytes.push_back(0);
  zorvik::CBitReader reader(bytes.data(), static_cast<unsigned>(size - 1));
  reader.RemovePreventionCode(static_cast<int>(size - 1));
  unsigned char plane[64];
  zorvik::VC1Bitplane bitplane = {plane, sizeof(plane), false};
  {
    // The bitplane from the first bit, so every mode is one byte away.
    zorvik::CBitReader first(bytes.data(), static_cast<unsigned>(size - 1));
    const int width = 1 + control % 9, height = 1 + (control >> 4) % 9;
    // A refused plane is neither raw nor left with old values.
    if (!first.bitplane(&bitplane, width, height)) {
      if (bitplane.m_bRawMode) __builtin_trap();
      for (int i = 0; i < width * height; ++i) {
        if (plane[i] != 0) __builtin_trap();
      }
    }
  }
  for (int i = 0; i < 64; ++i) {
    switch ((control + i) % 6) {
      case 0: reader.u_1(); break;
      case 1: reader.u_n((control + i) % 33); break;
      case 2: reader.ue_v(); break;
      case 3: reader.se_v(); break;
      case 4: reader.IsNextStartCode(); break;
      case 5: reader.Look(17); break;
    }
  }
  reader.bitplane(&bitplane, 1 + control % 9, 1 + (control >> 4) % 9);

  int info = 0, value = 0;
  const int length = zorvik::GetVLCSymbol(bytes.data(), control % 16, &info, static_cast<int>(size - 1));
  if (length > 0) zorvik::linfo_ue(length, info, &value);
  return 0;
}
