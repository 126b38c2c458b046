// onMetaData against outside FLV tools: flvmeta reads what we encode, and we
// read what ffmpeg writes as ffprobe reports it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "testing/support/scratch_dir.h"
#include "zorvik/rtmp/amf.h"
#include "zorvik/rtmp/tests/amf_test_util.h"
#include "zorvik/rtmp/tests/tool_runner.h"

using namespace zorvik_rtmp_test;

namespace {

std::string Be(uint32_t v, int bytes) {
  std::string out(bytes, '\0');
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xff);
  return out;
}

// FLV header and one script tag carrying `data`.
std::string FlvWithScript(const std::string& data) {
  std::string flv("FLV\x01\x01\x00\x00\x00\x09", 9);
  flv += Be(0, 4);
  flv += '\x12' + Be(static_cast<uint32_t>(data.size()), 3) + Be(0, 4) + Be(0, 3);
  flv += data;
  flv += Be(static_cast<uint32_t>(11 + data.size()), 4);
  return flv;
}

TEST(FlvOracle, OurMetadataReadsBackThroughFlvmeta) {
  const std::string encoder = "zorvik test";
  AmfProperty props[5] = {NumberProp("duration", 12.5), NumberProp("width", 640),
                          StringProp("encoder", encoder), NumberProp("stereo", 1),
                          NumberProp("audiosamplerate", 44100)};
  props[3].p_type = AMF_BOOLEAN;
  AmfObject meta{5, props};
  char buf[512];
  AmfString event = AMF_STR("onMetaData");
  char* p = AMF_EncodeString(buf, buf + sizeof buf, &event);
  ASSERT_NE(p, nullptr);
  p = AMF_EncodeEcmaArray(&meta, p, buf + sizeof buf);
  ASSERT_NE(p, nullptr);
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  WriteFile(dir + "/ours.flv", FlvWithScript(std::string(buf, p)));
  const std::string expected =
      R"({"duration": 12.5, "width": 640, "encoder": "zorvik test", "stereo": true,)"
      R"( "audiosamplerate": 44100})";
  int status = -1;
  std::string verdict = RunTool(
      "flvmeta --dump -j " + dir + "/ours.flv | " + getenv("VX_PYTHON") +
          " -c 'import json,sys; a=json.load(sys.stdin); b=json.loads(sys.argv[1]);"
          " print(\"same\" if a==b and list(a)==list(b) else repr(a))' '" + expected + "'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(verdict, "same\n");
}

// ffprobe -show_format in flat form: key=value lines.
std::map<std::string, std::string> ProbeFormat(const std::string& path) {
  std::map<std::string, std::string> out;
  std::string text = RunTool("ffprobe -v error -show_format -of flat=s=_ " + path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      out[line.substr(0, eq)] = value;
    }
    pos = eol + 1;
  }
  return out;
}

TEST(FlvOracle, FfmpegMetadataDecodesAsFfprobeReports) {
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  const std::string path = dir + "/ffmpeg.flv";
  int status = -1;
  RunTool("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=96x64:rate=15"
          " -f lavfi -i sine=duration=2 -c:v flv1 -c:a aac -metadata title=zorvik " + path,
          &status);
  ASSERT_EQ(status, 0);
  const std::string flv = ReadFile(path);
  ASSERT_GT(flv.size(), 24u);
  ASSERT_EQ(flv[13], '\x12');  // the first tag is the script tag
  const int size = static_cast<int>(AMF_DecodeInt24(flv.data() + 14));
  ASSERT_LE(24 + size, static_cast<int>(flv.size()));
  const char* data = flv.data() + 24;
  AmfProperty event, meta;
  int n = AMFProp_Decode(&event, data, size, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ToString(event.p_vu.p_aval), "onMetaData");
  ASSERT_EQ(AMFProp_Decode(&meta, data + n, size - n, 0), size - n);
  ASSERT_EQ(meta.p_type, AMF_ECMA_ARRAY);
  AmfObject* obj = &meta.p_vu.p_object;
  auto number = [&](const char* name) {
    AmfString key{const_cast<char*>(name), static_cast<int>(strlen(name))};
    return AMFProp_GetNumber(AMF_GetProp(obj, &key, -1));
  };
  auto text = [&](const char* name) {
    AmfString key{const_cast<char*>(name), static_cast<int>(strlen(name))}, value;
    AMFProp_GetString(AMF_GetProp(obj, &key, -1), &value);
    return ToString(value);
  };
  auto probe = ProbeFormat(path);
  EXPECT_NEAR(number("duration"), std::stod(probe["format_duration"]), 1e-3);
  EXPECT_EQ(static_cast<long>(number("filesize")), std::stol(probe["format_size"]));
  EXPECT_EQ(text("encoder"), probe["format_tags_encoder"]);
  EXPECT_EQ(text("title"), probe["format_tags_title"]);
  EXPECT_EQ(text("title"), "zorvik");
  AMFProp_Reset(&meta);
}

}  // namespace
