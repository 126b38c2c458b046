// AMF3 decoder (values are only read). References are never resolved; they
// yield empty values. An invalid object reports the whole size as consumed.
#include <cstdlib>
#include <cstring>

#include "zorvik/rtmp/amf.h"
#include "zorvik/rtmp/amf_internal.h"

namespace {

constexpr int32_t kU29Max = 0x0FFFFFFF;

}  // namespace

int Amf3ReadIntegerBounded(const char* data, int size, int32_t* valp) {
  int i = 0;
  int32_t val = 0;
  while (i < 3) {
    if (i >= size) return -1;
    uint8_t b = static_cast<uint8_t>(data[i]);
    val = (val << 7) | (b & 0x7f);
    ++i;
    if (!(b & 0x80)) {
      *valp = val;
      return i;
    }
  }
  if (i >= size) return -1;
  val = (val << 8) | static_cast<uint8_t>(data[3]);
  if (val > kU29Max) val -= 1 << 29;
  *valp = val;
  return 4;
}

int AMF3ReadInteger(const char* data, int32_t* valp) {
  return Amf3ReadIntegerBounded(data, 4, valp);
}

int Amf3ReadStringBounded(const char* data, int size, AmfString* str) {
  int32_t ref = 0;
  int len = Amf3ReadIntegerBounded(data, size, &ref);
  if (len < 0 || ref < 0) return -1;
  if (!(ref & 1)) {
    *str = {nullptr, 0};
    return len;
  }
  int n = ref >> 1;
  if (n > size - len) return -1;
  str->av_val = n > 0 ? const_cast<char*>(data + len) : nullptr;
  str->av_len = n;
  return len + n;
}

int AMF3ReadString(const char* data, AmfString* str) {
  int32_t ref = 0;
  int len = AMF3ReadInteger(data, &ref);
  if (!(ref & 1)) {
    *str = {nullptr, 0};
    return len;
  }
  str->av_len = ref >> 1;
  str->av_val = const_cast<char*>(data + len);
  return len + str->av_len;
}

namespace zorvik::rtmp {

int DecodeAmf3Property(AmfProperty* prop, const char* p, int size, int decode_name, int depth) {
  prop->p_name = {nullptr, 0};
  prop->p_type = AMF_INVALID;
  memset(&prop->p_vu, 0, sizeof prop->p_vu);
  prop->p_UTCoffset = 0;
  if (!p || size <= 0) return -1;
  const char* start = p;
  if (decode_name) {
    AmfString name;
    int n = Amf3ReadStringBounded(p, size, &name);
    if (n < 0) return -1;
    // A nameless entry ends the list of dynamic members.
    if (name.av_len <= 0) return n;
    if (n >= size) return -1;
    prop->p_name = name;
    p += n;
    size -= n;
  }
  uint8_t marker = static_cast<uint8_t>(*p++);
  int left = size - 1;
  int used = 0;
  AmfType type = AMF_NULL;
  switch (marker) {
    case AMF3_UNDEFINED:
    case AMF3_NULL:
      break;
    case AMF3_FALSE:
    case AMF3_TRUE:
      type = AMF_BOOLEAN;
      prop->p_vu.p_number = marker == AMF3_TRUE ? 1.0 : 0.0;
      break;
    case AMF3_INTEGER: {
      int32_t v = 0;
      used = Amf3ReadIntegerBounded(p, left, &v);
      if (used < 0) return -1;
      prop->p_vu.p_number = v;
      type = AMF_NUMBER;
      break;
    }
    case AMF3_DOUBLE:
      if (left < 8) return -1;
      prop->p_vu.p_number = AMF_DecodeNumber(p);
      used = 8;
      type = AMF_NUMBER;
      break;
    case AMF3_STRING:
    case AMF3_XML_DOC:
    case AMF3_XML:
      used = Amf3ReadStringBounded(p, left, &prop->p_vu.p_aval);
      if (used < 0) return -1;
      type = AMF_STRING;
      break;
    case AMF3_DATE: {
      int32_t ref = 0;
      used = Amf3ReadIntegerBounded(p, left, &ref);
      if (used < 0) return -1;
      // By reference: no value, and it stays a null.
      if (ref & 1) {
        if (left - used < 8) return -1;
        prop->p_vu.p_number = AMF_DecodeNumber(p + used);
        used += 8;
        type = AMF_NUMBER;
      }
      break;
    }
    case AMF3_OBJECT: {
      int n = DecodeAmf3Object(&prop->p_vu.p_object, p, left, 0, depth + 1);
      if (n < 0) {
        AMF_Reset(&prop->p_vu.p_object);
        return -1;
      }
      used = n;
      type = AMF_OBJECT;
      break;
    }
    default:
      return -1;
  }
  prop->p_type = type;
  int consumed = static_cast<int>(p - start) + used;
  return consumed;
}

int DecodeAmf3Object(AmfObject* obj, const char* p, int size, int amf0_embedded, int depth) {
  obj->o_num = 0;
  obj->o_props = nullptr;
  if (depth > kAmfMaxDepth) return -1;
  const int whole = size;
  int used = 0;
  if (amf0_embedded) {
    if (size < 1) return whole;
    used = 1;
  }
  int32_t header = 0;
  int n = Amf3ReadIntegerBounded(p + used, size - used, &header);
  if (n < 0) return whole;
  used += n;
  if (!(header & 1)) return used;

  Amf3ClassDef cd = {{nullptr, 0}, 0, 0, 0, nullptr};
  bool valid = true;
  if (header & 2) {
    cd.cd_externalizable = (header & 4) != 0;
    cd.cd_dynamic = (header & 8) != 0;
    int members = header >> 4;
    n = Amf3ReadStringBounded(p + used, size - used, &cd.cd_name);
    if (members < 0 || n < 0) valid = false;
    if (valid) used += n;
    for (int i = 0; valid && i < members; ++i) {
      AmfString name;
      n = used < size ? Amf3ReadStringBounded(p + used, size - used, &name) : -1;
      if (n < 0) {
        valid = false;
        break;
      }
      used += n;
      int before = cd.cd_num;
      AMF3CD_AddProp(&cd, &name);
      if (cd.cd_num == before) valid = false;
    }
  }

  AmfProperty prop;
  if (valid && cd.cd_externalizable) {
    n = DecodeAmf3Property(&prop, p + used, size - used, 0, depth);
    if (n >= 0) {
      AmfString name = AMF_STR("DEFAULT_ATTRIBUTE");
      prop.p_name = name;
      AddOrRelease(obj, &prop);
      used += n;
    }
  } else {
    for (int i = 0; valid && i < cd.cd_num; ++i) {
      n = used < size ? DecodeAmf3Property(&prop, p + used, size - used, 0, depth) : -1;
      if (n < 0) {
        valid = false;
        break;
      }
      prop.p_name = *AMF3CD_GetProp(&cd, i);
      AddOrRelease(obj, &prop);
      used += n;
    }
  }
  while (valid && cd.cd_dynamic) {
    n = used < size ? DecodeAmf3Property(&prop, p + used, size - used, 1, depth) : -1;
    if (n < 0) {
      valid = false;
      break;
    }
    used += n;
    if (prop.p_name.av_len <= 0) break;
    AddOrRelease(obj, &prop);
  }
  free(cd.cd_props);
  return valid ? used : whole;
}

}  // namespace zorvik::rtmp

int AMF3Prop_Decode(AmfProperty* prop, const char* pBuffer, int nSize, int bDecodeName) {
  return zorvik::rtmp::DecodeAmf3Property(prop, pBuffer, nSize, bDecodeName, 0);
}

int AMF3_Decode(AmfObject* obj, const char* pBuffer, int nSize, int bAMFData) {
  return zorvik::rtmp::DecodeAmf3Object(obj, pBuffer, nSize, bAMFData, 0);
}
