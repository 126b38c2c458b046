// Action Message Format values: an AMF0 encoder, an AMF0 decoder and an
// AMF3 decoder. Decoded names and strings point into the caller's input,
// which must outlive them; nothing is copied and nothing logs.
#ifndef ZORVIK_RTMP_AMF_H_
#define ZORVIK_RTMP_AMF_H_

#include <cstdint>

// Counted string, not NUL-terminated; empty is {nullptr, 0}.
struct AmfString {
  char* av_val;
  int av_len;
};

#define AMF_STR(text) \
  AmfString { const_cast<char*>(text), static_cast<int>(sizeof(text) - 1) }

enum AmfType : uint8_t {
  AMF_NUMBER = 0,
  AMF_BOOLEAN = 1,
  AMF_STRING = 2,
  AMF_OBJECT = 3,
  AMF_MOVIECLIP = 4,
  AMF_NULL = 5,
  AMF_UNDEFINED = 6,
  AMF_REFERENCE = 7,
  AMF_ECMA_ARRAY = 8,
  AMF_OBJECT_END = 9,
  AMF_STRICT_ARRAY = 10,
  AMF_DATE = 11,
  AMF_LONG_STRING = 12,
  AMF_UNSUPPORTED = 13,
  AMF_RECORDSET = 14,
  AMF_XML_DOC = 15,
  AMF_TYPED_OBJECT = 16,
  AMF_AVMPLUS = 17,
  AMF_INVALID = 0xff,
};

enum Amf3Type : uint8_t {
  AMF3_UNDEFINED = 0,
  AMF3_NULL = 1,
  AMF3_FALSE = 2,
  AMF3_TRUE = 3,
  AMF3_INTEGER = 4,
  AMF3_DOUBLE = 5,
  AMF3_STRING = 6,
  AMF3_XML_DOC = 7,
  AMF3_DATE = 8,
  AMF3_ARRAY = 9,
  AMF3_OBJECT = 10,
  AMF3_XML = 11,
  AMF3_BYTE_ARRAY = 12,
};

struct AmfProperty;

// Owns its property array, which grows 16 records at a time.
struct AmfObject {
  int o_num;
  AmfProperty* o_props;
};

struct AmfProperty {
  AmfString p_name;
  AmfType p_type;
  union {
    double p_number;
    AmfString p_aval;
    AmfObject p_object;
  } p_vu;
  int16_t p_UTCoffset;
};

// Used only while one AMF3 object is decoded.
struct Amf3ClassDef {
  AmfString cd_name;
  char cd_externalizable;
  char cd_dynamic;
  int cd_num;
  AmfString* cd_props;
};

#define ZORVIK_RTMP_API extern "C" __attribute__((visibility("default")))

ZORVIK_RTMP_API char* AMF_EncodeString(char* output, char* outend, const AmfString* str);
ZORVIK_RTMP_API char* AMF_EncodeNumber(char* output, char* outend, double dVal);
ZORVIK_RTMP_API char* AMF_EncodeInt16(char* output, char* outend, int nVal);
ZORVIK_RTMP_API char* AMF_EncodeInt24(char* output, char* outend, int nVal);
ZORVIK_RTMP_API char* AMF_EncodeInt32(char* output, char* outend, int nVal);
ZORVIK_RTMP_API char* AMF_EncodeBoolean(char* output, char* outend, int bVal);
ZORVIK_RTMP_API char* AMF_EncodeNamedString(char* output, char* outend, const AmfString* name,
                                            const AmfString* value);
ZORVIK_RTMP_API char* AMF_EncodeNamedNumber(char* output, char* outend, const AmfString* name,
                                            double dVal);
ZORVIK_RTMP_API char* AMF_EncodeNamedBoolean(char* output, char* outend, const AmfString* name,
                                             int bVal);

ZORVIK_RTMP_API unsigned short AMF_DecodeInt16(const char* data);
ZORVIK_RTMP_API unsigned int AMF_DecodeInt24(const char* data);
ZORVIK_RTMP_API unsigned int AMF_DecodeInt32(const char* data);
ZORVIK_RTMP_API void AMF_DecodeString(const char* data, AmfString* str);
ZORVIK_RTMP_API void AMF_DecodeLongString(const char* data, AmfString* str);
ZORVIK_RTMP_API int AMF_DecodeBoolean(const char* data);
ZORVIK_RTMP_API double AMF_DecodeNumber(const char* data);

ZORVIK_RTMP_API char* AMF_Encode(AmfObject* obj, char* pBuffer, char* pBufEnd);
ZORVIK_RTMP_API char* AMF_EncodeEcmaArray(AmfObject* obj, char* pBuffer, char* pBufEnd);
ZORVIK_RTMP_API char* AMF_EncodeArray(AmfObject* obj, char* pBuffer, char* pBufEnd);

ZORVIK_RTMP_API int AMF_Decode(AmfObject* obj, const char* pBuffer, int nSize, int bDecodeName);
ZORVIK_RTMP_API int AMF_DecodeArray(AmfObject* obj, const char* pBuffer, int nSize,
                                    int nArrayLen, int bDecodeName);
ZORVIK_RTMP_API int AMF3_Decode(AmfObject* obj, const char* pBuffer, int nSize, int bAMFData);
ZORVIK_RTMP_API void AMF_Dump(AmfObject* obj);
ZORVIK_RTMP_API void AMF_Reset(AmfObject* obj);

ZORVIK_RTMP_API void AMF_AddProp(AmfObject* obj, const AmfProperty* prop);
ZORVIK_RTMP_API int AMF_CountProp(AmfObject* obj);
ZORVIK_RTMP_API AmfProperty* AMF_GetProp(AmfObject* obj, const AmfString* name, int nIndex);

ZORVIK_RTMP_API AmfType AMFProp_GetType(AmfProperty* prop);
ZORVIK_RTMP_API void AMFProp_SetNumber(AmfProperty* prop, double dval);
ZORVIK_RTMP_API void AMFProp_SetBoolean(AmfProperty* prop, int bflag);
ZORVIK_RTMP_API void AMFProp_SetString(AmfProperty* prop, AmfString* str);
ZORVIK_RTMP_API void AMFProp_SetObject(AmfProperty* prop, AmfObject* obj);
ZORVIK_RTMP_API void AMFProp_GetName(AmfProperty* prop, AmfString* name);
ZORVIK_RTMP_API void AMFProp_SetName(AmfProperty* prop, AmfString* name);
ZORVIK_RTMP_API double AMFProp_GetNumber(AmfProperty* prop);
ZORVIK_RTMP_API int AMFProp_GetBoolean(AmfProperty* prop);
ZORVIK_RTMP_API void AMFProp_GetString(AmfProperty* prop, AmfString* str);
ZORVIK_RTMP_API void AMFProp_GetObject(AmfProperty* prop, AmfObject* obj);
ZORVIK_RTMP_API int AMFProp_IsValid(AmfProperty* prop);

ZORVIK_RTMP_API char* AMFProp_Encode(AmfProperty* prop, char* pBuffer, char* pBufEnd);
ZORVIK_RTMP_API int AMF3Prop_Decode(AmfProperty* prop, const char* pBuffer, int nSize,
                                    int bDecodeName);
ZORVIK_RTMP_API int AMFProp_Decode(AmfProperty* prop, const char* pBuffer, int nSize,
                                   int bDecodeName);
ZORVIK_RTMP_API void AMFProp_Dump(AmfProperty* prop);
ZORVIK_RTMP_API void AMFProp_Reset(AmfProperty* prop);

ZORVIK_RTMP_API int AMF3ReadInteger(const char* data, int32_t* valp);
ZORVIK_RTMP_API int AMF3ReadString(const char* data, AmfString* str);
ZORVIK_RTMP_API void AMF3CD_AddProp(Amf3ClassDef* cd, AmfString* prop);
ZORVIK_RTMP_API AmfString* AMF3CD_GetProp(Amf3ClassDef* cd, int idx);

// AMF3ReadInteger and AMF3ReadString with a bound: bytes used, or -1 when
// the value runs past `size` (or, for a string, its length is out of range).
int Amf3ReadIntegerBounded(const char* data, int size, int32_t* valp);
int Amf3ReadStringBounded(const char* data, int size, AmfString* str);

// Containers nested deeper than this fail to decode.
constexpr int kAmfMaxDepth = 64;

#endif  // ZORVIK_RTMP_AMF_H_
