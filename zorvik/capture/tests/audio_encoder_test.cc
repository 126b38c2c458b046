#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "zorvik/capture/adts.h"
#include "zorvik/capture/aenc.h"

namespace zorvik {
namespace {

struct AdtsCase {
  int payload;
  unsigned char header[7];
};

TEST(AudioEncoderTest, AdtsHeaderBytes) {
  const AdtsCase cases[] = {
      {300, {0xFF, 0xF9, 0x4C, 0x80, 0x26, 0x7F, 0xFC}},
      {0, {0xFF, 0xF9, 0x4C, 0x80, 0x00, 0xFF, 0xFC}},
      {2041, {0xFF, 0xF9, 0x4C, 0x81, 0x00, 0x1F, 0xFC}},  // length 2048 reaches the top bits
      {kAdtsMaxPayload, {0xFF, 0xF9, 0x4C, 0x83, 0xFF, 0xFF, 0xFC}},
  };
  for (const AdtsCase& c : cases) {
    unsigned char header[7] = {};
    EXPECT_EQ(header, adtsDataForPacketLength(header, c.payload));
    EXPECT_EQ(0, memcmp(c.header, header, 7)) << c.payload;
  }
}

struct Frames {
  std::mutex lock;
  std::vector<std::vector<unsigned char>> data;
  std::vector<int64_t> times;
};

void Collect(void* context, CTicket* frame) {
  auto* frames = static_cast<Frames*>(context);
  std::lock_guard<std::mutex> lock(frames->lock);
  frames->data.emplace_back(frame->GetBuffer(), frame->GetBuffer() + frame->GetDataSize());
  frames->times.push_back(frame->m_llTimeStamp);
}

TEST(AudioEncoderTest, RefusesAMissingBlockAndIgnoresInputWithoutAConverter) {
  IAEnc* eightBit = CreateAudioEncoder(8, 48000, 2, 192000);
  Frames frames;
  eightBit->SetCallback(Collect, &frames);
  EXPECT_FALSE(eightBit->EncodeOneFrame(nullptr, new CTicket(nullptr, 4)));
  CTicket pcm(nullptr, 4096);
  pcm.SetDataSize(4096);
  EXPECT_TRUE(eightBit->EncodeOneFrame(&pcm, nullptr));
  eightBit->Close();
  EXPECT_TRUE(frames.data.empty());
}

// Blocks of 1024 frames: each block after the encoder's priming frame
// gives one frame, its length field equal to its size, its time the audio
// it carries, all delivered by Close.
TEST(AudioEncoderTest, FramesCarryTheirLengthAndTheTimeOfTheirAudio) {
  IAEnc* encoder = CreateAudioEncoder(16, 48000, 2, 64000);
  Frames frames;
  encoder->SetCallback(Collect, &frames);
  encoder->Flush();
  encoder->SetBitrate(1000);
  CTicket pcm(nullptr, 4096);
  for (int block = 0; block < 10; ++block) {
    int16_t* samples = reinterpret_cast<int16_t*>(pcm.GetBuffer());
    for (int i = 0; i < 1024; ++i) {
      samples[2 * i] = samples[2 * i + 1] =
          static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * (block * 1024 + i) / 48000.0));
    }
    pcm.SetDataSize(4096);
    pcm.m_llTimeStamp = 200000 + block * 213333;
    ASSERT_TRUE(encoder->EncodeOneFrame(&pcm, nullptr));
  }
  encoder->Close();
  ASSERT_EQ(9u, frames.data.size());
  for (size_t i = 0; i < frames.data.size(); ++i) {
    const std::vector<unsigned char>& f = frames.data[i];
    const size_t length = ((f[3] & 3u) << 11) | (f[4] << 3) | (f[5] >> 5);
    EXPECT_EQ(f.size(), length);
    // The first frame is the encoder's priming, one frame before the audio.
    EXPECT_NEAR(200000 + (static_cast<int64_t>(i) - 1) * 213333, frames.times[i], 10) << i;
  }
}

}  // namespace
}  // namespace zorvik
