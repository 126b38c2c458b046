// AMF objects and properties: records, lookups and release.
#include <cstdlib>
#include <cstring>

#include "zorvik/rtmp/amf.h"

namespace {

const AmfProperty kInvalidProperty = {{nullptr, 0}, AMF_INVALID, {0.0}, 0};
const AmfString kEmptyString = {nullptr, 0};

void DumpProperty(const AmfProperty* prop, int depth);

void DumpObject(const AmfObject* obj, int depth) {
  if (depth > kAmfMaxDepth) return;
  for (int i = 0; i < obj->o_num; ++i) DumpProperty(&obj->o_props[i], depth + 1);
}

void DumpProperty(const AmfProperty* prop, int depth) {
  if (prop->p_type == AMF_OBJECT || prop->p_type == AMF_ECMA_ARRAY ||
      prop->p_type == AMF_STRICT_ARRAY) {
    DumpObject(&prop->p_vu.p_object, depth);
  }
}

}  // namespace

void AMF_AddProp(AmfObject* obj, const AmfProperty* prop) {
  if (!(obj->o_num & 0x0f)) {
    auto* grown = static_cast<AmfProperty*>(
        realloc(obj->o_props, (obj->o_num + 16) * sizeof(AmfProperty)));
    if (!grown) return;
    obj->o_props = grown;
  }
  memcpy(&obj->o_props[obj->o_num++], prop, sizeof(AmfProperty));
}

int AMF_CountProp(AmfObject* obj) { return obj->o_num; }

AmfProperty* AMF_GetProp(AmfObject* obj, const AmfString* name, int nIndex) {
  if (nIndex >= 0) {
    if (nIndex < obj->o_num) return &obj->o_props[nIndex];
  } else if (name) {
    for (int i = 0; i < obj->o_num; ++i) {
      const AmfString& n = obj->o_props[i].p_name;
      if (n.av_len == name->av_len && (n.av_len == 0 || !memcmp(n.av_val, name->av_val, n.av_len)))
        return &obj->o_props[i];
    }
  }
  return const_cast<AmfProperty*>(&kInvalidProperty);
}

void AMF_Reset(AmfObject* obj) {
  for (int i = 0; i < obj->o_num; ++i) AMFProp_Reset(&obj->o_props[i]);
  free(obj->o_props);
  obj->o_props = nullptr;
  obj->o_num = 0;
}

void AMF_Dump(AmfObject* obj) { DumpObject(obj, 0); }
void AMFProp_Dump(AmfProperty* prop) { DumpProperty(prop, 0); }

void AMFProp_Reset(AmfProperty* prop) {
  if (prop->p_type == AMF_OBJECT || prop->p_type == AMF_ECMA_ARRAY ||
      prop->p_type == AMF_STRICT_ARRAY) {
    AMF_Reset(&prop->p_vu.p_object);
  } else {
    memset(&prop->p_vu, 0, sizeof prop->p_vu);
  }
  prop->p_type = AMF_INVALID;
}

AmfType AMFProp_GetType(AmfProperty* prop) { return prop->p_type; }
void AMFProp_SetNumber(AmfProperty* prop, double dval) { prop->p_vu.p_number = dval; }
void AMFProp_SetBoolean(AmfProperty* prop, int bflag) { prop->p_vu.p_number = bflag ? 1.0 : 0.0; }
void AMFProp_SetString(AmfProperty* prop, AmfString* str) { prop->p_vu.p_aval = *str; }
void AMFProp_SetObject(AmfProperty* prop, AmfObject* obj) { prop->p_vu.p_object = *obj; }
void AMFProp_GetName(AmfProperty* prop, AmfString* name) { *name = prop->p_name; }
void AMFProp_SetName(AmfProperty* prop, AmfString* name) { prop->p_name = *name; }
double AMFProp_GetNumber(AmfProperty* prop) { return prop->p_vu.p_number; }
int AMFProp_GetBoolean(AmfProperty* prop) { return prop->p_vu.p_number != 0.0; }

void AMFProp_GetString(AmfProperty* prop, AmfString* str) {
  *str = prop->p_type == AMF_STRING ? prop->p_vu.p_aval : kEmptyString;
}

void AMFProp_GetObject(AmfProperty* prop, AmfObject* obj) {
  if (prop->p_type == AMF_OBJECT) {
    *obj = prop->p_vu.p_object;
  } else {
    obj->o_num = 0;
    obj->o_props = nullptr;
  }
}

int AMFProp_IsValid(AmfProperty* prop) { return prop->p_type != AMF_INVALID; }

void AMF3CD_AddProp(Amf3ClassDef* cd, AmfString* prop) {
  if (!(cd->cd_num & 0x0f)) {
    auto* grown = static_cast<AmfString*>(
        realloc(cd->cd_props, (cd->cd_num + 16) * sizeof(AmfString)));
    if (!grown) return;
    cd->cd_props = grown;
  }
  cd->cd_props[cd->cd_num++] = *prop;
}

AmfString* AMF3CD_GetProp(Amf3ClassDef* cd, int idx) {
  if (idx < 0 || idx >= cd->cd_num) return const_cast<AmfString*>(&kEmptyString);
  return &cd->cd_props[idx];
}
