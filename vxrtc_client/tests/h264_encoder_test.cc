#include "vxrtc_client/video/h264_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/video_test_support.h"

namespace vxrtc_client {
namespace {

using testing::EncodedCollector;
using testing::EncodedCopy;
using testing::EncodePicture;
using testing::H264Settings;
using testing::TestPattern;

std::vector<int> NalTypes(const EncodedCopy& image) {
  std::vector<int> types;
  for (size_t offset : image.offsets) types.push_back(image.bytes[offset] & 0x1F);
  return types;
}

// Start codes are always four bytes, and each fragment is the unit behind one.
void ExpectFragmentsMatchStartCodes(const EncodedCopy& image) {
  std::vector<size_t> starts;
  const std::vector<uint8_t>& b = image.bytes;
  for (size_t p = 0; p + 2 < b.size(); ++p) {
    if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) {
      ASSERT_GE(p, 1u);
      ASSERT_EQ(0, b[p - 1]) << "three-byte start code at " << p;
      starts.push_back(p + 3);
    }
  }
  ASSERT_EQ(starts, image.offsets);
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] - 4 : b.size();
    EXPECT_EQ(end - starts[i], image.lengths[i]);
    EXPECT_NE(0, b[starts[i] + image.lengths[i] - 1]) << "trailing zero byte";
  }
}

class H264EncoderTest : public ::testing::Test {
 protected:
  H264EncoderTest() : encoder(nullptr, false) { encoder.RegisterEncodeCompleteCallback(&collector); }
  EncodedCollector collector;
  AVFoundationVideoEncoder encoder;
};

TEST_F(H264EncoderTest, ThreeHundredFramesOfA720pPatternAt360p) {
  const vxrtc::VideoCodec codec = H264Settings(640, 360, 30, 800);
  ASSERT_EQ(0, encoder.InitEncode(&codec, 2, 1200));
  TestPattern pattern(1280, 720, 300);
  const std::set<int> forced = {100, 250};
  int count = 0;
  while (vxrtc::PlatformPixelBuffer* picture = pattern.Next()) {
    ASSERT_EQ(0, EncodePicture(&encoder, picture, 3000u * count, forced.count(count) != 0));
    picture->Release();
    ++count;
  }
  ASSERT_EQ(300, count);
  ASSERT_EQ(300u, collector.images.size());
  EXPECT_EQ("AVFoundation", collector.codecName);
  int type = -1;
  encoder.GetEncType(&type);
  EXPECT_EQ(0, type);

  const std::string path = ::testing::TempDir() + "vxrtc_client_encoder_" + std::to_string(::getpid()) + ".h264";
  FILE* file = ::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::vector<int> keyFrames;
  std::vector<int> allTypes;
  size_t total = 0;
  for (size_t i = 0; i < collector.images.size(); ++i) {
    const EncodedCopy& image = collector.images[i];
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(640u, image.width);
    EXPECT_EQ(360u, image.height);
    EXPECT_EQ(3000u * i, image.timestamp);
    ExpectFragmentsMatchStartCodes(image);
    // Slices of one picture (libx264 may cut it into several), behind SPS
    // and PPS when it is an IDR picture.
    std::vector<int> types = NalTypes(image);
    allTypes.insert(allTypes.end(), types.begin(), types.end());
    ASSERT_FALSE(types.empty());
    if (image.type == vxrtc::kVideoFrameKey) {
      keyFrames.push_back(static_cast<int>(i));
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ(7, types[0]);
      EXPECT_EQ(8, types[1]);
      types.erase(types.begin(), types.begin() + 2);
      EXPECT_EQ(std::vector<int>(types.size(), 5), types);
    } else {
      EXPECT_EQ(std::vector<int>(types.size(), 1), types);
    }
    total += image.bytes.size();
    ::fwrite(image.bytes.data(), 1, image.bytes.size(), file);
  }
  ::fclose(file);
  EXPECT_EQ((std::vector<int>{0, 60, 100, 160, 220, 250}), keyFrames);
  // Ten seconds at 800 x 1024 bit/s.
  const double expected = 800.0 * 1024 * 10 / 8;
  EXPECT_NEAR(expected, static_cast<double>(total), expected * 0.2);
  std::printf("300 pictures: %zu bytes, %.1f %% of 800 kbit/s\n", total, 100.0 * total / expected);

  // ffprobe's reading of the stream.
  const std::string stream = testing::RunCommand(
      "ffprobe -v error -select_streams v -show_entries stream=codec_name,profile,width,height,has_b_frames "
      "-of default=nw=1 '" + path + "'");
  EXPECT_NE(std::string::npos, stream.find("codec_name=h264")) << stream;
  EXPECT_NE(std::string::npos, stream.find("profile=High")) << stream;
  EXPECT_NE(std::string::npos, stream.find("width=640")) << stream;
  EXPECT_NE(std::string::npos, stream.find("height=360")) << stream;
  EXPECT_NE(std::string::npos, stream.find("has_b_frames=0")) << stream;
  std::istringstream frames(testing::RunCommand(
      "ffprobe -v error -select_streams v -show_entries frame=key_frame -of csv=p=0 '" + path + "'"));
  std::vector<int> probedKeys;
  std::string line;
  for (int i = 0; std::getline(frames, line); ++i) {
    if (line == "1") probedKeys.push_back(i);
  }
  EXPECT_EQ(keyFrames, probedKeys);

  // The bitstream tracer's unit types: SPS and PPS before every IDR slice,
  // no SEI (6) and no delimiter (9).
  std::istringstream trace(testing::RunCommand("ffmpeg -hide_banner -i '" + path +
                                               "' -c:v copy -bsf:v trace_headers -f null - 2>&1"));
  std::vector<int> nalTypes;
  bool inPacket = false;  // the tracer shows the parsed extradata first
  while (std::getline(trace, line)) {
    if (line.find("] Packet:") != std::string::npos) inPacket = true;
    if (!inPacket || line.find("nal_unit_type") == std::string::npos) continue;
    nalTypes.push_back(std::stoi(line.substr(line.rfind('=') + 1)));
  }
  EXPECT_EQ(allTypes, nalTypes);
  for (size_t i = 0; i < nalTypes.size(); ++i) {
    EXPECT_TRUE(nalTypes[i] == 1 || nalTypes[i] == 5 || nalTypes[i] == 7 || nalTypes[i] == 8) << nalTypes[i];
    if (nalTypes[i] == 5 && nalTypes[i - 1] != 5) {
      ASSERT_GE(i, 2u);
      EXPECT_EQ(7, nalTypes[i - 2]);
      EXPECT_EQ(8, nalTypes[i - 1]);
    }
  }
  std::remove(path.c_str());
}

TEST_F(H264EncoderTest, RefusedSettingsAndEmptyFrames) {
  testing::LineSink log;
  vxrtc::VideoCodec codec = H264Settings(640, 360, 30, 800);
  codec.codecType = 1;
  EXPECT_EQ(-1, encoder.InitEncode(&codec, 1, 1200));
  EXPECT_EQ(1, log.Count("codec type is not h264"));
  codec = H264Settings(640, 360, 0, 800);
  EXPECT_EQ(-1, encoder.InitEncode(&codec, 1, 1200));
  codec = H264Settings(640, 360, 30, 800);
  ASSERT_EQ(0, encoder.InitEncode(&codec, 1, 1200));
  codec.maxFramerate = 0;
  EXPECT_EQ(-1, encoder.ConfigEncode(&codec));

  // No picture, or one without rows: nothing to encode and no session.
  AVFoundationVideoFrame empty(nullptr);
  EXPECT_EQ(0, encoder.Encode(&empty, nullptr, nullptr, 0));
  EXPECT_EQ(0, encoder.Encode(nullptr, nullptr, nullptr, 0));
  int type = -1;
  encoder.GetEncType(&type);
  EXPECT_EQ(-1, type);
  EXPECT_EQ(1, log.Count("m_encodeSession is null"));
  EXPECT_TRUE(collector.images.empty());

  const vxrtc::ScalingSettings scaling = encoder.GetScalingSettings();
  EXPECT_FALSE(scaling.enabled);
  EXPECT_EQ(0, scaling.low_qp + scaling.high_qp + scaling.min_pixels_per_frame);
  EXPECT_STREQ("AVFoundation Video Encoder", encoder.ImplementationName());
  EXPECT_EQ(256, encoder.ImplementationId());
}

// Bytes of the pictures [first, last) in kbit/s of 1024 bits at 30 fps.
double Kbps(const std::vector<EncodedCopy>& images, size_t first, size_t last) {
  size_t bytes = 0;
  for (size_t i = first; i < last; ++i) bytes += images[i].bytes.size();
  return bytes * 8.0 / 1024 / ((last - first) / 30.0);
}

TEST_F(H264EncoderTest, ConfigEncodeTable) {
  vxrtc::VideoCodec codec = H264Settings(640, 360, 30, 800);
  ASSERT_EQ(0, encoder.InitEncode(&codec, 1, 1200));
  TestPattern pattern(640, 360, 30 + 2 + 150 + 1);
  uint32_t timestamp = 0;
  auto encodeNext = [&]() {
    vxrtc::PlatformPixelBuffer* picture = pattern.Next();
    ASSERT_NE(nullptr, picture);
    ASSERT_EQ(0, EncodePicture(&encoder, picture, timestamp += 3000));
    picture->Release();
  };
  for (int i = 0; i < 30; ++i) encodeNext();

  // The same record, or only a new cap: nothing happens.
  codec.maxBitrate = 5000;
  EXPECT_EQ(0, encoder.ConfigEncode(&codec));
  encodeNext();
  EXPECT_EQ(vxrtc::kVideoFrameDelta, collector.images.back().type);

  // A new bit rate holds over the next five seconds.
  codec.targetBitrate = 400;
  codec.maxBitrate = 400;
  EXPECT_EQ(0, encoder.ConfigEncode(&codec));
  const size_t first = collector.images.size();
  for (int i = 0; i < 150; ++i) encodeNext();
  const double kbps = Kbps(collector.images, first, first + 150);
  EXPECT_NEAR(400.0, kbps, 80.0);
  std::printf("after the change to 400 kbit/s: %.1f kbit/s over five seconds\n", kbps);

  // A codec that is not H.264.
  vxrtc::VideoCodec other = codec;
  other.codecType = 1;
  other.targetBitrate = 300;
  EXPECT_EQ(-1, encoder.ConfigEncode(&other));

  // A new size: a new session, starting with an IDR picture, at the next frame.
  codec.width = 320;
  codec.height = 180;
  EXPECT_EQ(0, encoder.ConfigEncode(&codec));
  encodeNext();
  EXPECT_EQ(vxrtc::kVideoFrameKey, collector.images.back().type);
  EXPECT_EQ(320u, collector.images.back().width);
  EXPECT_EQ(180u, collector.images.back().height);
  encodeNext();
}

TEST_F(H264EncoderTest, FullSizeWhenTheCodecHeightMatches) {
  const vxrtc::VideoCodec codec = H264Settings(1280, 720, 15, 1500);
  ASSERT_EQ(0, encoder.InitEncode(&codec, 1, 1200));
  TestPattern pattern(1280, 720, 1);
  vxrtc::PlatformPixelBuffer* picture = pattern.Next();
  ASSERT_NE(nullptr, picture);
  ASSERT_EQ(0, EncodePicture(&encoder, picture, 0));
  picture->Release();
  ASSERT_EQ(1u, collector.images.size());
  EXPECT_EQ(1280u, collector.images[0].width);
  EXPECT_EQ(720u, collector.images[0].height);
  EXPECT_EQ(vxrtc::kVideoFrameKey, collector.images[0].type);
  ExpectFragmentsMatchStartCodes(collector.images[0]);
}

}  // namespace
}  // namespace vxrtc_client
