// AMF0 decoder. Every read is bounded by the given size; containers nested
// deeper than kAmfMaxDepth fail.
#include <cstdint>
#include <cstring>

#include "zorvik/rtmp/amf.h"
#include "zorvik/rtmp/amf_internal.h"

namespace {

uint64_t GetBigEndian(const char* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<uint8_t>(p[i]);
  return value;
}

}  // namespace

unsigned short AMF_DecodeInt16(const char* data) {
  return static_cast<unsigned short>(GetBigEndian(data, 2));
}
unsigned int AMF_DecodeInt24(const char* data) {
  return static_cast<unsigned>(GetBigEndian(data, 3));
}
unsigned int AMF_DecodeInt32(const char* data) {
  return static_cast<unsigned>(GetBigEndian(data, 4));
}

void AMF_DecodeString(const char* data, AmfString* str) {
  str->av_len = AMF_DecodeInt16(data);
  str->av_val = str->av_len > 0 ? const_cast<char*>(data + 2) : nullptr;
}

void AMF_DecodeLongString(const char* data, AmfString* str) {
  str->av_len = static_cast<int>(AMF_DecodeInt32(data));
  str->av_val = str->av_len > 0 ? const_cast<char*>(data + 4) : nullptr;
}

double AMF_DecodeNumber(const char* data) {
  uint64_t bits = GetBigEndian(data, 8);
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

int AMF_DecodeBoolean(const char* data) { return *data != 0; }

namespace zorvik::rtmp {

void AddOrRelease(AmfObject* obj, AmfProperty* prop) {
  int before = obj->o_num;
  AMF_AddProp(obj, prop);
  if (obj->o_num == before) AMFProp_Reset(prop);
}

int DecodeAmf0Property(AmfProperty* prop, const char* p, int size, int decode_name, int depth) {
  prop->p_name = {nullptr, 0};
  prop->p_type = AMF_INVALID;
  memset(&prop->p_vu, 0, sizeof prop->p_vu);
  prop->p_UTCoffset = 0;
  if (!p || size <= 0 || (decode_name && size < 4)) return -1;
  const char* start = p;
  if (decode_name) {
    int n = AMF_DecodeInt16(p);
    if (n > size - 2) return -1;
    AMF_DecodeString(p, &prop->p_name);
    p += 2 + n;
    size -= 2 + n;
    if (size <= 0) return -1;
  }
  uint8_t marker = static_cast<uint8_t>(*p++);
  int left = size - 1;
  int used = 0;
  switch (marker) {
    case AMF_NUMBER:
      if (left < 8) return -1;
      prop->p_vu.p_number = AMF_DecodeNumber(p);
      used = 8;
      break;
    case AMF_BOOLEAN:
      if (left < 1) return -1;
      prop->p_vu.p_number = AMF_DecodeBoolean(p) ? 1.0 : 0.0;
      used = 1;
      break;
    case AMF_STRING: {
      if (left < 2) return -1;
      int n = AMF_DecodeInt16(p);
      if (n + 2 > left) return -1;
      AMF_DecodeString(p, &prop->p_vu.p_aval);
      used = n + 2;
      break;
    }
    case AMF_OBJECT:
    case AMF_ECMA_ARRAY: {
      int skip = marker == AMF_ECMA_ARRAY ? 4 : 0;
      if (left < skip) return -1;
      int n = DecodeAmf0Object(&prop->p_vu.p_object, p + skip, left - skip, 1, depth + 1);
      if (n < 0) {
        AMF_Reset(&prop->p_vu.p_object);
        return -1;
      }
      used = n + skip;
      break;
    }
    case AMF_NULL:
    case AMF_UNDEFINED:
    case AMF_UNSUPPORTED:
      marker = AMF_NULL;
      break;
    case AMF_STRICT_ARRAY: {
      if (left < 4) return -1;
      uint32_t count = AMF_DecodeInt32(p);
      // Every element takes at least one byte.
      if (count > static_cast<uint32_t>(left - 4)) return -1;
      int n = DecodeAmf0Array(&prop->p_vu.p_object, p + 4, left - 4, static_cast<int>(count), 0,
                              depth + 1);
      if (n < 0) {
        AMF_Reset(&prop->p_vu.p_object);
        return -1;
      }
      used = n + 4;
      break;
    }
    case AMF_DATE:
      if (left < 10) return -1;
      prop->p_vu.p_number = AMF_DecodeNumber(p);
      prop->p_UTCoffset = static_cast<int16_t>(AMF_DecodeInt16(p + 8));
      used = 10;
      break;
    case AMF_LONG_STRING:
    case AMF_XML_DOC: {
      if (left < 4) return -1;
      uint32_t n = AMF_DecodeInt32(p);
      if (static_cast<uint64_t>(n) + 4 > static_cast<uint64_t>(left)) return -1;
      AMF_DecodeLongString(p, &prop->p_vu.p_aval);
      used = static_cast<int>(n) + 4;
      if (marker == AMF_LONG_STRING) marker = AMF_STRING;
      break;
    }
    case AMF_AVMPLUS: {
      int n = DecodeAmf3Object(&prop->p_vu.p_object, p, left, 1, depth + 1);
      if (n < 0) {
        AMF_Reset(&prop->p_vu.p_object);
        return -1;
      }
      used = n;
      marker = AMF_OBJECT;
      break;
    }
    default:
      return -1;
  }
  prop->p_type = static_cast<AmfType>(marker);
  return static_cast<int>(p - start) + used;
}

int DecodeAmf0Object(AmfObject* obj, const char* p, int size, int decode_names, int depth) {
  obj->o_num = 0;
  obj->o_props = nullptr;
  if (depth > kAmfMaxDepth) return -1;
  if (size <= 0) return 0;
  const char* start = p;
  while (size > 0) {
    if (size >= 3 && AMF_DecodeInt24(p) == AMF_OBJECT_END) {
      p += 3;
      break;
    }
    AmfProperty prop;
    int n = DecodeAmf0Property(&prop, p, size, decode_names, depth);
    if (n < 0) return -1;
    if (n > size) {
      AMFProp_Reset(&prop);
      return -1;
    }
    AddOrRelease(obj, &prop);
    size -= n;
    p += n;
  }
  return static_cast<int>(p - start);
}

int DecodeAmf0Array(AmfObject* obj, const char* p, int size, int count, int decode_names,
                    int depth) {
  obj->o_num = 0;
  obj->o_props = nullptr;
  if (depth > kAmfMaxDepth) return -1;
  if (count <= 0) return 0;
  const char* start = p;
  int decoded = 0;
  while (size > 0) {
    AmfProperty prop;
    int n = DecodeAmf0Property(&prop, p, size, decode_names, depth);
    if (n < 0) return -1;
    AddOrRelease(obj, &prop);
    size -= n;
    p += n;
    if (++decoded == count) return static_cast<int>(p - start);
  }
  return -1;
}

}  // namespace zorvik::rtmp

int AMFProp_Decode(AmfProperty* prop, const char* pBuffer, int nSize, int bDecodeName) {
  return zorvik::rtmp::DecodeAmf0Property(prop, pBuffer, nSize, bDecodeName, 0);
}

int AMF_Decode(AmfObject* obj, const char* pBuffer, int nSize, int bDecodeName) {
  return zorvik::rtmp::DecodeAmf0Object(obj, pBuffer, nSize, bDecodeName, 0);
}

int AMF_DecodeArray(AmfObject* obj, const char* pBuffer, int nSize, int nArrayLen,
                    int bDecodeName) {
  return zorvik::rtmp::DecodeAmf0Array(obj, pBuffer, nSize, nArrayLen, bDecodeName, 0);
}
