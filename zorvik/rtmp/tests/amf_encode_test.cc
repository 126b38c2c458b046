// AMF0 encoding: room checks, string forms and container degradation, byte
// for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zorvik/rtmp/amf.h"
#include "zorvik/rtmp/tests/amf_test_util.h"

using namespace zorvik_rtmp_test;

namespace {

struct EncodeCase {
  const char* what;
  int room;
  std::function<char*(char*, char*)> encode;
  const char* expected;  // hex; null when the encoder must fail
};

TEST(AmfEncode, EdgeCaseTable) {
  static const std::string abc = "abc";
  static const std::string forty(40, 'x');
  static AmfObject two;
  static AmfProperty props[2] = {NumberProp("a", 1.0), StringProp("b", forty)};
  two = AmfObject{2, props};
  static AmfProperty named_null = [] {
    AmfProperty p = NumberProp("name", 0);
    p.p_type = AMF_NULL;
    return p;
  }();
  static AmfProperty numbers[2] = {NumberProp("", 1.0), NumberProp("", 2.0)};
  static AmfObject strict{2, numbers};
  std::vector<EncodeCase> cases = {
      {"string, 6 bytes of room", 6,
       [](char* o, char* e) { AmfString s = Str(abc); return AMF_EncodeString(o, e, &s); }, nullptr},
      {"string, 8 bytes of room", 8,
       [](char* o, char* e) { AmfString s = Str(abc); return AMF_EncodeString(o, e, &s); },
       "02 00 03 61 62 63"},
      {"number", 9, [](char* o, char* e) { return AMF_EncodeNumber(o, e, 1.5); },
       "00 3f f8 00 00 00 00 00 00"},
      {"number without room", 8, [](char* o, char* e) { return AMF_EncodeNumber(o, e, 1.5); },
       nullptr},
      {"boolean", 2, [](char* o, char* e) { return AMF_EncodeBoolean(o, e, 7); }, "01 01"},
      {"int24", 3, [](char* o, char* e) { return AMF_EncodeInt24(o, e, 0x123456); }, "12 34 56"},
      {"named number", 12,
       [](char* o, char* e) { AmfString n = AMF_STR("x"); return AMF_EncodeNamedNumber(o, e, &n, 0); },
       "00 01 78 00 00 00 00 00 00 00 00 00"},
      {"named null is one byte", 16,
       [](char* o, char* e) { return AMFProp_Encode(&named_null, o, e); }, "05"},
      {"object whose second property does not fit", 30,
       [](char* o, char* e) { return AMF_Encode(&two, o, e); },
       "03 00 01 61 00 3f f0 00 00 00 00 00 00 00 00 09"},
      {"ECMA array", 60, [](char* o, char* e) { AmfObject one{1, props}; return AMF_EncodeEcmaArray(&one, o, e); },
       "08 00 00 00 01 00 01 61 00 3f f0 00 00 00 00 00 00 00 00 09"},
      {"strict array has no end marker", 40,
       [](char* o, char* e) { return AMF_EncodeArray(&strict, o, e); },
       "0a 00 00 00 02 00 3f f0 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    std::vector<char> buf(c.room + 8, 0x55);
    char* end = c.encode(buf.data(), buf.data() + c.room);
    if (!c.expected) {
      EXPECT_EQ(end, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(end, nullptr) << c.what;
    EXPECT_EQ(Hex(buf.data(), end), c.expected) << c.what;
  }
}

TEST(AmfEncode, LongStringAt65536Bytes) {
  std::string text(65536, 'q');
  std::vector<char> buf(65536 + 5);
  AmfString s = Str(text);
  char* end = AMF_EncodeString(buf.data(), buf.data() + buf.size(), &s);
  ASSERT_EQ(end, buf.data() + buf.size());
  EXPECT_EQ(Hex(buf.data(), buf.data() + 5), "0c 00 01 00 00");
  text.pop_back();
  s = Str(text);
  end = AMF_EncodeString(buf.data(), buf.data() + buf.size(), &s);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(Hex(buf.data(), buf.data() + 3), "02 ff ff");
}

TEST(AmfEncode, InvalidPropertyFails) {
  AmfProperty p = NumberProp("n", 1);
  p.p_type = AMF_INVALID;
  char buf[32];
  EXPECT_EQ(AMFProp_Encode(&p, buf, buf + sizeof buf), nullptr);
  p.p_type = AMF_DATE;  // not written by this encoder
  EXPECT_EQ(AMFProp_Encode(&p, buf, buf + sizeof buf), nullptr);
}

}  // namespace
