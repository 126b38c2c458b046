// Conversions between Python answers and the library's values that both the
// client binding and the callback factory need.
#ifndef MODULES_PYSEALCLIENT_SEAL_VALUES_H_
#define MODULES_PYSEALCLIENT_SEAL_VALUES_H_

#include <cstdint>
#include <string>

#include "modules/PySealClient/vxsm_interfaces.h"

namespace seal {

// A time in the library's unsigned 64-bit form, truncated from a Python
// number held as double; negative, NaN or too large values are refused
// rather than left to an undefined conversion.
bool TimeFromDouble(double value, uint64_t* out);

// The text of a library string; a missing one reads as empty.
const char* TextOf(const VXE2EE::BaseObject::ICharString* text);

// Masked form of a key text for log lines: its first characters and length.
std::string MaskedKey(const char* text);

}  // namespace seal

#endif  // MODULES_PYSEALCLIENT_SEAL_VALUES_H_
