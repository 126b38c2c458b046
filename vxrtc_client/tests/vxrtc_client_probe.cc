// Drives the device layer's Opus binding and voice dump on files, for the
// checks that decode its output with libopus itself.
//
//   vxrtc_client_probe encode IN.raw OUT.bin BITRATE
//     Encodes 48000 Hz stereo s16le PCM in 10 ms frames with the capturer's
//     settings; OUT holds per frame: level (1 byte), length (2 bytes LE),
//     payload.
//   vxrtc_client_probe dump OUT.blob FAR NEAR RESULT DELAY [FAR NEAR RESULT DELAY]
//     Fills one dump buffer per group of four files as a processing instance
//     does and writes the packed blob.
//
// Logging is set up as the device library's first video factory does, so
// error lines also reach standard error. Results are printed as "probe: ".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vxrtc_client/audio/echo_dump.h"
#include "vxrtc_client/audio/opus_module.h"
#include "vxrtc_client/tests/probe_files.h"

namespace {

using vxrtc_client::EchoDump;
using vxrtc_client::OpusEncoderPtr;
using vxrtc_client::OpusModule;
using vxrtc_client::testing::ReadFile;
using vxrtc_client::testing::WriteFile;

int Encode(const char* in_path, const char* out_path, int bitrate) {
  std::vector<char> pcm;
  if (!ReadFile(in_path, &pcm)) return 2;
  OpusModule module("probe");
  OpusEncoderPtr encoder(module.CreateEncoder());
  if (!encoder) {
    printf("probe: no encoder\n");
    return 1;
  }
  const int frame = encoder->Init(48000, 2, false, false);
  printf("probe: frame samples %d\n", frame);
  if (frame <= 0 || encoder->SetBitrate(bitrate) != 0 || encoder->SetVBR(true) != 0 ||
      encoder->SetDTX(false) != 0)
    return 1;
  const size_t frame_bytes = static_cast<size_t>(frame) * 2 * sizeof(int16_t);
  vx_utility::ByteBufferWriter out(vx_utility::ByteBuffer::HOST_ORDER);
  size_t frames = 0;
  for (size_t at = 0; at + frame_bytes <= pcm.size(); at += frame_bytes, ++frames) {
    std::vector<int16_t> samples(frame_bytes / sizeof(int16_t));
    memcpy(samples.data(), pcm.data() + at, frame_bytes);
    uint8_t packet[1275];
    uint8_t level = 0;
    const int length = encoder->Encode(samples.data(), packet, sizeof packet, &level);
    if (length <= 0) {
      printf("probe: frame %zu not encoded (%d)\n", frames, length);
      return 1;
    }
    out.WriteUInt8(level);
    out.WriteUInt16(static_cast<uint16_t>(length));
    out.WriteBytes(reinterpret_cast<const char*>(packet), static_cast<uint32_t>(length));
  }
  printf("probe: frames %zu\n", frames);
  return WriteFile(out_path, out.Data(), out.Length()) ? 0 : 2;
}

// Hands one file's bytes to the buffer the way the instance copies a ring:
// whole values of `unit` bytes.
bool Give(void* (IEchoDumpBuffer::*get)(int), size_t unit, IEchoDumpBuffer* buffer,
          const char* path) {
  std::vector<char> bytes;
  if (!ReadFile(path, &bytes)) return false;
  void* out = (buffer->*get)(static_cast<int>(bytes.size()));
  const size_t copied = bytes.size() / unit * unit;
  if (copied == 0) return true;
  if (!out) return false;
  memcpy(out, bytes.data(), copied);
  return true;
}

int Dump(const char* out_path, int groups, char** paths) {
  EchoDump dump;
  if (dump.buffer_count() != static_cast<size_t>(groups) && dump.has_encoder())
    dump.Reset(static_cast<uint32_t>(groups));
  for (size_t i = 0; i < dump.buffer_count(); ++i) {
    IEchoDumpBuffer* buffer = dump.buffer(i);
    char** group = paths + 4 * i;
    if (!Give(&IEchoDumpBuffer::GetFarEnd, 2, buffer, group[0]) ||
        !Give(&IEchoDumpBuffer::GetNearEnd, 2, buffer, group[1]) ||
        !Give(&IEchoDumpBuffer::GetResult, 2, buffer, group[2]) ||
        !Give(&IEchoDumpBuffer::GetDelay, 1, buffer, group[3]))
      return 2;
  }
  int size = -1;
  const uint8_t* blob = dump.EncodeStreams(size);
  printf("probe: blob %s size %d\n", blob ? "present" : "null", size);
  if (!blob) return 0;
  return WriteFile(out_path, reinterpret_cast<const char*>(blob), static_cast<size_t>(size)) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  vx_utility::LogMessage::SetLoggingTag("rtc_media");
  vx_utility::LogMessage::LogToDebug(vx_utility::LS_INFO);
  const std::string command = argc > 1 ? argv[1] : "";
  int status = 2;
  if (command == "encode" && argc == 5) {
    status = Encode(argv[2], argv[3], atoi(argv[4]));
  } else if (command == "dump" && (argc == 7 || argc == 11)) {
    status = Dump(argv[2], (argc - 3) / 4, argv + 3);
  } else {
    fprintf(stderr, "usage: %s encode IN OUT BITRATE | dump OUT FAR NEAR RESULT DELAY [...]\n", argv[0]);
  }
  fflush(stdout);
  return status;
}
