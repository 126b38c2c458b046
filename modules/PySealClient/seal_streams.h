// The stream loops: data handed to the library's stream objects in fixed
// steps, then the rest to Final. No Python here; the caller has released the
// interpreter lock.
#ifndef MODULES_PYSEALCLIENT_SEAL_STREAMS_H_
#define MODULES_PYSEALCLIENT_SEAL_STREAMS_H_

#include <cstdint>
#include <string>

#include "modules/PySealClient/vxsm_interfaces.h"

namespace seal {

// Step sizes the library expects of each Update.
constexpr int32_t kEncryptStep = 80;
constexpr int32_t kDecryptStep = 32;

struct EncryptedStream {
  std::string first;   // Base64 of the first stream parameter
  std::string second;  // Base64 of the second stream parameter
  std::string data;    // exactly as long as the input
};

// False on any negative library result or a written count that would make
// the loop overrun or stop advancing.
bool EncryptStream(VXE2EE::Core::IVXE2EEClient* client, VXE2EE::Core::E2EEHelper* helper, const uint8_t* data,
                   int32_t size, EncryptedStream* out);

bool DecryptStream(VXE2EE::Core::IVXE2EEClient* client, VXE2EE::CryptoObject::CryptoObjectFactory* objects,
                   VXE2EE::Core::E2EEHelper* helper, const uint8_t* data, int32_t size, const char* first,
                   const char* second, std::string* out);

}  // namespace seal

#endif  // MODULES_PYSEALCLIENT_SEAL_STREAMS_H_
