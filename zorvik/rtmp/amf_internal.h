// Depth-carrying decoders shared by the AMF0 and AMF3 halves.
#ifndef ZORVIK_RTMP_AMF_INTERNAL_H_
#define ZORVIK_RTMP_AMF_INTERNAL_H_

#include "zorvik/rtmp/amf.h"

namespace zorvik::rtmp {

// Adds a copy of the record, or releases what it owns when memory is short.
void AddOrRelease(AmfObject* obj, AmfProperty* prop);

int DecodeAmf0Property(AmfProperty* prop, const char* p, int size, int decode_name, int depth);
int DecodeAmf0Object(AmfObject* obj, const char* p, int size, int decode_names, int depth);
int DecodeAmf0Array(AmfObject* obj, const char* p, int size, int count, int decode_names,
                    int depth);
int DecodeAmf3Property(AmfProperty* prop, const char* p, int size, int decode_name, int depth);
int DecodeAmf3Object(AmfObject* obj, const char* p, int size, int amf0_embedded, int depth);

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_AMF_INTERNAL_H_
