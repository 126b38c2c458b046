// Big-endian fields of binary messages. Writers return the bytes they take;
// readers return the bytes they consumed, 0 for a null pointer and -1 when
// the input is too short.
#ifndef ZORVIK_NET_BYTE_FIELDS_H_
#define ZORVIK_NET_BYTE_FIELDS_H_

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// Each writes only when `out` is non-null, so a null pass measures a message.
int InsertByte(unsigned char* out, unsigned char value);
int InsertInt(unsigned char* out, unsigned value);
// A 4-byte length and the text without its NUL; with a null out or text,
// nothing is written and 4 is returned.
int InsertString(unsigned char* out, const char* text);

int ReadByte(unsigned char* in, unsigned available, unsigned char* out);
int ReadInt(unsigned char* in, unsigned available, unsigned* out);
// A length-prefixed text copied with a NUL into `out` of `size` bytes; -1
// when the text runs past `available` or does not fit with its NUL.
int ReadString(unsigned char* in, unsigned available, char* out, unsigned size);

unsigned Round4(unsigned n);
// Decimal digits only (no sign, no spaces, wraps on overflow); 0 otherwise.
unsigned atou(char* text);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_BYTE_FIELDS_H_
