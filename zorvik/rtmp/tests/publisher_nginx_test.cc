// The live publisher against nginx's RTMP module: the recording checked with
// flvmeta, ffprobe and decoded frame hashes, a GStreamer player on the live
// stream, a 720p30 stream paced by the capture pacer, a silent track, and a
// C host publishing over TLS through the kernel library.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/foundation/time_regulator.h"
#include "zorvik/rtmp/publisher_data.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"
#include "zorvik/rtmp/tests/publisher_fixture.h"
#include "zorvik/rtmp/tests/publisher_media.h"
#include "zorvik/rtmp/tests/tool_runner.h"

namespace zorvik_rtmp_test {
namespace {

class PublisherNginxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new NginxRtmp();
    input_ = new PublisherInput(MakePublisherInput(server_->dir(), 10));
  }
  static void TearDownTestSuite() {
    delete input_;
    delete server_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ready()) << server_->ErrorLog();
    ASSERT_TRUE(input_->ok) << "ffmpeg could not make the input";
  }

  std::string Url(const std::string& name) const {
    return "rtmp://127.0.0.1:" + std::to_string(server_->port()) + "/live/" + name;
  }
  std::string Recording(const std::string& name) const { return server_->record_dir() + "/" + name + ".flv"; }

  // Publishes 1280x720 at `fps` to `name`, fed by `feed`; then lets the
  // queues drain (bounded) and stops. No connection may be lost.
  void PublishWith(const std::string& name, uint32_t fps, bool withAudio,
                   const std::function<void(zorvik::ITarnRtmp*)>& feed) {
    Notices notices;
    zorvik::ITarnRtmp* p = CreateTarnRtmp();
    ASSERT_NE(p, nullptr);
    p->SetCallbackFunc(&notices, &Notices::Callback);
    p->SetVideoFormat(1280, 720, fps, 1500);
    p->SetAudioFormat(48000, 2, 16, 192);
    if (!withAudio) p->SetNoAudio();
    std::string url = Url(name);
    ASSERT_TRUE(p->StartLive(&url[0]));
    feed(p);
    auto* impl = static_cast<zorvik::CTarnRtmp*>(p);
    for (int i = 0; i < 500 && impl->VideoBufferForTest()->GetFrameCount(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(p->StopLive(false));
    p->ReleaseRtmp();
    p->ReleaseTarnRtmp();
    const std::vector<Notice> n = notices.Take();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n[0], (Notice{0, 0, 0}));
    for (const Notice& each : n) EXPECT_NE(each.id, 1u) << "connection lost";
  }

  // Publishes the input (video for `seconds`, audio too unless silent).
  void Publish(const std::string& name, int seconds, bool withAudio) {
    PublishWith(name, 24, withAudio, [&](zorvik::ITarnRtmp* p) {
      PublisherInput part = *input_;
      part.video.resize(std::min<size_t>(part.video.size(), seconds * 24));
      part.audio.resize(std::min<size_t>(part.audio.size(), seconds * 48000 / 1024));
      EXPECT_EQ(FeedInRealTime(p, part, withAudio), 0);
    });
  }

  // nginx closes the recording once the publisher is gone.
  static bool WaitForVideoPackets(const std::string& path, size_t count) {
    for (int i = 0; i < 300; ++i) {
      const std::string out = RunTool("ffprobe -v error -select_streams v -count_packets -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 " + path + " 2>/dev/null");
      if (atoi(out.c_str()) >= static_cast<int>(count)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Codec, size or rate and channels of each stream, in name order.
  static std::string Streams(const std::string& path) {
    return RunTool("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of csv=p=0 " +
                   path + " | sort");
  }

  // The md5 column of a decoded stream's framemd5.
  static std::vector<std::string> DecodedHashes(const std::string& path, const std::string& stream) {
    std::istringstream lines(
        RunTool("ffmpeg -v error -i " + path + " -map 0:" + stream + " -f framemd5 - 2>/dev/null | grep -v '^#'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(line.rfind(',') + 1));
    return out;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  static NginxRtmp* server_;
  static PublisherInput* input_;
};

NginxRtmp* PublisherNginxTest::server_ = nullptr;
PublisherInput* PublisherNginxTest::input_ = nullptr;

TEST_F(PublisherNginxTest, TenSecondsRecordAndPlayCleanly) {
  // A player on the live stream meanwhile; it ends 2 s after the last
  // packet (the time-out only bounds a broken run).
  const std::string gstLog = server_->dir() + "/gst.log";
  const std::string played = "play: name='pub10'";
  const size_t playsBefore = Count(server_->ErrorLog(), played);
  std::thread player([&] {
    RunTool("timeout -k 5 -s INT 30 stdbuf -oL gst-launch-1.0 -e rtmp2src idle-timeout=2 location=" + Url("pub10") +
            " ! flvdemux name=d d.video ! queue ! h264parse ! avdec_h264 ! fakesink name=pictures silent=false "
            "d.audio ! queue ! fakesink -v > " + gstLog + " 2>&1");
  });
  // Publishing starts once nginx has the player subscribed: a player that
  // joins a moment after the first key frame gets no video until the next.
  for (int i = 0; i < 1200 && Count(server_->ErrorLog(), played) == playsBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(Count(server_->ErrorLog(), played), playsBefore) << server_->ErrorLog();
  Publish("pub10", 10, true);
  player.join();

  const std::string rec = Recording("pub10");
  ASSERT_TRUE(WaitForVideoPackets(rec, input_->video.size()));
  int status = -1;
  const std::string check = RunTool("flvmeta --check " + rec + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(Streams(rec), "aac,48000,2\nh264,1280,720\n");

  // DTS rise in each stream; the first video packet is a key frame.
  std::istringstream packets(RunTool("ffprobe -v error -show_entries packet=codec_type,dts,flags -of csv=p=0 " + rec));
  std::map<std::string, long> last;
  int videoPackets = 0;
  bool firstVideoKey = false;
  for (std::string line; std::getline(packets, line);) {
    if (line.empty()) continue;
    char type[16] = {0}, flags[8] = {0};
    long dts = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%15[a-z],%ld,%7s", type, &dts, flags), 3) << line;
    if (last.count(type)) {
      EXPECT_GT(dts, last[type]) << line;
    }
    last[type] = dts;
    if (std::string(type) == "video" && videoPackets++ == 0) firstVideoKey = flags[0] == 'K';
  }
  EXPECT_TRUE(firstVideoKey);
  EXPECT_EQ(videoPackets, static_cast<int>(input_->video.size()));

  // Decoded pictures and samples equal the input's.
  EXPECT_EQ(DecodedHashes(rec, "v"), DecodedHashes(input_->videoPath, "v"));
  // Audio after the last picture waits for video that never comes.
  std::vector<std::string> inAudio = DecodedHashes(input_->audioPath, "a");
  size_t sent = 0;
  while (sent < inAudio.size() && AudioTime(sent) <= VideoTime(input_->video.size() - 1)) ++sent;
  inAudio.resize(sent);
  EXPECT_EQ(DecodedHashes(rec, "a"), inAudio);

  // The player decoded (nearly) all ten seconds without errors.
  const std::string gst = ReadFile(gstLog);
  const size_t frames = Count(gst, "pictures: last-message = chain");
  EXPECT_GE(frames, 228u) << gst.substr(0, 2000);
  printf("player decoded %zu pictures, recording holds %d\n", frames, videoPackets);
  EXPECT_EQ(gst.find("ERROR"), std::string::npos) << gst.substr(0, 3000);
}

// 720p at 30 fps driven as the capture pacer drives a publisher: a QoS
// query before every picture, the picture skipped when the answer says so.
// The start hint at the second picture drops nothing after the first key
// frame, so the ten seconds reach the recording nearly whole.
TEST_F(PublisherNginxTest, PacedTenSeconds720p30RecordNearlyEveryPicture) {
  const PublisherInput in = MakePublisherInput(server_->dir(), 10, 30, "in30");
  ASSERT_TRUE(in.ok) << "ffmpeg could not make the input";
  ASSERT_EQ(in.video.size(), 300u);
  int skipped = 0, refused = 0;
  PublishWith("paced30", 30, true, [&](zorvik::ITarnRtmp* p) {
    zorvik::CTimeRegulator pacer(10000000 / 30);
    pacer.SetQualityMonitor(p->GetQualityInterface());
    size_t a = 0;
    for (size_t v = 0; v < in.video.size(); ++v) {
      bool deliver = true, keyFrame = false;
      pacer.RegulateTime(nullptr, &deliver, &keyFrame);
      const int64_t t = VideoTime(v, 30);
      for (; a < in.audio.size() && AudioTime(a) <= t; ++a) {
        std::string& f = const_cast<std::string&>(in.audio[a]);
        p->FeedAudio(reinterpret_cast<uint8_t*>(&f[0]), static_cast<uint32_t>(f.size()), AudioTime(a));
      }
      if (!deliver) {
        ++skipped;
        continue;
      }
      std::string& f = const_cast<std::string&>(in.video[v]);
      if (!p->FeedVideo(reinterpret_cast<uint8_t*>(&f[0]), static_cast<uint32_t>(f.size()), t)) ++refused;
    }
  });

  // nginx finishes the file once the publisher is gone: its count settles.
  const std::string rec = Recording("paced30");
  int packets = 0;
  for (int i = 0, last = -1; i < 120; ++i, last = packets) {
    packets = atoi(RunTool("ffprobe -v error -select_streams v -count_packets -show_entries "
                           "stream=nb_read_packets -of csv=p=0 " + rec + " 2>/dev/null").c_str());
    if (packets >= 300 || (packets > 0 && packets == last)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_GE(packets, 295) << skipped << " skipped by the pacer, " << refused << " refused by the publisher";
  printf("720p30: %d of 300 pictures recorded (%d skipped by the pacer, %d refused)\n", packets, skipped, refused);
}

TEST_F(PublisherNginxTest, NoAudioMakesASilentTrackAsLongAsTheVideo) {
  Publish("silent", 4, false);
  const std::string rec = Recording("silent");
  ASSERT_TRUE(WaitForVideoPackets(rec, 4 * 24));
  const std::string volume = RunTool("ffmpeg -v info -i " + rec + " -map 0:a -af volumedetect -f null - 2>&1");
  const size_t at = volume.find("max_volume: ");
  ASSERT_NE(at, std::string::npos) << volume;
  EXPECT_LE(atof(volume.c_str() + at + 12), -90.0) << volume.substr(at, 40);
  int status = -1;
  EXPECT_EQ(RunTool("ffmpeg -v error -i " + rec + " -map 0:a -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  const std::string adts = server_->dir() + "/silent.aac";
  RunTool("ffmpeg -v error -y -i " + rec + " -map 0:a -c copy -f adts " + adts);
  RunTool("faad -o /dev/null " + adts + " > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  // End of each track: last packet time plus its duration.
  std::istringstream packets(RunTool("ffprobe -v error -show_entries packet=codec_type,pts_time,duration_time "
                                     "-of csv=p=0 " + rec));
  std::map<std::string, double> end;
  for (std::string line; std::getline(packets, line);) {
    char type[16] = {0};
    double pts = 0, duration = 0;
    if (sscanf(line.c_str(), "%15[a-z],%lf,%lf", type, &pts, &duration) == 3)
      end[type] = std::max(end[type], pts + duration);
  }
  EXPECT_GT(end["video"], 3.9);
  EXPECT_NEAR(end["audio"], end["video"], 0.05);
}

TEST_F(PublisherNginxTest, MetadataAndAvcConfigurationReadBackAsFlv) {
  // nginx records no onMetaData: the messages as a server stores them (the
  // data message without its "@setDataFrame"), written as an FLV file.
  PairedPublisher p;
  ASSERT_TRUE(p->SendMetadataPacket());
  std::string frame(reinterpret_cast<const char*>(zorvik::g_WhiteVideoIDR), zorvik::kWhiteVideoIDRSize);
  ASSERT_TRUE(p->SendVideoPacket(reinterpret_cast<const uint8_t*>(frame.data()), zorvik::kWhiteVideoIDRSize, 0, false));
  std::string flv("FLV\x01\x01\0\0\0\x09\0\0\0\0", 13);
  for (Message m : p.Sent()) {
    if (m.type == 18) m.body = m.body.substr(16);
    const uint32_t n = static_cast<uint32_t>(m.body.size());
    flv += Bytes({m.type, int(n >> 16) & 255, int(n >> 8) & 255, int(n) & 255, int(m.ts >> 16) & 255,
                  int(m.ts >> 8) & 255, int(m.ts) & 255, int(m.ts >> 24) & 255, 0, 0, 0});
    flv += m.body;
    const uint32_t tag = n + 11;
    flv += Bytes({int(tag >> 24), int(tag >> 16) & 255, int(tag >> 8) & 255, int(tag) & 255});
  }
  const std::string path = server_->dir() + "/white.flv";
  WriteFile(path, flv);
  EXPECT_EQ(RunTool("ffprobe -v error -show_entries stream=codec_name,profile,width,height -of csv=p=0 " + path),
            "h264,Constrained Baseline,1280,720\n");
  EXPECT_EQ(RunTool("ffmpeg -v error -i " + path + " -f null - 2>&1"), "");
  const std::string meta = RunTool("flvmeta --dump -j " + path);
  EXPECT_NE(meta.find("\"width\":1280,\"height\":720,\"videodatarate\":1500,\"framerate\":24,\"videocodecid\":7"),
            std::string::npos)
      << meta;
  EXPECT_NE(meta.find("\"stereo\":true,\"audiocodecid\":10,\"encoder\":\"VelaCastPublisher\""), std::string::npos)
      << meta;
}

TEST_F(PublisherNginxTest, CHostPublishesOverTlsThroughTheKernel) {
  const std::string url = "rtmps://localhost:" + std::to_string(server_->tls_port()) + "/live/chost";
  int status = -1;
  const std::string out = RunTool(std::string(getenv("VX_BINARY_DIR")) + "/zorvik/rtmp/tests/zorvik_publisher_host " +
                                      std::string(getenv("VX_BINARY_DIR")) + "/zorvik/foundation/ZorvikTarn.so '" + url +
                                      "' " + server_->ca_file() + " " + input_->videoPath + " " + input_->audioPath +
                                      " 3 2>&1",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  const std::string rec = Recording("chost");
  ASSERT_TRUE(WaitForVideoPackets(rec, 3 * 24)) << out;
  EXPECT_EQ(Streams(rec), "aac,48000,2\nh264,1280,720\n");
}

}  // namespace
}  // namespace zorvik_rtmp_test
