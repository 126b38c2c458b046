// AMF0 and AMF3 decoding: vectors from the AMF3 format description, the
// markers that must fail, and bounds on hostile lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvik/rtmp/amf.h"
#include "zorvik/rtmp/tests/amf_test_util.h"

using namespace zorvik_rtmp_test;

namespace {

struct Decoded {
  int consumed;
  AmfType type;
};

Decoded DecodeProp(const std::string& hex, int decode_name = 0) {
  std::string bytes = Unhex(hex);
  AmfProperty p;
  int n = AMFProp_Decode(&p, bytes.data(), static_cast<int>(bytes.size()), decode_name);
  Decoded d{n, n >= 0 ? p.p_type : AMF_INVALID};
  if (n >= 0) AMFProp_Reset(&p);
  return d;
}

TEST(AmfDecode, Amf0PropertyTable) {
  struct Case {
    const char* hex;
    int consumed;
    AmfType type;
  } cases[] = {
      {"03 00 00 09", 4, AMF_OBJECT},
      {"0c 00 00 00 02 68 69", 7, AMF_STRING},
      {"0f 00 00 00 01 3c", 6, AMF_XML_DOC},
      {"06", 1, AMF_NULL},
      {"0d", 1, AMF_NULL},
      {"0b 00 00 00 00 00 00 00 00 00 3c", 11, AMF_DATE},
      {"08 00 00 00 05 00 01 61 05 00 00 09", 12, AMF_ECMA_ARRAY},
      {"0a 00 00 00 01 05", 6, AMF_STRICT_ARRAY},
      // AVM+ switch to an AMF3 object with one sealed member "k" = 5
      {"11 0a 13 01 03 6b 04 05", 8, AMF_OBJECT},
      {"07 00 01", -1, AMF_INVALID},
      {"10 00 01 61", -1, AMF_INVALID},
      {"04", -1, AMF_INVALID},
      {"12", -1, AMF_INVALID},
      {"02 00 05 61 62", -1, AMF_INVALID},        // string runs past the input
      {"0c 7f ff ff ff 61", -1, AMF_INVALID},     // long string runs past the input
      {"0a ff ff ff ff 05", -1, AMF_INVALID},     // count far beyond the input
      {"00 3f f0 00", -1, AMF_INVALID},           // truncated number
  };
  for (const auto& c : cases) {
    Decoded d = DecodeProp(c.hex);
    EXPECT_EQ(d.consumed, c.consumed) << c.hex;
    EXPECT_EQ(d.type, c.type) << c.hex;
  }
}

TEST(AmfDecode, ObjectWithUnsupportedMarkerFails) {
  for (const char* hex : {"00 01 61 07 00 01 00 00 09", "00 01 61 10 00 00 00 00 09"}) {
    std::string bytes = Unhex(hex);
    AmfObject obj;
    EXPECT_EQ(AMF_Decode(&obj, bytes.data(), static_cast<int>(bytes.size()), 1), -1) << hex;
    AMF_Reset(&obj);
  }
}

TEST(AmfDecode, ObjectPropertiesAndLookup) {
  std::string bytes = Unhex("00 01 61 00 40 00 00 00 00 00 00 00 00 01 62 02 00 02 68 69 "
                            "00 01 63 01 01 00 00 09 ff");
  AmfObject obj;
  ASSERT_EQ(AMF_Decode(&obj, bytes.data(), static_cast<int>(bytes.size()), 1), 28);
  ASSERT_EQ(AMF_CountProp(&obj), 3);
  AmfString b = AMF_STR("b");
  AmfString s;
  AMFProp_GetString(AMF_GetProp(&obj, &b, -1), &s);
  EXPECT_EQ(ToString(s), "hi");
  EXPECT_EQ(AMFProp_GetNumber(AMF_GetProp(&obj, nullptr, 0)), 2.0);
  EXPECT_EQ(AMFProp_GetBoolean(AMF_GetProp(&obj, nullptr, 2)), 1);
  EXPECT_EQ(AMFProp_IsValid(AMF_GetProp(&obj, nullptr, 5)), 0);
  AmfString missing = AMF_STR("zz");
  EXPECT_EQ(AMFProp_IsValid(AMF_GetProp(&obj, &missing, -1)), 0);
  AMF_Reset(&obj);
  EXPECT_EQ(AMF_CountProp(&obj), 0);
}

TEST(AmfDecode, ManyPropertiesGrowTheArray) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += Unhex("00 01 61 05");
  AmfObject obj;
  ASSERT_EQ(AMF_Decode(&obj, bytes.data(), static_cast<int>(bytes.size()), 1),
            static_cast<int>(bytes.size()));
  EXPECT_EQ(AMF_CountProp(&obj), 40);
  AMF_Reset(&obj);
}

TEST(AmfDecode, DeepNestingFails) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += Unhex("00 01 61 03");
  AmfObject obj;
  EXPECT_EQ(AMF_Decode(&obj, bytes.data(), static_cast<int>(bytes.size()), 1), -1);
  AMF_Reset(&obj);
}

TEST(Amf3Decode, IntegerVectors) {
  struct Case {
    const char* hex;
    int used;
    int32_t value;
  } cases[] = {
      {"00", 1, 0},           {"7f", 1, 127},         {"81 00", 2, 128},
      {"ff 7f", 2, 16383},    {"81 80 00", 3, 16384}, {"ff ff 7f", 3, 2097151},
      {"80 80 80 80", 4, 128}, {"80 c0 80 00", 4, 0x200000}, {"bf ff ff ff", 4, 0x0FFFFFFF},
      {"c0 80 80 00", 4, -268435456}, {"ff ff ff ff", 4, -1},
  };
  for (const auto& c : cases) {
    std::string bytes = Unhex(c.hex);
    int32_t v = 12345;
    EXPECT_EQ(AMF3ReadInteger(bytes.data(), &v), c.used) << c.hex;
    EXPECT_EQ(v, c.value) << c.hex;
  }
}

TEST(Amf3Decode, Strings) {
  std::string inline_str = Unhex("0b 68 65 6c 6c 6f");  // "hello"
  AmfString s;
  EXPECT_EQ(AMF3ReadString(inline_str.data(), &s), 6);
  EXPECT_EQ(ToString(s), "hello");
  std::string reference = Unhex("04");  // string reference 2
  EXPECT_EQ(AMF3ReadString(reference.data(), &s), 1);
  EXPECT_EQ(s.av_val, nullptr);
  EXPECT_EQ(s.av_len, 0);
  std::string too_long = Unhex("0b 68 65");
  EXPECT_EQ(Amf3ReadStringBounded(too_long.data(), 3, &s), -1);
  std::string huge = Unhex("ff ff ff ff");  // length above 2^28
  EXPECT_EQ(Amf3ReadStringBounded(huge.data(), 4, &s), -1);
}

TEST(Amf3Decode, DynamicObjectEndsAtEmptyString) {
  // object, inline traits, dynamic, no sealed members, anonymous class;
  // "a" = "b", then the empty string; one trailing byte not consumed
  std::string bytes = Unhex("0b 01 03 61 06 03 62 01 99");
  AmfObject obj;
  ASSERT_EQ(AMF3_Decode(&obj, bytes.data(), static_cast<int>(bytes.size()), 0), 8);
  ASSERT_EQ(AMF_CountProp(&obj), 1);
  AmfProperty* p = AMF_GetProp(&obj, nullptr, 0);
  EXPECT_EQ(ToString(p->p_name), "a");
  EXPECT_EQ(ToString(p->p_vu.p_aval), "b");
  AMF_Reset(&obj);
}

TEST(Amf3Decode, PropertyTable) {
  struct Case {
    const char* hex;
    int consumed;
    AmfType type;
    double number;
  } cases[] = {
      {"00", 1, AMF_NULL, 0},
      {"01", 1, AMF_NULL, 0},
      {"02", 1, AMF_BOOLEAN, 0},
      {"03", 1, AMF_BOOLEAN, 1},
      {"04 ff ff ff ff", 5, AMF_NUMBER, -1},
      {"05 3f f8 00 00 00 00 00 00", 9, AMF_NUMBER, 1.5},
      {"06 07 61 62 63", 5, AMF_STRING, 0},
      {"06 02", 2, AMF_STRING, 0},                    // reference: empty
      {"08 01 40 00 00 00 00 00 00 00", 10, AMF_NUMBER, 2},
      {"08 02", 2, AMF_NULL, 0},                      // date by reference
      {"0a 02", 2, AMF_OBJECT, 0},                    // object reference
      {"09 01", -1, AMF_INVALID, 0},
      {"0c 01", -1, AMF_INVALID, 0},
      {"0d", -1, AMF_INVALID, 0},
      {"05 3f f8", -1, AMF_INVALID, 0},
      {"04 ff ff", -1, AMF_INVALID, 0},
      {"06 7f 61", -1, AMF_INVALID, 0},
  };
  for (const auto& c : cases) {
    std::string bytes = Unhex(c.hex);
    AmfProperty p;
    int n = AMF3Prop_Decode(&p, bytes.data(), static_cast<int>(bytes.size()), 0);
    EXPECT_EQ(n, c.consumed) << c.hex;
    if (n < 0) continue;
    EXPECT_EQ(p.p_type, c.type) << c.hex;
    if (c.type == AMF_NUMBER || c.type == AMF_BOOLEAN) {
      EXPECT_EQ(p.p_vu.p_number, c.number) << c.hex;
    }
    AMFProp_Reset(&p);
  }
}

TEST(Amf3Decode, InvalidEncodingConsumesEverything) {
  // three sealed members announced, one present
  std::string bytes = Unhex("0a 33 01 03 61 03 62 03 63 04 01");
  AmfObject obj;
  EXPECT_EQ(AMF3_Decode(&obj, bytes.data() + 1, static_cast<int>(bytes.size()) - 1, 0),
            static_cast<int>(bytes.size()) - 1);
  AMF_Reset(&obj);
  // externalizable: one nameless value under DEFAULT_ATTRIBUTE
  std::string ext = Unhex("07 01 04 05");
  ASSERT_EQ(AMF3_Decode(&obj, ext.data(), static_cast<int>(ext.size()), 0), 4);
  ASSERT_EQ(AMF_CountProp(&obj), 1);
  EXPECT_EQ(ToString(AMF_GetProp(&obj, nullptr, 0)->p_name), "DEFAULT_ATTRIBUTE");
  AMF_Reset(&obj);
}

}  // namespace
