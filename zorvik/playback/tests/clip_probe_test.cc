#include "zorvik/playback/clip_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/bit_reader.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/playback/tests/bit_strings.h"
#include "zorvik/playback/tests/media_fixtures.h"

namespace zorvik {
namespace {

using testing::AddEmulationPrevention;
using testing::Fixed;
using testing::Se;
using testing::ToRbsp;
using testing::Ue;

// profile_idc, constraint flags and reserved bits, level_idc, id.
std::string Head(uint32_t profile) { return Fixed(profile, 8) + Fixed(0xC0, 8) + Fixed(31, 8) + Ue(0); }
// chroma 4:2:0, 8-bit, no bypass, no scaling matrix.
const std::string kHighFields = Ue(1) + Ue(0) + Ue(0) + "0" + "0";
// log2_max_frame_num_minus4, poc type 0 with its lsb length.
const std::string kPocType0 = Ue(0) + Ue(0) + Ue(2);
std::string Size(uint32_t widthMbs, uint32_t heightUnits) { return Ue(1) + "0" + Ue(widthMbs) + Ue(heightUnits); }

struct SpsCase {
  const char* name;
  std::string bits;
  bool ok;
  unsigned width, height;
};

TEST(SpsReaderTest, PictureSizeAfterCroppingAndFieldCoding) {
  const SpsCase cases[] = {
      {"baseline 720p", Head(66) + kPocType0 + Size(79, 44) + "1" + "1" + "0", true, 1280, 720},
      {"high 1080p cropped by 8 rows", Head(100) + kHighFields + kPocType0 + Size(119, 67) + "1" + "1" + "1" + Ue(0) +
           Ue(0) + Ue(0) + Ue(4), true, 1920, 1080},
      {"main, field coded", Head(77) + kPocType0 + Size(44, 17) + "0" + "0" + "1" + "0", true, 720, 576},
      {"high with a scaling list", Head(100) + Ue(1) + Ue(0) + Ue(0) + "0" + "1" + "1" + Se(-8) + "0000000" +
           kPocType0 + Size(39, 29) + "1" + "1" + "0", true, 640, 480},
      {"high 4:4:4 with twelve list flags", Head(244) + Ue(3) + "0" + Ue(0) + Ue(0) + "0" + "1" + std::string(12, '0') +
           kPocType0 + Size(19, 14) + "1" + "1" + "1" + Ue(1) + Ue(1) + Ue(0) + Ue(0), true, 318, 240},
      {"poc type 1 with a cycle of two", Head(66) + Ue(0) + Ue(1) + "0" + Se(1) + Se(-1) + Ue(2) + Se(3) + Se(-3) +
           Size(21, 17) + "1" + "1" + "0", true, 352, 288},
      {"poc type 2", Head(66) + Ue(0) + Ue(2) + Size(10, 8) + "1" + "1" + "0", true, 176, 144},
      {"poc type 3 does not exist", Head(66) + Ue(0) + Ue(3) + Size(10, 8) + "1" + "1" + "0", false, 0, 0},
      {"width beyond any level", Head(66) + kPocType0 + Size(5000, 8) + "1" + "1" + "0", false, 0, 0},
      {"crop wider than the picture", Head(66) + kPocType0 + Size(9, 8) + "1" + "1" + "1" + Ue(50) + Ue(50) + Ue(0) +
           Ue(0), false, 0, 0},
      {"chroma format 7", Head(100) + Ue(7) + Ue(0) + Ue(0) + "0" + "0" + kPocType0 + Size(9, 8) + "1" + "1" + "0",
       false, 0, 0},
  };
  for (const SpsCase& c : cases) {
    std::vector<uint8_t> rbsp = ToRbsp(c.bits);
    CBitReader reader(rbsp.data(), static_cast<unsigned>(rbsp.size()));
    unsigned width = 0, height = 0;
    EXPECT_EQ(c.ok, avc_seq_parameter_set_rbsp(reader, &width, &height)) << c.name;
    EXPECT_EQ(c.width, width) << c.name;
    EXPECT_EQ(c.height, height) << c.name;
  }
}

// An SPS behind a four-byte start code, padded to the 1024 bytes probed.
std::vector<uint8_t> StreamWithSps(const std::string& bits, size_t offset) {
  std::vector<uint8_t> stream(offset, 0x55);
  for (uint8_t b : {0, 0, 0, 1, 0x67}) stream.push_back(b);
  for (uint8_t b : AddEmulationPrevention(ToRbsp(bits))) stream.push_back(b);
  for (uint8_t b : {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80}) stream.push_back(b);
  stream.resize(1024, 0x11);
  return stream;
}

TEST(SpsReaderTest, ProbeFindsTheSpsAndDropsPreventionBytes) {
  // Profile 0 and level 0 put 00 00 00 in the RBSP, so a 03 goes in.
  const std::string bits = Fixed(0, 8) + Fixed(0, 8) + Fixed(0, 8) + Ue(0) + kPocType0 + Size(79, 44) + "1" + "1" + "0";
  std::vector<uint8_t> stream = StreamWithSps(bits, 10);
  ASSERT_EQ(3, stream[17]);
  unsigned width = 0, height = 0;
  ASSERT_TRUE(ProbeSpsPictureSize(stream.data(), static_cast<uint32_t>(stream.size()), &width, &height));
  EXPECT_EQ(1280u, width);
  EXPECT_EQ(720u, height);

  // A start code at 924 lies in the last 100 bytes, which are not searched.
  stream = StreamWithSps(bits, 921);
  EXPECT_FALSE(ProbeSpsPictureSize(stream.data(), static_cast<uint32_t>(stream.size()), &width, &height));
}

struct AdtsCase {
  std::vector<uint8_t> header;
  bool ok;
  uint32_t rate, channels;
};

TEST(AdtsProbeTest, RateAndChannelsFromTheHeader) {
  const AdtsCase cases[] = {
      {{0xFF, 0xF1, 0x4C, 0x80}, true, 48000, 2},
      {{0xFF, 0xF9, 0x50, 0x40}, true, 44100, 1},
      {{0xFF, 0xF1, 0x4D, 0xC0}, true, 48000, 8},  // channel configuration 7
      {{0xFF, 0xF1, 0x7C, 0x80}, true, 0, 2},      // index 15 has no rate
      {{0xFF, 0xE1, 0x4C, 0x80}, false, 0, 0},
      {{0xFE, 0xF1, 0x4C, 0x80}, false, 0, 0},
      {{0xFF, 0xF1, 0x4C}, false, 0, 0},
  };
  for (const AdtsCase& c : cases) {
    uint32_t rate = 0, channels = 0;
    EXPECT_EQ(c.ok, ProbeAdtsHeader(c.header.data(), static_cast<uint32_t>(c.header.size()), &rate, &channels));
    EXPECT_EQ(c.rate, rate);
    EXPECT_EQ(c.channels, channels);
  }
}

TEST(AdtsProbeTest, FormatOfTheStreamWithItsObjectType) {
  struct Case {
    std::vector<uint8_t> header;
    bool ok;
    AdtsFormat format;
  };
  const Case cases[] = {
      {{0xFF, 0xF1, 0x4C, 0x80, 0, 0, 0}, true, {2, 48000, 2}},  // LC
      {{0xFF, 0xF9, 0x10, 0x40, 0, 0, 0}, true, {1, 44100, 1}},  // Main, mono
      {{0xFF, 0xF1, 0x7C, 0x80, 0, 0, 0}, false, {}},            // no rate
      {{0xFF, 0xF1, 0x4C, 0x00, 0, 0, 0}, false, {}},            // channels left to the stream
      {{0xFF, 0xF1, 0x4C, 0x80}, false, {}},                     // not a whole header
  };
  for (const Case& c : cases) {
    AdtsFormat format{};
    EXPECT_EQ(c.ok, ReadAdtsFormat(c.header.data(), static_cast<uint32_t>(c.header.size()), &format));
    EXPECT_EQ(c.format, format);
  }
  AdtsFormat format{};
  EXPECT_FALSE(ReadAdtsFormat(nullptr, 7, &format));
}

class ClipFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  std::wstring Base(const std::string& name) { return m_dir.Wide(name); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(m_dir.Path(name).c_str(), "wb");
    ASSERT_NE(nullptr, file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  // 16-byte little-endian entries: kind, size, time.
  void WriteIndex(const std::string& name, const std::vector<SIndexEntry>& entries) {
    vx_utility::ByteBufferWriter out(vx_utility::ByteBuffer::HOST_ORDER);
    for (const SIndexEntry& e : entries) {
      out.WriteUInt32(static_cast<uint32_t>(e.kind));
      out.WriteUInt32(e.size);
      out.WriteUInt64(static_cast<uint64_t>(e.pts));
    }
    Write(name, std::vector<uint8_t>(out.bytes, out.bytes + out.length));
  }

  testing::ScratchDir m_dir;
};

std::vector<uint8_t> AdtsStream() {
  std::vector<uint8_t> aac;
  for (int i = 0; i < 20; ++i) {
    for (uint8_t b : {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0xBF, 0xFC, 0x21, 0x00, 0x03, 0x40, 0x68, 0x1C}) aac.push_back(b);
  }
  return aac;
}

const std::string kSps720 = Head(66) + kPocType0 + Size(79, 44) + "1" + "1" + "0";

TEST_F(ClipFilesTest, QueryClipFormatReadsBothFiles) {
  Write("set.264", StreamWithSps(kSps720, 0));
  Write("set.aac", AdtsStream());
  SVideoDescriptor video{9, 9, 9};
  SAudioDescriptor audio{9, 9, 9, 9};
  ASSERT_TRUE(QueryClipFormat(Base("set").c_str(), &video, &audio));
  EXPECT_EQ(0u, video.uFormat);
  EXPECT_EQ(1280u, video.uWidth);
  EXPECT_EQ(720u, video.uHeight);
  EXPECT_EQ(0u, audio.uFormat);
  EXPECT_EQ(48000u, audio.uSampleRate);
  EXPECT_EQ(2u, audio.uChannels);
  EXPECT_EQ(16u, audio.uBitsPerSample);
}

TEST_F(ClipFilesTest, QueryClipFormatRefusals) {
  std::vector<uint8_t> shortVideo = StreamWithSps(kSps720, 0);
  shortVideo.resize(1023);
  Write("short.264", shortVideo);
  Write("short.aac", AdtsStream());
  Write("noaudio.264", StreamWithSps(kSps720, 0));
  Write("badaudio.264", StreamWithSps(kSps720, 0));
  Write("badaudio.aac", std::vector<uint8_t>(200, 0x47));
  Write("nosps.264", std::vector<uint8_t>(2048, 0x11));
  Write("nosps.aac", AdtsStream());
  SVideoDescriptor video{};
  SAudioDescriptor audio{};
  EXPECT_FALSE(QueryClipFormat(nullptr, &video, &audio));
  EXPECT_FALSE(QueryClipFormat(Base("short").c_str(), &video, &audio));
  EXPECT_FALSE(QueryClipFormat(Base("noaudio").c_str(), &video, &audio));
  EXPECT_TRUE(QueryClipFormat(Base("noaudio").c_str(), &video, nullptr));
  EXPECT_FALSE(QueryClipFormat(Base("badaudio").c_str(), &video, &audio));
  EXPECT_FALSE(QueryClipFormat(Base("missing").c_str(), &video, nullptr));
  // No SPS in the probed bytes: no size, but no failure either.
  ASSERT_TRUE(QueryClipFormat(Base("nosps").c_str(), &video, &audio));
  EXPECT_EQ(0u, video.uWidth);
  EXPECT_EQ(0u, video.uHeight);
}

TEST_F(ClipFilesTest, QueryClipDurationSumsTheList) {
  WriteIndex("a.idx", {{0, 10, 30000}, {1, 10, 200000}, {0, 10, 1030000}});  // video last: + 333334
  WriteIndex("b.idx", {{0, 10, 30000}, {1, 10, 5000000}});                    // audio last: + 100000
  auto list = [&](std::vector<std::string> names) {
    std::wstring text;
    for (const std::string& name : names) text += Base(name) + L'\0';
    return text + L'\0';
  };
  EXPECT_EQ(1363334 + 5100000, QueryClipDuration(list({"a.idx", "b"}).c_str()));
  EXPECT_EQ(-1, QueryClipDuration(L"\0"));
  EXPECT_EQ(-1, QueryClipDuration(nullptr));
  // The last path decides: missing gives -1, a missing one before it adds nothing.
  EXPECT_EQ(-1, QueryClipDuration(list({"a.idx", "missing.idx"}).c_str()));
  EXPECT_EQ(5100000, QueryClipDuration(list({"missing.idx", "b.idx"}).c_str()));
}

}  // namespace
}  // namespace zorvik
