// AMF0 and AMF3 decoders on arbitrary bytes: nothing read outside the input,
// everything decoded released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/rtmp/amf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Copy so the sanitizer sees the exact end of the input.
  std::vector<char> bytes(data + 1, data + size);
  const char* p = bytes.data();
  const int n = static_cast<int>(bytes.size());
  AmfObject obj;
  switch (data[0] % 4) {
    case 0:
      AMF_Decode(&obj, p, n, 1);
      break;
    case 1:
      AMF3_Decode(&obj, p, n, 0);
      break;
    case 2: {
      AmfProperty prop;
      if (AMFProp_Decode(&prop, p, n, 0) >= 0) AMFProp_Reset(&prop);
      return 0;
    }
    default: {
      AmfProperty prop;
      if (AMF3Prop_Decode(&prop, p, n, data[0] & 4) >= 0) AMFProp_Reset(&prop);
      return 0;
    }
  }
  AMF_Dump(&obj);
  AMF_Reset(&obj);
  return 0;
}
