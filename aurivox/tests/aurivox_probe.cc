// Runs parts of the audio library on files and stdin for the oracle tests:
//   format                               per stdin line TAG CHANNELS RATE BITS
//                                        FILL, the record FillWaveFormatExt
//                                        writes over FILL bytes, as hex
//   format-null                          null outputs are ignored
//   delay RATE CAPTURE REN [muted]       feeds the delay estimator raw s16le
//                                        mono files in 10 ms blocks; one JSON
//                                        line per change of its result
//   volume                               capture-volume commands on stdin:
//                                        device NAME | volume V | idle
//   tone SENSITIVE TONE                  float32 stdin: the sync-tone start
//   stats COUNT TOTAL FRAME              float32 stdin: STE ZCR LSTER HZCRR
//   db BITS                              raw stdin: calculate_db
//   avgstd TRIM                          float32 stdin: find_avg_and_std
//   seconds RATE [VOLUME_DB]             per second of float32 render,
//                                        capture and output interleaved as
//                                        three planes on stdin: one line of
//                                        the analyses' results
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/delay_estimator.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {
namespace {

int Format() {
  long tag = 0;
  int channels = 0, rate = 0, bits = 0, fill = 0;
  while (std::cin >> tag >> channels >> rate >> bits >> fill) {
    WAVEFORMATEXTENSIBLE record;
    std::memset(&record, fill, sizeof record);
    FillWaveFormatExt(&record, static_cast<uint16_t>(tag), channels, rate, bits);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) printf("%02x", bytes[i]);
    printf("\n");
  }
  return 0;
}

int FormatNull() {
  FillWaveFormatExt(nullptr, kWaveFormatExtensible, 2, 48000, 16);
  FillChannelMask(2, nullptr);
  uint64_t mask = 77;
  FillChannelMask(3, &mask);
  printf(mask == 77 ? "ignored\n" : "written\n");
  return 0;
}

std::vector<int16_t> ReadRaw(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

int Delay(int argc, char** argv) {
  const int rate = std::atoi(argv[0]);
  const std::vector<int16_t> capture = ReadRaw(argv[1]);
  const std::vector<int16_t> render = ReadRaw(argv[2]);
  const bool muted = argc > 3 && std::strcmp(argv[3], "muted") == 0;
  WAVEFORMATEXTENSIBLE format{};
  FillWaveFormatExt(&format, kWaveFormatPcm, 1, rate, 16);
  DelayEstimator estimator(format, [muted] { return muted; }, true);
  const int block = rate / 100;
  bool has = false, searching = true;
  int delay = 0, windows = 0;
  const size_t n = std::min(capture.size(), render.size());
  for (size_t at = 0; at + block <= n; at += block) {
    estimator.put_sample(&capture[at], &render[at], block);
    while (estimator.do_estimation()) ++windows;
    int d = 0;
    const bool h = estimator.get_delay(d);
    const bool s = estimator.searching();
    if (h != has || d != delay || s != searching) {
      has = h;
      delay = d;
      searching = s;
      printf("{\"t\": %.2f, \"has\": %s, \"delay\": %d, \"searching\": %s}\n", (at + block) / double(rate),
             has ? "true" : "false", delay, searching ? "true" : "false");
    }
  }
  printf("{\"final\": true, \"has\": %s, \"delay\": %d, \"windows\": %d, \"active_s\": %.2f}\n",
         has ? "true" : "false", delay, windows, estimator.active_time() / double(rate));
  return 0;
}

void LogToStderr(const char* text, unsigned length) {
  fwrite(text, 1, length, stderr);
  fputc('\n', stderr);
}

int Volume() {
  gp_zorvik_log = &LogToStderr;
  AudioAdjusterLinux instance;
  std::string command;
  while (std::cin >> command) {
    if (command == "device") {
      std::string name;
      std::cin >> name;
      instance.SetCaptureDeviceId(const_cast<char*>(name.c_str()));
    } else if (command == "volume") {
      int v = 0;
      std::cin >> v;
      instance.SetCaptureVolume(v);
    } else if (command == "idle") {
      const bool idle = instance.volume_writer().WaitIdle(10000);
      printf("%s requests=%llu writes=%llu\n", idle ? "idle" : "busy",
             static_cast<unsigned long long>(instance.volume_writer().requests()),
             static_cast<unsigned long long>(instance.volume_writer().writes()));
    }
    printf("done %s\n", command.c_str());
    fflush(stdout);
  }
  return 0;
}

class AnalysisProbe : public AudioAdjusterLinux {
 public:
  using AudioAutoVolumeAdjuster::analyze_mic_after_aec_stream_webinar;
  using AudioAutoVolumeAdjuster::analyze_spk_stream;
  using AudioAutoVolumeAdjuster::calculate_db;
  using AudioAutoVolumeAdjuster::estimate_remain_noiseDb;
  using AudioAutoVolumeAdjuster::find_sync_signal_start_point;
  using AudioAutoVolumeAdjuster::m_analysis2;
  using AudioAutoVolumeAdjuster::m_analysis_seconds;
  using AudioAutoVolumeAdjuster::m_capture_history;
  using AudioAutoVolumeAdjuster::m_continuous_noise_count;
  using AudioAutoVolumeAdjuster::m_is_input_volume_zero;
  using AudioAutoVolumeAdjuster::m_level_queues;
  using AudioAutoVolumeAdjuster::m_loopback_eq;
  using AudioAutoVolumeAdjuster::m_mic_speech_db;
  using AudioAutoVolumeAdjuster::m_mic_speech_hangover;
  using AudioAutoVolumeAdjuster::m_noise_upper_db;
  using AudioAutoVolumeAdjuster::m_output_history;
  using AudioAutoVolumeAdjuster::m_output_history_pos;
  using AudioAutoVolumeAdjuster::m_render_float;
  using AudioAutoVolumeAdjuster::m_render_speech_db;
  using AudioAutoVolumeAdjuster::m_render_speech_hangover;

  float GetCaptureVolumeDB() override { return volume_db; }
  float volume_db = 0.0f;
};

std::vector<uint8_t> ReadStdin() {
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return bytes;
}

std::vector<float> ReadFloats() {
  const std::vector<uint8_t> bytes = ReadStdin();
  std::vector<float> v(bytes.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

int Tone(char** argv) {
  AnalysisProbe instance;
  std::vector<float> x = ReadFloats();
  printf("%d\n", instance.find_sync_signal_start_point(x.data(), static_cast<int>(x.size()),
                                                       std::atoi(argv[0]) != 0, std::atoi(argv[1])));
  return 0;
}

int Stats(char** argv) {
  std::vector<float> x = ReadFloats();
  const int count = std::atoi(argv[0]), total = std::atoi(argv[1]), frame = std::atoi(argv[2]);
  if (count > static_cast<int>(x.size()) || total > static_cast<int>(x.size())) return 2;
  printf("%.9g %.9g %.9g %.9g\n", AudioAutoVolumeAdjuster::STE(x.data(), count),
         AudioAutoVolumeAdjuster::ZCR(x.data(), count), AudioAutoVolumeAdjuster::LSTER(x.data(), count, total, frame),
         AudioAutoVolumeAdjuster::HZCRR(x.data(), count, total, frame));
  return 0;
}

int Db(char** argv) {
  AnalysisProbe instance;
  std::vector<uint8_t> bytes = ReadStdin();
  printf("%.9g\n", instance.calculate_db(bytes.data(), static_cast<int>(bytes.size()), std::atoi(argv[0])));
  return 0;
}

int AvgStd(char** argv) {
  std::vector<float> x = ReadFloats();
  float avg = 0.0f, spread = 0.0f;
  AudioAutoVolumeAdjuster::find_avg_and_std(x, static_cast<float>(std::atof(argv[0])), avg, spread);
  printf("%.9g %.9g\n", avg, spread);
  return 0;
}

int Seconds(int argc, char** argv) {
  gp_zorvik_log = &LogToStderr;
  AnalysisProbe instance;
  const int rate = std::atoi(argv[0]);
  if (instance.set_format(16, 1, rate) != 0) return 2;
  if (argc > 1) instance.volume_db = static_cast<float>(std::atof(argv[1]));
  if (argc > 2) instance.m_is_input_volume_zero = std::atoi(argv[2]) != 0;
  std::vector<float> block(static_cast<size_t>(3) * rate);
  while (std::cin.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size() * 4))) {
    std::copy(block.begin(), block.begin() + rate, instance.m_render_float.begin());
    std::copy(block.begin() + rate, block.begin() + 2 * rate, instance.m_capture_history[0].begin());
    std::copy(block.begin() + rate, block.begin() + 2 * rate, instance.m_analysis2.begin());
    std::copy(block.begin() + 2 * rate, block.end(), instance.m_output_history[0].begin());
    instance.m_output_history_pos = rate;
    float level = 0.0f;
    bool mic_speech = false;
    const bool render_speech = instance.analyze_spk_stream(&level);
    instance.analyze_mic_after_aec_stream_webinar(&mic_speech);
    instance.estimate_remain_noiseDb();
    printf("{\"level\": %.6f, \"render_speech\": %d, \"render_db\": %.6f, \"hum_count\": %d, "
           "\"analysed\": %d, \"eq\": %d, \"mic_speech\": %d, \"mic_hangover\": %d, \"mic_db\": %.6f, "
           "\"mic_queue\": %.6f, \"noise_upper\": %.6f, \"output_pos\": %d}\n",
           level, render_speech ? 1 : 0, instance.m_render_speech_db, instance.m_continuous_noise_count,
           instance.m_analysis_seconds, instance.m_loopback_eq ? 1 : 0, mic_speech ? 1 : 0,
           instance.m_mic_speech_hangover, instance.m_mic_speech_db, instance.m_level_queues.get_mic_avg_db(),
           instance.m_noise_upper_db, instance.m_output_history_pos);
    fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace aurivox

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "format") == 0) return aurivox::Format();
  if (argc >= 2 && std::strcmp(argv[1], "format-null") == 0) return aurivox::FormatNull();
  if (argc >= 5 && std::strcmp(argv[1], "delay") == 0) return aurivox::Delay(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "volume") == 0) return aurivox::Volume();
  if (argc >= 4 && std::strcmp(argv[1], "tone") == 0) return aurivox::Tone(argv + 2);
  if (argc >= 5 && std::strcmp(argv[1], "stats") == 0) return aurivox::Stats(argv + 2);
  if (argc >= 3 && std::strcmp(argv[1], "db") == 0) return aurivox::Db(argv + 2);
  if (argc >= 3 && std::strcmp(argv[1], "avgstd") == 0) return aurivox::AvgStd(argv + 2);
  if (argc >= 3 && std::strcmp(argv[1], "seconds") == 0) return aurivox::Seconds(argc - 2, argv + 2);
  fprintf(stderr, "usage: see the file's head\n");
  return 2;
}
