// Media device library double: the two factories the shell creates, a video
// factory that renders frames to the shell's sink from its own threads, and
// device lists taken from the environment:
//   VX_DOUBLE_CAMERAS, VX_DOUBLE_MICS, VX_DOUBLE_SPEAKERS: "unique[=friendly],..."
//   VX_DOUBLE_PAIRS: "name=friendly/unique/1+friendly/unique/0;name2="
//   VX_DOUBLE_REFUSE_SPEAKER: a UID SetSpeakerDevice refuses.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "testing/vxmshell/double_trace.h"
#include "testing/vxmshell/padded_frame.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_frame.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace {

using vxm_double::PaddedBuffer;
using vxm_double::PaddedFrame;

// One listed device. The plain lists leave is_mic false; it carries meaning for the children of
// audio pairs.
struct Device {
  std::string friendly;
  std::string unique;
  bool is_mic = false;
};

// Empty parts between separators are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and
// "". Empty text gives no parts at all, so an empty variable means an empty list rather than one
// nameless device.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "cam1=Front,cam2" gives cam1 named "Front" and cam2 named "Device cam2". Just the first '=' of
// an item splits it, so a friendly name may contain more of them. An unset variable gives the same
// empty list as an empty one.
std::vector<Device> DevicesFrom(const char* variable) {
  std::vector<Device> devices;
  const char* text = getenv(variable);
  for (const std::string& item : Split(text ? text : "", ',')) {
    const size_t equals = item.find('=');
    Device device;
    device.unique = item.substr(0, equals);
    device.friendly = equals == std::string::npos ? "Device " + device.unique : item.substr(equals + 1);
    devices.push_back(device);
  }
  return devices;
}

// Copies at most what the caller says its buffer holds, without a
// terminator when the name fills it.
void CopyName(const std::string& name, char* buffer, uint32_t* length) {
  // *length is the buffer's capacity on entry and the number of bytes copied on return, terminator
  // not counted. For the 16-character "Desktop capturer", a capacity of 32 copies 16 and adds a
  // terminator, 16 copies all without one, and 8 cuts the name to "Desktop ". A null length copies
  // nothing.
  const size_t size = std::min<size_t>(name.size(), length ? *length : 0);
  memcpy(buffer, name.data(), size);
  if (size < (length ? *length : 0)) buffer[size] = 0;
  if (length) *length = static_cast<uint32_t>(size);
}

// An index past the end returns false before any buffer or length is touched. The two names are
// cut independently, each to its own capacity.
bool CopyEntry(const std::vector<Device>& devices, uint32_t index, char* friendly, char* unique,
               uint32_t* friendly_length, uint32_t* unique_length) {
  if (index >= devices.size()) return false;
  CopyName(devices[index].friendly, friendly, friendly_length);
  CopyName(devices[index].unique, unique, unique_length);
  return true;
}

// Lists cameras and feeds frames to the sink from threads that start in the constructor and run
// until their work ends or the destructor stops them. Several threads can be inside the sink's
// OnNotify at once. Creating renderers, captures, encoders or decoders is refused.
class VideoFactoryDouble final : public vxm_double::DoubleVideoFactory {
 public:
  explicit VideoFactoryDouble(RTCEventSink* sink) : m_sink(sink) {
    if (const char* spec = getenv("VX_DOUBLE_FRAMES")) m_threads.emplace_back([this, spec] { RenderFile(spec); });
    // Counts down to 1, so a value of 3 starts loops for stream3, stream2 and stream1; 0, the
    // default, starts none.
    for (int i = vxm_double::EnvInt("VX_DOUBLE_FRAME_THREADS", 0); i > 0; --i) {
      m_threads.emplace_back([this, i] { RenderLoop(i); });
    }
  }
  ~VideoFactoryDouble() {
    // Set before joining, as the loops of RenderLoop end on nothing else. The joins must finish
    // before the members go, since the threads use them, and destroying a thread that is still
    // joinable would end the process.
    m_stop = true;
    for (auto& thread : m_threads) thread.join();
  }

  // Delivers one 16 x 16 frame, with user 7, from a thread other than the caller's. The join means
  // the sink has handled it by the time this returns.
  void RenderOnThreadAndWait(const char* stream) override {
    std::string name(stream);
    std::thread([this, name] { Render(name.c_str(), 16, 16, 0, 7, nullptr); }).join();
  }

  // There is one desktop, as many cameras as the environment listed, and zero of any other type.
  // An unknown type is still a successful call.
  bool GetVideoCapturerCount(VideoCapturerType type, uint32_t* count) override {
    *count = type == kDesktop ? 1 : type == kCamera ? static_cast<uint32_t>(m_cameras.size()) : 0;
    return true;
  }
  bool GetVideoCapturerInfo(VideoCapturerType type, uint32_t index, char* friendly_name, char* unique_name,
                            uint32_t* friendly_length, uint32_t* unique_length) override {
    // The trace notes whether the calling thread holds the interpreter lock, so a test can check
    // how the shell makes this call.
    vxm_double::Trace("GetVideoCapturerInfo %d %u gil=%d", static_cast<int>(type), index,
                      vxm_double::HoldsInterpreterLock() ? 1 : 0);
    // The desktop has the single index 0, matching its count of 1, and uses the same text for both
    // names.
    if (type == kDesktop) {
      if (index != 0) return false;
      CopyName("Desktop capturer", friendly_name, friendly_length);
      CopyName("Desktop capturer", unique_name, unique_length);
      return true;
    }
    return type == kCamera && CopyEntry(m_cameras, index, friendly_name, unique_name, friendly_length, unique_length);
  }
  bool CreateVideoRenderer(vxrtc::VideoRenderer**, const char*, VideoRendererType) override { return false; }
  bool ReleaseVideoRenderer(vxrtc::VideoRenderer*) override { return false; }
  bool CreateVideoCapture(vxrtc::VideoCapture**, const char*, VideoCapturerType, const char*, void*, uint32_t,
                          uint32_t) override {
    return false;
  }
  bool ReleaseVideoCapture(vxrtc::VideoCapture*) override { return false; }
  bool CreateVideoEncoder(vxrtc::VideoEncoder**, const char*, VideoEncoderType) override { return false; }
  bool ReleaseVideoEncoder(vxrtc::VideoEncoder*) override { return false; }
  bool CreateVideoDecoder(vxrtc::VideoDecoder**, const char*, VideoDecoderType) override { return false; }
  bool ReleaseVideoDecoder(vxrtc::VideoDecoder*) override { return false; }

 private:
  // The frame, the record and the stream name are lent to the sink for the length of OnNotify; the
  // first two are on this stack and are gone once it returns. Without packed pixels, Fill is
  // skipped and the buffer stays as constructed.
  void Render(const char* stream, int width, int height, int rotation, uint32_t user, const unsigned char* packed) {
    auto* buffer = new PaddedBuffer(width, height, 32);
    if (packed) buffer->Fill(packed);
    PaddedFrame frame(buffer, rotation, user);
    RTCVideoFrameEvent record{stream, &frame};
    m_sink->OnNotify(RTCEvent_VideoFrame, &record);
  }
  // "path:width:height:count:stream": that many packed yuv420p pictures.
  void RenderFile(const std::string& spec) {
    char path[512] = {}, stream[64] = {};
    int width = 0, height = 0, count = 0;
    // All five fields must parse, or nothing is rendered. The widths 511 and 63 leave room for the
    // terminators. The path ends at the first ':', so it can't contain one itself.
    if (sscanf(spec.c_str(), "%511[^:]:%d:%d:%d:%63s", path, &width, &height, &count, stream) != 5) return;
    FILE* file = fopen(path, "rb");
    if (!file) return;
    // Chroma sizes round up: a 5 x 3 picture takes 15 + 2 * 3 * 2 = 27 bytes.
    const size_t size = width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    std::vector<unsigned char> picture(size);
    int done = 0;
    // Ends at count pictures, at shutdown, or at the first short read, so an incomplete picture at
    // the end of the file is not shown.
    for (; done < count && !m_stop && fread(picture.data(), 1, size, file) == size; ++done) {
      Render(stream, width, height, 0, 1, picture.data());
      // Traced after the sink has returned, counting from 1, so the line means that picture was
      // delivered.
      vxm_double::Trace("rendered %s %d", stream, done + 1);
    }
    fclose(file);
  }
  void RenderLoop(int index) {
    std::string stream = "stream" + std::to_string(index);
    for (int n = 0; !m_stop; ++n) {
      // Width steps through 32, 34 and 36 while rotation alternates between 0 and 90, so the
      // combinations repeat every six frames; frame 5 is 36 wide and turned by 90. The changes
      // make the sink cope with a new size on each frame.
      Render(stream.c_str(), 32 + (n % 3) * 2, 24, (n % 2) * 90, index, nullptr);
      // Keeps each loop below about 2000 frames a second and bounds the delay before m_stop is
      // looked at again.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // Borrowed, not freed here; it has to outlive the factory, whose threads call it until the
  // destructor has joined them.
  RTCEventSink* m_sink;
  // Read once at construction, so count and indexes agree for the factory's lifetime whatever
  // happens to the environment later.
  const std::vector<Device> m_cameras = DevicesFrom("VX_DOUBLE_CAMERAS");
  // Atomic because the destructor writes it while the render threads read it.
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// Answers device queries from lists read at construction and records the calls a test wants to
// check. It makes no sound: creating capturers, speakers or recorders is refused, as are the
// volume and mute calls.
class AudioFactoryDouble final : public vxrtc::AudioFactory {
 public:
  AudioFactoryDouble() {
    const char* text = getenv("VX_DOUBLE_PAIRS");
    // "Headset=Mic/m1/1+Ear/s1/0;Dock=" gives Headset with a microphone m1 and a speaker s1, and
    // Dock with no children.
    for (const std::string& pair : Split(text ? text : "", ';')) {
      const size_t equals = pair.find('=');
      Pair entry;
      entry.name = pair.substr(0, equals);
      // A name without '=' still becomes a pair, with no children.
      if (equals != std::string::npos) {
        for (const std::string& child : Split(pair.substr(equals + 1), '+')) {
          const std::vector<std::string> fields = Split(child, '/');
          // A child without exactly three fields is dropped and the rest of the pair kept. Any
          // third field other than "1" marks a speaker.
          if (fields.size() == 3) entry.children.push_back(Device{fields[0], fields[1], fields[2] == "1"});
        }
      }
      m_pairs.push_back(entry);
    }
  }

  bool GetAudioCapturerCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(m_mics.size());
    return true;
  }
  bool GetAudioCapturerInfo(uint32_t index, char* friendly, char* unique, uint32_t* friendly_length,
                            uint32_t* unique_length) override {
    // Traced before CopyEntry, which overwrites both lengths with the copied sizes; the trace thus
    // shows the capacities the caller passed. Both length pointers must be valid here.
    vxm_double::Trace("GetAudioCapturerInfo %u lengths=%u,%u gil=%d", index, *friendly_length, *unique_length,
                      vxm_double::HoldsInterpreterLock() ? 1 : 0);
    return CopyEntry(m_mics, index, friendly, unique, friendly_length, unique_length);
  }
  bool GetAudioSpeakerCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(m_speakers.size());
    return true;
  }
  bool GetAudioSpeakerInfo(uint32_t index, char* friendly, char* unique, uint32_t* friendly_length,
                           uint32_t* unique_length) override {
    vxm_double::Trace("GetAudioSpeakerInfo %u gil=%d", index, vxm_double::HoldsInterpreterLock() ? 1 : 0);
    return CopyEntry(m_speakers, index, friendly, unique, friendly_length, unique_length);
  }
  bool GetAudioPairDeviceCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(m_pairs.size());
    return true;
  }
  bool GetAudioPairDeviceInfo(uint32_t index, char* name, uint32_t* name_length, uint32_t* children) override {
    // On a bad index neither the name nor the child count is written.
    if (index >= m_pairs.size()) return false;
    CopyName(m_pairs[index].name, name, name_length);
    *children = static_cast<uint32_t>(m_pairs[index].children.size());
    return true;
  }
  bool GetAudioPairDeviceChildInfo(uint32_t index, uint32_t child, char* friendly, char* unique,
                                   uint32_t* friendly_length, uint32_t* unique_length, bool* is_mic) override {
    // The pair index is tested first, because the child test already reads that pair.
    if (index >= m_pairs.size() || child >= m_pairs[index].children.size()) return false;
    const Device& device = m_pairs[index].children[child];
    CopyName(device.friendly, friendly, friendly_length);
    CopyName(device.unique, unique, unique_length);
    *is_mic = device.is_mic;
    return true;
  }
  bool SetSpeakerDevice(const char* unique_name) override {
    // Read on every call, unlike the device lists, so a test can change the refused speaker while
    // the factory lives.
    const char* refused = getenv("VX_DOUBLE_REFUSE_SPEAKER");
    // Null is refused. Any other name is accepted unless it equals the refused one exactly, even
    // if it is not among the listed speakers.
    const bool accept = unique_name && !(refused && strcmp(refused, unique_name) == 0);
    vxm_double::Trace("SetSpeakerDevice %s %s gil=%d", unique_name ? unique_name : "null",
                      accept ? "accepted" : "refused", vxm_double::HoldsInterpreterLock() ? 1 : 0);
    return accept;
  }
  bool CreateAudioCapturer(vxrtc::AudioCapturer**) override { return false; }
  bool ReleaseAudioCapturer(vxrtc::AudioCapturer*) override { return false; }
  bool CreateAudioSpeaker(vxrtc::AudioSpeaker**) override { return false; }
  bool ReleaseAudioSpeaker(vxrtc::AudioSpeaker*) override { return false; }
  bool CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder**) override { return false; }
  bool ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder*) override { return false; }
  bool SetBackgroundAudio(vxrtc::AudioBackground, int32_t, int32_t) override { return false; }
  bool MuteAllSpeaker(bool) override { return false; }
  bool UpdateSystemVolume(int32_t) override { return false; }

 private:
  // A named group of devices; its children may mix microphones and speakers.
  struct Pair {
    std::string name;
    std::vector<Device> children;
  };
  const std::vector<Device> m_mics = DevicesFrom("VX_DOUBLE_MICS");
  const std::vector<Device> m_speakers = DevicesFrom("VX_DOUBLE_SPEAKERS");
  std::vector<Pair> m_pairs;
};

}  // namespace

extern "C" {

// The sink is noted in the trace and not kept, so no log lines reach it from here.
__attribute__((visibility("default"))) bool SetLogSink(void* sink) {
  vxm_double::Trace("SetLogSink %s", sink ? "logger" : "null");
  return true;
}

__attribute__((visibility("default"))) void* CreateVXRTCVideoFactory(RTCEventSink* sink) {
  vxm_double::Trace("CreateVXRTCVideoFactory");
  // Converted to the interface type before becoming void*, since DeleteVXRTCVideoFactory casts
  // back to that same type and the addresses of base and derived class may differ. If allocation
  // fails the result is null. Frames can reach the sink before this returns, as the constructor
  // starts the threads.
  return static_cast<vxrtc::VideoFactory*>(new (std::nothrow) VideoFactoryDouble(sink));
}

// The sink is unused because this factory raises no events.
__attribute__((visibility("default"))) void* CreateVXRTCAudioFactory(RTCEventSink* /*sink*/) {
  vxm_double::Trace("CreateVXRTCAudioFactory");
  return static_cast<vxrtc::AudioFactory*>(new (std::nothrow) AudioFactoryDouble());
}

__attribute__((visibility("default"))) void DeleteVXRTCVideoFactory(void** factory) {
  vxm_double::Trace("DeleteVXRTCVideoFactory");
  // A null argument does nothing. A null *factory is fine too, as deleting null has no effect, and
  // clearing the pointer afterwards makes a second call harmless.
  if (!factory) return;
  delete static_cast<vxrtc::VideoFactory*>(*factory);
  *factory = nullptr;
}

__attribute__((visibility("default"))) void DeleteVXRTCAudioFactory(void** factory) {
  vxm_double::Trace("DeleteVXRTCAudioFactory");
  if (!factory) return;
  // Must name the same interface type that CreateVXRTCAudioFactory converted to.
  delete static_cast<vxrtc::AudioFactory*>(*factory);
  *factory = nullptr;
}

}  // extern "C"
