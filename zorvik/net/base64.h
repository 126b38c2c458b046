// Base64 of RFC 4648 (standard alphabet, '=' padding, no line breaks).
#ifndef ZORVIK_NET_BASE64_H_
#define ZORVIK_NET_BASE64_H_

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// Characters needed for `length` bytes, the terminating NUL included.
unsigned long long Base64EncodedSize(unsigned long long length);

// Both write the encoding and a NUL and return the number of characters;
// 0, with nothing written, for a null pointer, a negative length or an
// output smaller than Base64EncodedSize(length).
int ATLBase64Encode(const unsigned char* data, int length, char* out, unsigned size);
int Base64Encode(unsigned char* data, unsigned length, char* out, unsigned size);

// Decodes up to `length` characters or the first NUL, skipping characters
// outside the alphabet ('=' included); each group of n symbols gives
// 6n/8 bytes. On entry *out_length is the capacity of out; on return the
// decoded byte count, also when groups past the capacity were left unwritten.
// True only when everything was written: false for null text or out_length,
// a null out (count only) or an overflow.
bool Base64Decode(const unsigned char* text, int length, unsigned char* out, int* out_length);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_BASE64_H_
