// Checksums of the socket library.
#ifndef ZORVIK_NET_CRC_H_
#define ZORVIK_NET_CRC_H_

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// IEEE 802.3 CRC-32 (reflected 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF); 0 for no data.
unsigned GenCRC32(const unsigned char* data, unsigned length);
// CRC-32C (Castagnoli, reflected 0x82F63B78, initial value and final XOR
// 0xFFFFFFFF), eight bytes at a time once the data is 8-byte aligned.
unsigned GenCRC32C(const unsigned char* data, unsigned length);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_CRC_H_
