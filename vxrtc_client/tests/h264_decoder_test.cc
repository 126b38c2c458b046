#include "vxrtc_client/video/h264_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/video_test_support.h"
#include "vxrtc_client/video/h264_encoder.h"

namespace vxrtc_client {
namespace {

using testing::RunCommand;

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "vxrtc_client_decoder_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = ::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = ::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  ::fclose(file);
  return bytes;
}

// Access units of a stream that begins each one with a delimiter (type 9).
std::vector<std::vector<uint8_t>> SplitAtDelimiters(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t p = 0; p + 4 < s.size(); ++p) {
    if (s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 0 && s[p + 3] == 1 && (s[p + 4] & 0x1F) == 9) starts.push_back(p);
  }
  std::vector<std::vector<uint8_t>> units;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
    units.emplace_back(s.begin() + starts[i], s.begin() + end);
  }
  return units;
}

// ffmpeg's own decoding of the file: one MD5 per picture.
std::vector<std::string> FfmpegFrameMd5(const std::string& path) {
  std::istringstream lines(RunCommand("ffmpeg -v error -i '" + path + "' -f framemd5 -"));
  std::vector<std::string> sums;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    sums.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
  }
  return sums;
}

struct DecodedPicture {
  std::string md5;
  int width;
  int height;
  uint32_t userId;
  vxrtc::FrameDeviceType deviceType;
  int64_t renderTimeMs;
};

class PictureCollector : public vxrtc::VideoDecoder::DecodedImageCallback {
 public:
  int32_t Decoded(vxrtc::VideoFrame* frame) override { return Decoded(frame, 0); }
  int32_t Decoded(vxrtc::VideoFrame* frame, int64_t) override {
    // The packed I420 picture, as framemd5 hashes it.
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    const int w = frame->width();
    const int h = frame->height();
    const uint8_t* planes[3] = {frame->DataY(), frame->DataU(), frame->DataV()};
    const int strides[3] = {frame->StrideY(), frame->StrideU(), frame->StrideV()};
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? h : (h + 1) / 2;
      const int bytes = p == 0 ? w : (w + 1) / 2;
      for (int r = 0; r < rows; ++r) av_md5_update(md5, planes[p] + static_cast<ptrdiff_t>(r) * strides[p], bytes);
    }
    uint8_t sum[16];
    av_md5_final(md5, sum);
    av_free(md5);
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
    pictures.push_back({text, w, h, frame->userId(), frame->frameDeviceType(), frame->render_time_ms()});
    return 0;
  }
  int32_t ReceivedDecodedReferenceFrame(uint64_t) override { return 0; }
  int32_t ReceivedDecodedFrame(uint64_t) override { return 0; }

  std::vector<DecodedPicture> pictures;
};

class H264DecoderTest : public ::testing::Test {
 protected:
  H264DecoderTest() : decoder(nullptr) {
    codec.codecType = vxrtc::kVideoCodecH264;
    info.codecType = vxrtc::kVideoCodecH264;
    EXPECT_EQ(0, decoder.InitDecode(&codec, 1));
    decoder.RegisterDecodeCompleteCallback(&collector);
  }

  int32_t Feed(std::vector<uint8_t> bytes, uint32_t userId, uint32_t kind = 1, int64_t renderTimeMs = 0) {
    vxrtc::EncodedImage image;
    image._buffer = bytes.data();
    image._length = bytes.size();
    image._size = bytes.size();
    image.user_id_ = userId;
    image.stream_kind_ = kind;
    return decoder.Decode(&image, false, nullptr, &info, renderTimeMs);
  }

  vxrtc::VideoCodec codec;
  vxrtc::CodecSpecificInfo info;
  PictureCollector collector;
  AVFoundationVideoDecoder decoder;
};

TEST_F(H264DecoderTest, TwoLibx264StreamsDecodeAsFfmpegDecodesThem) {
  const std::string small = TempPath("small.h264");
  const std::string large = TempPath("large.h264");
  const std::string encode = " -c:v libx264 -bf 0 -g 30 -x264-params aud=1 -y ";
  RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=30 -frames:v 45" + encode + "'" + small + "'");
  RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 20" + encode + "'" + large + "'");
  const std::vector<std::vector<uint8_t>> first = SplitAtDelimiters(ReadFile(small));
  const std::vector<std::vector<uint8_t>> second = SplitAtDelimiters(ReadFile(large));
  std::vector<std::string> expected = FfmpegFrameMd5(small);
  const std::vector<std::string> expectedLarge = FfmpegFrameMd5(large);
  expected.insert(expected.end(), expectedLarge.begin(), expectedLarge.end());
  std::remove(small.c_str());
  std::remove(large.c_str());
  ASSERT_EQ(45u, first.size());
  ASSERT_EQ(20u, second.size());
  ASSERT_EQ(65u, expected.size());

  testing::LineSink log;
  // A P picture before any IDR picture goes silently.
  EXPECT_EQ(0, Feed(first[1], 1));
  EXPECT_TRUE(collector.pictures.empty());
  EXPECT_EQ(0, log.Count("Decode failed"));
  EXPECT_EQ(0, log.Count("InitVideoToolbox"));

  uint32_t user = 100;
  for (const auto* stream : {&first, &second}) {
    for (const std::vector<uint8_t>& unit : *stream) {
      const size_t before = collector.pictures.size();
      ++user;
      ASSERT_EQ(0, Feed(unit, user, user % 2 ? 1 : 2, user * 10));
      ASSERT_EQ(before + 1, collector.pictures.size());
      // Each picture carries the latest image's sender and kind.
      EXPECT_EQ(user, collector.pictures.back().userId);
      EXPECT_EQ(user % 2 ? vxrtc::kFrameDeviceCamera : vxrtc::kFrameDeviceDesktop,
                collector.pictures.back().deviceType);
      EXPECT_EQ(static_cast<int64_t>(user) * 10, collector.pictures.back().renderTimeMs);
    }
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], collector.pictures[i].md5) << "picture " << i;
    EXPECT_EQ(i < 45 ? 640 : 1280, collector.pictures[i].width);
  }
  // The second IDR picture of the first stream repeats its SPS and PPS and
  // keeps the session; the second stream's sizes make a new one.
  EXPECT_EQ(2, log.Count("m_VideoFormatDescription have value & mVideoDecodeSession is null"));
  EXPECT_EQ(1, log.Count("formatDescription don't equal to m_VideoFormatDescription"));
  EXPECT_EQ(1, log.Count("CMVideoDimensions, m_VideoFormatDescription : 640 * 360, formatDescription : 1280 * 720"));
  EXPECT_EQ(0, log.Count("Decode failed"));
}

TEST_F(H264DecoderTest, OurEncoderStreamDecodesAsFfmpegDecodesIt) {
  AVFoundationVideoEncoder encoder(nullptr, false);
  testing::EncodedCollector encoded;
  encoder.RegisterEncodeCompleteCallback(&encoded);
  const vxrtc::VideoCodec settings = testing::H264Settings(640, 360, 30, 600);
  ASSERT_EQ(0, encoder.InitEncode(&settings, 1, 1200));
  testing::TestPattern pattern(640, 360, 40);
  for (uint32_t i = 0; vxrtc::PlatformPixelBuffer* picture = pattern.Next(); ++i) {
    ASSERT_EQ(0, testing::EncodePicture(&encoder, picture, i * 3000, i == 25));
    picture->Release();
  }
  ASSERT_EQ(40u, encoded.images.size());
  const std::string path = TempPath("ours.h264");
  FILE* file = ::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  for (const testing::EncodedCopy& image : encoded.images) ::fwrite(image.bytes.data(), 1, image.bytes.size(), file);
  ::fclose(file);
  const std::vector<std::string> expected = FfmpegFrameMd5(path);
  std::remove(path.c_str());
  ASSERT_EQ(40u, expected.size());

  testing::LineSink log;
  for (const testing::EncodedCopy& image : encoded.images) ASSERT_EQ(0, Feed(image.bytes, 5));
  ASSERT_EQ(40u, collector.pictures.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], collector.pictures[i].md5) << "picture " << i;
  EXPECT_EQ(1, log.Count("m_VideoFormatDescription have value & mVideoDecodeSession is null"));
  EXPECT_EQ(0, log.Count("formatDescription don't equal"));

  // Parameter sets without a slice leave the session and decode nothing.
  const testing::EncodedCopy& key = encoded.images[0];
  ASSERT_GE(key.offsets.size(), 3u);
  const std::vector<uint8_t> parameterSets(key.bytes.begin(), key.bytes.begin() + key.offsets[2] - 4);
  EXPECT_EQ(0, Feed(parameterSets, 5));
  EXPECT_EQ(40u, collector.pictures.size());
  EXPECT_EQ(0, Feed(encoded.images[0].bytes, 5));
  EXPECT_EQ(41u, collector.pictures.size());
  EXPECT_EQ(1, log.Count("m_VideoFormatDescription have value & mVideoDecodeSession is null"));
}

TEST_F(H264DecoderTest, RefusedAndIgnoredImages) {
  testing::LineSink log;
  const std::vector<uint8_t> threeBytes = {0, 0, 1};
  EXPECT_EQ(-1, Feed(threeBytes, 1));
  EXPECT_EQ(1, log.Count("Got invalid H264 encoded image"));
  const std::vector<uint8_t> noStartCode = {9, 8, 7, 6, 5, 4, 3, 2, 1, 9};
  EXPECT_EQ(0, Feed(noStartCode, 1));
  // Only an SEI unit: nothing the decoder knows.
  const std::vector<uint8_t> sei = {0, 0, 0, 1, 6, 5, 1, 0x80};
  EXPECT_EQ(0, Feed(sei, 1));
  // An IDR slice without parameter sets, and a broken SPS: no session.
  const std::vector<uint8_t> lonely = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 0, 1, 0x67, 0x64, 0, 0x1f, 0, 0, 0, 1, 0x68, 0xee};
  EXPECT_EQ(0, Feed(lonely, 1));
  EXPECT_EQ(1, log.Count("Fail to get video format"));
  EXPECT_TRUE(collector.pictures.empty());

  std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  vxrtc::EncodedImage image;
  image._buffer = bytes.data();
  image._length = bytes.size();
  image._size = bytes.size() - 1;  // says it holds more than it has
  EXPECT_EQ(-1, decoder.Decode(&image, false, nullptr, &info, 0));
  image._buffer = nullptr;
  image._size = bytes.size();
  EXPECT_EQ(-1, decoder.Decode(&image, false, nullptr, &info, 0));
  image._buffer = bytes.data();
  vxrtc::CodecSpecificInfo other;
  other.codecType = 1;
  EXPECT_EQ(-1, decoder.Decode(&image, false, nullptr, &other, 0));
  EXPECT_EQ(-1, decoder.Decode(&image, false, nullptr, nullptr, 0));
  EXPECT_EQ(2, log.Count("Got non H264 encoded image"));

  vxrtc::VideoCodec wrong;
  wrong.codecType = 1;
  EXPECT_EQ(-1, decoder.InitDecode(&wrong, 1));
  EXPECT_FALSE(decoder.PrefersLateDecoding());
  EXPECT_TRUE(decoder.Flush());
  EXPECT_STREQ("AVFoundation Video Decoder", decoder.ImplementationName());
  EXPECT_EQ(0, decoder.Release());
}

}  // namespace
}  // namespace vxrtc_client
