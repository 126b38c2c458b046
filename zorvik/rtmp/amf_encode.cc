// AMF0 encoder: each writer returns the position after what it wrote, or
// null when the value does not fit between output and outend.
#include <cstring>

#include "zorvik/rtmp/amf.h"

namespace {

char* PutBigEndian(char* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return out + bytes;
}

char* EncodeName(char* output, char* outend, const AmfString* name) {
  if (output + 2 + name->av_len > outend) return nullptr;
  output = PutBigEndian(output, static_cast<uint16_t>(name->av_len), 2);
  if (name->av_len > 0) memcpy(output, name->av_val, name->av_len);
  return output + name->av_len;
}

}  // namespace

char* AMF_EncodeInt16(char* output, char* outend, int nVal) {
  if (output + 2 > outend) return nullptr;
  return PutBigEndian(output, static_cast<uint32_t>(nVal), 2);
}

char* AMF_EncodeInt24(char* output, char* outend, int nVal) {
  if (output + 3 > outend) return nullptr;
  return PutBigEndian(output, static_cast<uint32_t>(nVal), 3);
}

char* AMF_EncodeInt32(char* output, char* outend, int nVal) {
  if (output + 4 > outend) return nullptr;
  return PutBigEndian(output, static_cast<uint32_t>(nVal), 4);
}

char* AMF_EncodeString(char* output, char* outend, const AmfString* str) {
  // Room for the long form is asked of both forms.
  if (output + 5 + str->av_len > outend) return nullptr;
  if (str->av_len < 65536) {
    *output++ = AMF_STRING;
    output = PutBigEndian(output, static_cast<uint32_t>(str->av_len), 2);
  } else {
    *output++ = AMF_LONG_STRING;
    output = PutBigEndian(output, static_cast<uint32_t>(str->av_len), 4);
  }
  if (str->av_len > 0) memcpy(output, str->av_val, str->av_len);
  return output + str->av_len;
}

char* AMF_EncodeNumber(char* output, char* outend, double dVal) {
  if (output + 9 > outend) return nullptr;
  *output++ = AMF_NUMBER;
  uint64_t bits;
  memcpy(&bits, &dVal, sizeof bits);
  return PutBigEndian(output, bits, 8);
}

char* AMF_EncodeBoolean(char* output, char* outend, int bVal) {
  if (output + 2 > outend) return nullptr;
  *output++ = AMF_BOOLEAN;
  *output++ = bVal ? 0x01 : 0x00;
  return output;
}

char* AMF_EncodeNamedString(char* output, char* outend, const AmfString* name,
                            const AmfString* value) {
  output = EncodeName(output, outend, name);
  return output ? AMF_EncodeString(output, outend, value) : nullptr;
}

char* AMF_EncodeNamedNumber(char* output, char* outend, const AmfString* name, double dVal) {
  output = EncodeName(output, outend, name);
  return output ? AMF_EncodeNumber(output, outend, dVal) : nullptr;
}

char* AMF_EncodeNamedBoolean(char* output, char* outend, const AmfString* name, int bVal) {
  output = EncodeName(output, outend, name);
  return output ? AMF_EncodeBoolean(output, outend, bVal) : nullptr;
}

namespace {

// Properties until the first that does not fit; the container still closes.
char* EncodeProperties(AmfObject* obj, char* out, char* end) {
  for (int i = 0; i < obj->o_num; ++i) {
    char* next = AMFProp_Encode(&obj->o_props[i], out, end);
    if (!next) break;
    out = next;
  }
  return out;
}

char* EncodeEndMarker(char* out, char* end) {
  if (out + 3 > end) return nullptr;
  return PutBigEndian(out, AMF_OBJECT_END, 3);
}

}  // namespace

char* AMF_Encode(AmfObject* obj, char* pBuffer, char* pBufEnd) {
  if (pBuffer + 4 >= pBufEnd) return nullptr;
  *pBuffer++ = AMF_OBJECT;
  return EncodeEndMarker(EncodeProperties(obj, pBuffer, pBufEnd), pBufEnd);
}

char* AMF_EncodeEcmaArray(AmfObject* obj, char* pBuffer, char* pBufEnd) {
  if (pBuffer + 4 >= pBufEnd) return nullptr;
  *pBuffer++ = AMF_ECMA_ARRAY;
  pBuffer = AMF_EncodeInt32(pBuffer, pBufEnd, obj->o_num);
  if (!pBuffer) return nullptr;
  return EncodeEndMarker(EncodeProperties(obj, pBuffer, pBufEnd), pBufEnd);
}

char* AMF_EncodeArray(AmfObject* obj, char* pBuffer, char* pBufEnd) {
  if (pBuffer + 4 >= pBufEnd) return nullptr;
  *pBuffer++ = AMF_STRICT_ARRAY;
  pBuffer = AMF_EncodeInt32(pBuffer, pBufEnd, obj->o_num);
  if (!pBuffer) return nullptr;
  return EncodeProperties(obj, pBuffer, pBufEnd);
}

char* AMFProp_Encode(AmfProperty* prop, char* pBuffer, char* pBufEnd) {
  if (prop->p_type == AMF_INVALID) return nullptr;
  if (prop->p_type == AMF_NULL) {
    if (pBuffer + 1 >= pBufEnd) return nullptr;
    *pBuffer++ = AMF_NULL;
    return pBuffer;
  }
  if (pBuffer + prop->p_name.av_len + 3 >= pBufEnd) return nullptr;
  if (prop->p_name.av_len) pBuffer = EncodeName(pBuffer, pBufEnd, &prop->p_name);
  switch (prop->p_type) {
    case AMF_NUMBER:
      return AMF_EncodeNumber(pBuffer, pBufEnd, prop->p_vu.p_number);
    case AMF_BOOLEAN:
      return AMF_EncodeBoolean(pBuffer, pBufEnd, prop->p_vu.p_number != 0.0);
    case AMF_STRING:
      return AMF_EncodeString(pBuffer, pBufEnd, &prop->p_vu.p_aval);
    case AMF_OBJECT:
      return AMF_Encode(&prop->p_vu.p_object, pBuffer, pBufEnd);
    case AMF_ECMA_ARRAY:
      return AMF_EncodeEcmaArray(&prop->p_vu.p_object, pBuffer, pBufEnd);
    case AMF_STRICT_ARRAY:
      return AMF_EncodeArray(&prop->p_vu.p_object, pBuffer, pBufEnd);
    default:
      return nullptr;
  }
}
