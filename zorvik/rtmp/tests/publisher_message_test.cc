// Message bodies of the live publisher: Annex-B conversion, sequence
// headers, tag bytes, timestamps and the refusals of bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorvik/rtmp/avc_convert.h"
#include "zorvik/rtmp/publisher_data.h"
#include "zorvik/rtmp/tests/publisher_fixture.h"

namespace zorvik_rtmp_test {
namespace {

using zorvik::AvcConvertedSize;
using zorvik::ConvertFrameH264toAVC1;

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The output buffer gets the size AvcConvertedSize predicts, and the conversion must then fill
// exactly that many bytes. The last five pointers go straight through, so a caller can seed them
// and see which ones were written.
std::string Convert(const std::string& in, bool* key, uint32_t* spsOff, uint32_t* spsLen, uint32_t* ppsOff,
                    uint32_t* ppsLen) {
  std::string out(AvcConvertedSize(U(in), static_cast<uint32_t>(in.size())), '\0');
  uint32_t size = 0;
  ConvertFrameH264toAVC1(U(in), static_cast<uint32_t>(in.size()), reinterpret_cast<uint8_t*>(&out[0]), &size, key,
                         spsOff, spsLen, ppsOff, ppsLen);
  EXPECT_EQ(size, out.size());
  return out.substr(0, size);
}

// An ADTS frame: AAC LC, the given frequency index and channels, `payload`
// bytes of 0x21, with a CRC when asked.
std::string Adts(int frequencyIndex, int channels, size_t payload, bool crc = false) {
  // The ADTS length counts the header and CRC as well as the payload, and its 13 bits are spread
  // over three bytes. Adts(3, 2, 4) has length 11: the top two bits are 0, the middle byte is 11
  // >> 3 = 1, and the low bits give (3 << 5) | 0x1F = 0x7F.
  const size_t length = (crc ? 9 : 7) + payload;
  // The low bit of the second byte means "no CRC", so 0xF1 goes with the 7-byte header and 0xF0
  // with the 9-byte one. AAC LC is object type 2, which ADTS stores less one, hence 1 << 6.
  std::string f = Bytes({0xFF, crc ? 0xF0 : 0xF1, (1 << 6) | (frequencyIndex << 2) | (channels >> 2),
                         ((channels & 3) << 6) | static_cast<int>(length >> 11), static_cast<int>((length >> 3) & 0xFF),
                         static_cast<int>(((length & 7) << 5) | 0x1F), 0xFC});
  if (crc) f += Bytes({0xC1, 0xC2});
  return f + std::string(payload, '\x21');
}

// The low five bits of the first byte are the unit type: 7 here, 8 for the PPS. The three bytes
// after it (64 00 1F) are profile, compatibility and level, which the video header must repeat.
const std::string kSps = Bytes({0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9});
const std::string kPps = Bytes({0x68, 0xEB, 0xE3});
const std::string kStart4 = Bytes({0, 0, 0, 1});
const std::string kStart3 = Bytes({0, 0, 1});

TEST(PublisherMessages, AnnexBUnitsBecomeLengthPrefixed) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    bool key;
    // Offsets count from the start of the converted output, and lengths include the 4-byte prefix:
    // a 6-byte SPS gives 0 and 10, the 3-byte PPS behind it 10 and 7.
    uint32_t spsOff, spsLen, ppsOff, ppsLen;
  } cases[] = {
      // The zero in front of the second 4-byte start code is not kept.
      {"mixed start codes", kStart4 + kSps + kStart4 + kPps + kStart3 + Bytes({0x65, 0x88, 0x80}),
       Bytes({0, 0, 0, 6}) + kSps + Bytes({0, 0, 0, 3}) + kPps + Bytes({0, 0, 0, 3, 0x65, 0x88, 0x80}), true, 0, 10,
       10, 7},
      // Each 3-byte start code grows by one byte.
      {"three short start codes", kStart3 + kSps + kStart3 + kPps + kStart3 + Bytes({0x65, 0x88}),
       Bytes({0, 0, 0, 6}) + kSps + Bytes({0, 0, 0, 3}) + kPps + Bytes({0, 0, 0, 2, 0x65, 0x88}), true, 0, 10, 10,
       7},
      {"trailing zeros dropped", kStart4 + Bytes({0x41, 0x9A, 0, 0}) + kStart4 + Bytes({0x41, 0x9B, 0, 0, 0}),
       Bytes({0, 0, 0, 2, 0x41, 0x9A, 0, 0, 0, 2, 0x41, 0x9B}), false, 99, 99, 99, 99},
      {"last slice decides", kStart4 + Bytes({0x65, 1}) + kStart4 + Bytes({0x41, 2}),
       Bytes({0, 0, 0, 2, 0x65, 1, 0, 0, 0, 2, 0x41, 2}), false, 99, 99, 99, 99},
  };
  for (const Case& c : cases) {
    // Seeded with the opposite of the expected answer, so a conversion that leaves the flag
    // unwritten fails.
    bool key = !c.key;
    // 99 marks a value as untouched: the rows without SPS and PPS expect it back unchanged.
    uint32_t spsOff = 99, spsLen = 99, ppsOff = 99, ppsLen = 99;
    EXPECT_EQ(Hex(Convert(c.in, &key, &spsOff, &spsLen, &ppsOff, &ppsLen)), Hex(c.out)) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(spsOff, c.spsOff) << c.name;
    EXPECT_EQ(spsLen, c.spsLen) << c.name;
    EXPECT_EQ(ppsOff, c.ppsOff) << c.name;
    EXPECT_EQ(ppsLen, c.ppsLen) << c.name;
  }
  // A start code with nothing behind it holds no unit, so the size must be overwritten with 0. The
  // call also shows that all five result pointers may be null.
  uint32_t size = 7;
  uint8_t dst[8];
  ConvertFrameH264toAVC1(U(kStart4), 4, dst, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(size, 0u);
}

// Parameter sets and delimiters are passed over until a slice turns up, and that slice settles the
// answer. An inter slice followed by an IDR slice is therefore false, whereas the key flag of the
// conversion follows the last slice.
TEST(PublisherMessages, IdrTestStopsAtTheFirstSlice) {
  struct Case {
    std::string frame;
    bool idr;
  } cases[] = {
      {kStart4 + kSps + kStart4 + kPps + kStart3 + Bytes({0x65, 0x88}), true},
      {kStart4 + Bytes({0x09, 0xF0}) + kStart4 + Bytes({0x41, 0x9A}), false},
      {kStart4 + Bytes({0x41, 0x9A}) + kStart4 + Bytes({0x65, 0x88}), false},
      {kStart4 + kSps, false},
      {Bytes({0, 0, 1}), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zorvik::IsIDR(U(c.frame), static_cast<uint32_t>(c.frame.size())), c.idr)
      << Hex(c.frame);
  // The length claims ten bytes, so the null pointer itself has to be checked.
  EXPECT_FALSE(zorvik::IsIDR(nullptr, 10));
}

TEST(PublisherMessages, VideoHeaderThenFrames) {
  PairedPublisher p;
  const std::string idr = kStart4 + kSps + kStart4 + kPps + kStart3 + Bytes({0x65, 0x88, 0x84});
  const std::string inter = kStart4 + Bytes({0x41, 0x9A, 0x02});
  const std::string noSps = kStart4 + Bytes({0x65, 0x88, 0x84});
  // No header can be made from a frame without SPS and PPS.
  EXPECT_FALSE(p->SendVideoPacket(U(noSps), static_cast<uint32_t>(noSps.size()), 0, false));
  // Times are in units of 100 ns and message timestamps in whole milliseconds, rounded down:
  // 12345678 becomes 1234, and 12345678 + 416667 = 12762345 becomes 1276.
  ASSERT_TRUE(p->SendVideoPacket(U(idr), static_cast<uint32_t>(idr.size()), 12345678, false));
  ASSERT_TRUE(p->SendVideoPacket(U(inter), static_cast<uint32_t>(inter.size()), 12345678 + 416667, false));
  const std::vector<Message> m = p.Sent();
  // The refused frame adds no message, the IDR frame adds the sequence header and itself, and the
  // inter frame adds one.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].type, 9);
  EXPECT_EQ(m[0].channel, 4);
  // The sequence header goes out at 0 although the frame that caused it is stamped 1234.
  EXPECT_EQ(m[0].ts, 0u);
  // The 16 are 5 tag bytes, 6 bytes of configuration up to the SPS count, 2 for the SPS length, 1
  // for the PPS count and 2 for the PPS length.
  EXPECT_EQ(m[0].body.size(), kSps.size() + kPps.size() + 16);
  // 0x17 is a key frame in AVC, and the 0 after it marks a sequence header. The low bits of 0xFF
  // announce 4-byte length prefixes, matching the converted frames, and those of 0xE1 one SPS.
  EXPECT_EQ(Hex(m[0].body), Hex(Bytes({0x17, 0, 0, 0, 0, 1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 6}) + kSps +
                                Bytes({1, 0, 3}) + kPps));
  EXPECT_EQ(Hex(m[1].body, 0, 5), "17 01 00 00 00");
  EXPECT_EQ(m[1].ts, 1234u);
  // SPS and PPS stay in the key frame even though the header carries them: 5 tag bytes, then 4 +
  // 6, 4 + 3 and 4 + 3.
  EXPECT_EQ(m[1].body.size(), 5u + 10 + 7 + 7);
  EXPECT_EQ(Hex(m[2].body), "27 01 00 00 00 00 00 00 03 41 9A 02");
  EXPECT_EQ(m[2].ts, 1276u);
}

// The last two header bytes pack object type (5 bits), frequency index (4) and channels (4). For
// 48 kHz stereo, 00010 0011 0010 000 reads 11 90. The lowest bit of the first byte means stereo,
// so the mono row has AE.
TEST(PublisherMessages, AudioHeaderAndFrames) {
  struct Case {
    uint32_t rate, channels;
    std::string frame;
    std::string header;
    std::string body;
  } cases[] = {
      {48000, 2, Adts(3, 2, 4), "AF 00 11 90", "AF 01 21 21 21 21"},
      {44100, 1, Adts(4, 1, 3), "AE 00 12 08", "AE 01 21 21 21"},
      // The CRC is not audio.
      {48000, 2, Adts(3, 2, 2, true), "AF 00 11 90", "AF 01 21 21"},
      {16000, 2, Adts(8, 2, 1), "AB 00 14 10", "AB 01 21"},
  };
  for (const Case& c : cases) {
    // A new publisher for every row keeps the message count at two and the header tied to that
    // row's format.
    PairedPublisher p;
    p->SetAudioFormat(c.rate, c.channels, 16, 128);
    EXPECT_TRUE(p->SendAudioPacket(U(c.frame), static_cast<uint32_t>(c.frame.size()), 0, true));
    EXPECT_TRUE(p->SendAudioPacket(U(c.frame), static_cast<uint32_t>(c.frame.size()), 12345678, false));
    const std::vector<Message> m = p.Sent();
    ASSERT_EQ(m.size(), 2u) << c.rate;
    EXPECT_EQ(m[0].type, 8);
    EXPECT_EQ(m[0].channel, 5);
    EXPECT_EQ(Hex(m[0].body), c.header);
    EXPECT_EQ(Hex(m[1].body), c.body);
    EXPECT_EQ(m[1].ts, 1234u);
  }
}

TEST(PublisherMessages, BadAudioIsRefusedAndNothingSent) {
  PairedPublisher p;
  // The four bad frames are a bare header, a header and CRC without payload, bytes lacking the FF
  // Fx sync, and a header cut one byte short.
  const std::string headerOnly = Adts(3, 2, 0);
  const std::string shortCrc = Adts(3, 2, 0, true);
  const std::string notAdts = Bytes({0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C, 0, 0});
  const std::string six = Adts(3, 2, 0).substr(0, 6);
  for (const std::string* f : {&headerOnly, &shortCrc, &notAdts, &six})
    EXPECT_FALSE(p->SendAudioPacket(U(*f), static_cast<uint32_t>(f->size()), 0, false)) << Hex(*f);
  EXPECT_FALSE(p->SendAudioPacket(nullptr, 13, 0, false));
  // A refusal must not leave an audio sequence header behind either.
  EXPECT_TRUE(p.Sent().empty());
  // Without a format the frame is not taken either.
  PairedPublisher unset;
  unset->SetAudioFormat(0, 0, 0, 0);
  EXPECT_FALSE(unset->SendAudioPacket(zorvik::g_Silence_AAC_ADTS48, zorvik::kSilenceFrameSize, 0, false));
}

TEST(PublisherMessages, MetadataCarriesTheStreamTable) {
  PairedPublisher p;
  ASSERT_TRUE(p->SendMetadataPacket());
  const std::vector<Message> m = p.Sent();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].type, 18);
  AmfObject obj = {};
  const std::string& body = m[0].body;
  // The body is a run of unnamed AMF values, so it is decoded without names and its three parts
  // are fetched by index.
  ASSERT_GT(AMF_Decode(&obj, body.data(), static_cast<int>(body.size()), 0), 0);
  ASSERT_EQ(AMF_CountProp(&obj), 3);
  AmfString text;
  AMFProp_GetString(AMF_GetProp(&obj, nullptr, 0), &text);
  EXPECT_EQ(std::string(text.av_val, text.av_len), "@setDataFrame");
  AMFProp_GetString(AMF_GetProp(&obj, nullptr, 1), &text);
  EXPECT_EQ(std::string(text.av_val, text.av_len), "onMetaData");
  AmfProperty* array = AMF_GetProp(&obj, nullptr, 2);
  ASSERT_EQ(AMFProp_GetType(array), AMF_ECMA_ARRAY);
  // This copies the struct but shares its properties with obj. Resetting obj at the end frees
  // them, so table must not be reset as well.
  AmfObject table = array->p_vu.p_object;
  // The order counts: the value checks below use indices into this list, 1 and 2 for the size, 7
  // for the sample rate and 9 for stereo.
  const char* names[] = {"duration", "width", "height", "videodatarate", "framerate", "videocodecid",
                         "audiodatarate", "audiosamplerate", "audiosamplesize", "stereo", "audiocodecid",
                         "encoder", "filesize"};
  ASSERT_EQ(AMF_CountProp(&table), 13);
  for (int i = 0; i < 13; ++i) {
    AmfString name;
    AMFProp_GetName(AMF_GetProp(&table, nullptr, i), &name);
    EXPECT_EQ(std::string(name.av_val, name.av_len), names[i]);
  }
  EXPECT_EQ(AMFProp_GetNumber(AMF_GetProp(&table, nullptr, 1)), 1280);
  EXPECT_EQ(AMFProp_GetNumber(AMF_GetProp(&table, nullptr, 2)), 720);
  EXPECT_EQ(AMFProp_GetNumber(AMF_GetProp(&table, nullptr, 7)), 48000);
  EXPECT_TRUE(AMFProp_GetBoolean(AMF_GetProp(&table, nullptr, 9)));
  AMF_Reset(&obj);
}

TEST(PublisherMessages, SendsNothingWithoutAConnectedSession) {
  PairedPublisher p;
  // The inputs below are well formed, so the detached session is what must make the three sends
  // fail. It is attached again before p goes out of scope.
  RTMP* r = p->DetachSessionForTest();
  const std::string idr = kStart4 + kSps + kStart4 + kPps + kStart3 + Bytes({0x65, 0x88});
  EXPECT_FALSE(p->SendVideoPacket(U(idr), static_cast<uint32_t>(idr.size()), 0, false));
  EXPECT_FALSE(p->SendAudioPacket(zorvik::g_Silence_AAC_ADTS48, zorvik::kSilenceFrameSize, 0, false));
  EXPECT_FALSE(p->SendMetadataPacket());
  p->AttachSessionForTest(r);
}

// What follows the application name becomes ***, including options after a space. A query on the
// application is dropped too, even with a slash inside it. A URL without a stream key stays as it
// is, and text that is no URL is masked whole.
TEST(PublisherMessages, MaskedUrlKeepsNoSecret) {
  struct Case {
    const char* url;
    const char* masked;
  } cases[] = {
      {"rtmp://h/live/secretkey?pw=s3cr3t", "rtmp://h/live/***"},
      {"rtmps://host:443/app?token=abc/key", "rtmps://host:443/app/***"},
      {"rtmp://h:1935/live", "rtmp://h:1935/live"},
      {"rtmp://h/live/key live=1 pubPasswd=x", "rtmp://h/live/***"},
      {"nonsense", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(zorvik::MaskRtmpUrl(c.url), c.masked);
}

}  // namespace
}  // namespace zorvik_rtmp_test
