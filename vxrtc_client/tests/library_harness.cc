// Stands in for the meeting shell: loads libvxrtc_client.so by path, looks
// up its entry points by name and drives the factories as the shell and the
// engine do. Commands come as arguments, run in order; "wait" reads one line
// of standard input so a test can change the sound server in between.
// Results are printed as "figure:" lines.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "vx_utility/logging.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace {

using SetLogSinkFn = bool (*)(vx_utility::LogSink*);
using CreateFn = void* (*)(RTCEventSink*);
using DeleteFn = void (*)(void**);

// Sorts messages by the tag they carry. Messages may come from different threads, so the counters
// change only under the lock. Since lines counts all messages that are not the audio library's and
// tagged only those with the device library's tag, equal figures at the end mean that none lacked
// it.
class Logger : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(m_lock);
    // The audio library the device library loads shares the sink, with a
    // tag of its own.
    if (strncmp(text, "[Aurivox]", 9) == 0) {
      // These stay out of lines, or they would make the device library seem to log without its
      // tag.
      ++audio_library_lines;
    } else {
      ++lines;
      if (strstr(text, "[rtc_media]")) ++tagged;
    }
    // Looks at messages of both libraries, as it stands after the branch. A match is also printed
    // at once, so the reason is visible and not just the count.
    if (strstr(text, "Error to load") || strstr(text, "fail to load") || strstr(text, "model files")) {
      ++load_errors;
      fprintf(stderr, "load error: %s", text);
    }
  }
  void SetDumpScopeLog(bool) override {}
  int lines = 0;
  int tagged = 0;
  int audio_library_lines = 0;
  int load_errors = 0;

 private:
  std::mutex m_lock;
};

// Counts the capturer's output-device events; waits for one, bounded so a
// lost event fails instead of hanging.
class CapturerEvents : public vxrtc::AudioCapturerSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame*) override { return true; }
  bool OnVoiceDump(const uint8_t*, uint32_t) override { return true; }
  void OnEvent(vxrtc::AudioCapturerEventId id, void*, void*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    // Other events wake the waiter too, but its condition looks at m_changes and sends it back to
    // sleep.
    if (id == vxrtc::AUDIO_CAPTURE_OUTPUT_DEVICE_CHANGED) ++m_changes;
    m_changed.notify_all();
  }
  int WaitForChange() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition is tested before sleeping, so a change that came before the call returns at
    // once. After 30 s without one the result is 0. The count is not reset, so a later call
    // returns immediately.
    m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_changes > 0; });
    return m_changes;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_changes = 0;
};

class EventSink : public RTCEventSink {
 public:
  // Takes no action on any event and answers false to all of them.
  bool OnNotify(RTCEvent, void*) override { return false; }
};

template <typename Fn>
Fn Lookup(void* library, const char* name) {
  // A looked-up name carries no signature, so nothing checks that Fn matches the library's
  // function; the aliases above must be kept in step by hand.
  Fn fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (!fn) {
    fprintf(stderr, "missing entry point %s\n", name);
    // Ends the whole process, so main can use each looked-up function without testing it.
    exit(2);
  }
  return fn;
}

// Reads names into 250-byte buffers as the shell does, with a guard word
// behind each so an overrun shows.
struct ShellBuffer {
  char text[250];
  uint32_t guard = 0xC0FFEE;
};

// One routine for both directions: output picks the speaker calls or the microphone calls, which
// take the same arguments.
void PrintSpeakers(vxrtc::AudioFactory* audio, bool output) {
  uint32_t count = 0;
  const bool ok = output ? audio->GetAudioSpeakerCount(&count) : audio->GetAudioCapturerCount(&count);
  printf("figure: %s count=%u ok=%d\n", output ? "speakers" : "mics", count, ok);
  for (uint32_t i = 0; i < count; ++i) {
    ShellBuffer friendly, unique;
    uint32_t friendly_len = 0, unique_len = 0;
    const bool got = output ? audio->GetAudioSpeakerInfo(i, friendly.text, unique.text, &friendly_len, &unique_len)
                            : audio->GetAudioCapturerInfo(i, friendly.text, unique.text, &friendly_len, &unique_len);
    // Prints the reported lengths beside strlen of the friendly name, so a length that counts more
    // or less than the characters shows up.
    printf("figure: %s[%u] ok=%d friendly=<%s> unique=<%s> lengths=%u,%u strlen=%zu guard=%d\n",
           output ? "speaker" : "mic", i, got, friendly.text, unique.text, friendly_len, unique_len,
           strlen(friendly.text), friendly.guard == 0xC0FFEE && unique.guard == 0xC0FFEE);
  }
  ShellBuffer refused;
  // Marks the buffer before asking for index count, the first one past the end. If the text still
  // reads "untouched" with ok=0, the call refused without writing.
  strcpy(refused.text, "untouched");
  const bool past = output ? audio->GetAudioSpeakerInfo(count, refused.text, nullptr, nullptr, nullptr)
                           : audio->GetAudioCapturerInfo(count, refused.text, nullptr, nullptr, nullptr);
  printf("figure: %s past end ok=%d buffer=<%s>\n", output ? "speaker" : "mic", past, refused.text);
}

void PrintPairs(vxrtc::AudioFactory* audio) {
  uint32_t count = 0;
  const bool ok = audio->GetAudioPairDeviceCount(&count);
  printf("figure: pairs count=%u ok=%d\n", count, ok);
  for (uint32_t i = 0; i < count; ++i) {
    ShellBuffer root;
    uint32_t root_len = 0, children = 0;
    audio->GetAudioPairDeviceInfo(i, root.text, &root_len, &children);
    printf("figure: pair[%u] root=<%s> children=%u\n", i, root.text, children);
    // Goes one past the last child on purpose: with 2 children it asks for 0, 1 and 2, and the
    // last should print as refused. A pair without children still gets one request.
    for (uint32_t c = 0; c <= children; ++c) {
      ShellBuffer friendly, unique;
      uint32_t friendly_len = 0, unique_len = 0;
      bool is_mic = false;
      const bool got =
          audio->GetAudioPairDeviceChildInfo(i, c, friendly.text, unique.text, &friendly_len, &unique_len, &is_mic);
      if (got)
        printf("figure: pair[%u].child[%u] friendly=<%s> unique=<%s> is_mic=%d\n", i, c, friendly.text, unique.text,
               is_mic);
      else
        printf("figure: pair[%u].child[%u] refused\n", i, c);
    }
  }
}

// The directories the named libraries are mapped from.
void PrintLoadedFrom(const char* const* names, size_t count) {
  // Lists what is mapped at this moment, so the caller has to keep alive whatever holds the
  // libraries loaded.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::set<std::string> seen;
  while (std::getline(maps, line)) {
    // The first slash starts the path and the last one ends the directory: for /opt/a/VXOpus.so
    // the name is VXOpus.so and the directory /opt/a. Mappings without a file have no slash and
    // are skipped.
    const size_t slash = line.rfind('/');
    const size_t path = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    for (size_t i = 0; i < count; ++i) {
      // A library is mapped in several pieces, each with a line of its own; the set lets only the
      // first one print. The name is compared first, so the set holds only wanted names.
      if (file == names[i] && seen.insert(file).second)
        printf("figure: loaded %s from <%s>\n", names[i], line.substr(path, slash - path).c_str());
    }
  }
}

}  // namespace

// Returns 2 for wrong usage, a library that does not load or an unknown command, 1 when a factory
// is not created, and 0 otherwise. The figures themselves do not affect the status; the caller has
// to read them.
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY [command...]\n", argv[0]);
    return 2;
  }
  // RTLD_NOW resolves all functions here, so a missing symbol fails at once and not in the middle
  // of a command. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  auto set_log_sink = Lookup<SetLogSinkFn>(library, "SetLogSink");
  auto create_video = Lookup<CreateFn>(library, "CreateVXRTCVideoFactory");
  auto delete_video = Lookup<DeleteFn>(library, "DeleteVXRTCVideoFactory");
  auto create_audio = Lookup<CreateFn>(library, "CreateVXRTCAudioFactory");
  auto delete_audio = Lookup<DeleteFn>(library, "DeleteVXRTCAudioFactory");

  // On the heap so that it can be deleted before the factories are. It is installed before they
  // are created, so what they log while loading is counted as well.
  auto* logger = new Logger;
  EventSink events;
  printf("figure: SetLogSink=%d\n", set_log_sink(logger));
  // The untyped handles are kept beside the typed pointers because the delete functions take the
  // address of a void pointer and set it to null.
  void* video_handle = create_video(&events);
  void* audio_handle = create_audio(&events);
  auto* video = static_cast<vxrtc::VideoFactory*>(video_handle);
  auto* audio = static_cast<vxrtc::AudioFactory*>(audio_handle);
  printf("figure: factories video=%d audio=%d\n", video != nullptr, audio != nullptr);
  if (!video || !audio) return 1;

  CapturerEvents capturer_events;
  // Created by "listen" and released by "changed", so the two commands belong in that order.
  vxrtc::AudioCapturer* listening = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string command = argv[i];
    if (command == "speakers") {
      PrintSpeakers(audio, true);
    } else if (command == "mics") {
      PrintSpeakers(audio, false);
    } else if (command == "pairs") {
      PrintPairs(audio);
    } else if (command.rfind("set=", 0) == 0) {
      // Skips the four characters of "set=", so "set=abc" passes "abc" on.
      printf("figure: SetSpeakerDevice(%s)=%d\n", command.c_str() + 4, audio->SetSpeakerDevice(command.c_str() + 4));
    } else if (command == "listen") {
      audio->CreateAudioCapturer(&listening);
      printf("figure: listening=%d\n", listening && listening->SetSink(&capturer_events));
    } else if (command == "changed") {
      printf("figure: output device changes=%d\n", capturer_events.WaitForChange());
      audio->ReleaseAudioCapturer(listening);
    } else if (command == "wait") {
      printf("figure: waiting\n");
      // Standard output into a pipe is buffered in full. Without the flush the test would not see
      // "waiting" while this process already blocks on the read, and both would wait for each
      // other.
      fflush(stdout);
      std::string line;
      std::getline(std::cin, line);
    } else if (command == "objects") {
      vxrtc::AudioCapturer* first = nullptr;
      vxrtc::AudioCapturer* second = nullptr;
      vxrtc::AudioSpeaker* speaker = nullptr;
      vxrtc::AudioMixerRecorder* recorder = nullptr;
      printf("figure: capturers=%d,%d\n", audio->CreateAudioCapturer(&first), audio->CreateAudioCapturer(&second));
      printf("figure: speaker=%d recorder=%d\n", audio->CreateAudioSpeaker(&speaker),
             audio->CreateAudioMixerRecorder(&recorder));
      // An address the factory never handed out. The result shows whether releasing recognises the
      // factory's own objects; null is tried as well.
      int foreign_object = 0;
      printf("figure: release foreign=%d null=%d\n",
             audio->ReleaseAudioCapturer(reinterpret_cast<vxrtc::AudioCapturer*>(&foreign_object)),
             audio->ReleaseAudioCapturer(nullptr));
      // The first created goes first: the second must stay usable.
      const bool released_first = audio->ReleaseAudioCapturer(first);
      const bool released_again = audio->ReleaseAudioCapturer(first);
      printf("figure: release first=%d again=%d\n", released_first, released_again);
      // Uses the second capturer after the first is gone, which would show if the two shared
      // something that went with the first.
      printf("figure: second mute=%d\n", second->SetMicrophoneMute(true));
      const bool released_second = audio->ReleaseAudioCapturer(second);
      const bool released_speaker = audio->ReleaseAudioSpeaker(speaker);
      const bool released_recorder = audio->ReleaseAudioMixerRecorder(recorder);
      printf("figure: release second=%d speaker=%d recorder=%d\n", released_second, released_speaker,
             released_recorder);
      vxrtc::AudioCapturer* left = nullptr;
      audio->CreateAudioCapturer(&left);  // the factory's deletion destroys it

      vxrtc::VideoRenderer* renderer = nullptr;
      vxrtc::VideoCapture* capture = nullptr;
      vxrtc::VideoCapture* none = nullptr;
      vxrtc::VideoEncoder* encoder = nullptr;
      vxrtc::VideoDecoder* decoder = nullptr;
      printf("figure: renderer=%d capture=%d type2=%d encoder=%d decoder=%d\n",
             video->CreateVideoRenderer(&renderer, "stream-1", vxrtc::VideoFactory::kRemoteRenderer),
             video->CreateVideoCapture(&capture, "s", vxrtc::VideoFactory::kCamera, "", nullptr, 640, 480),
             video->CreateVideoCapture(&none, "s", vxrtc::VideoFactory::kRemoteVideoSource, "", nullptr, 0, 0),
             video->CreateVideoEncoder(&encoder, "s", vxrtc::VideoFactory::kEncoderCamera),
             video->CreateVideoDecoder(&decoder, "s", vxrtc::VideoFactory::kDecoderDefault));
      // The flags are printed without separators, in the order renderer, capture, encoder,
      // decoder: 1111 means that all four were released.
      printf("figure: video releases=%d%d%d%d nulls=%d%d%d%d\n", video->ReleaseVideoRenderer(renderer),
             video->ReleaseVideoCapture(capture), video->ReleaseVideoEncoder(encoder),
             video->ReleaseVideoDecoder(decoder), video->ReleaseVideoRenderer(nullptr),
             video->ReleaseVideoCapture(nullptr), video->ReleaseVideoEncoder(nullptr),
             video->ReleaseVideoDecoder(nullptr));
    } else if (command == "neighbours") {
      // Everything the library loads beside itself: the audio library (and
      // its module and model) with the factory, the codec module with a
      // speaker, the blur library with a background effect.
      vxrtc::AudioSpeaker* speaker = nullptr;
      vxrtc::VideoCapture* capture = nullptr;
      audio->CreateAudioSpeaker(&speaker);
      video->CreateVideoCapture(&capture, "s", vxrtc::VideoFactory::kCamera, "", nullptr, 640, 480);
      // The capture stays null if it was not created, and then there is nothing to put an effect
      // on.
      if (capture) capture->SetVirtualBK(1, nullptr);
      const char* const names[] = {"Aurivox.so", "VXApm.so", "VXOpus.so", "libvxblur.so"};
      // Must come before the releases below, which may unload what the speaker or the capture
      // brought in.
      PrintLoadedFrom(names, sizeof(names) / sizeof(names[0]));
      printf("figure: load errors=%d\n", logger->load_errors);
      audio->ReleaseAudioSpeaker(speaker);
      video->ReleaseVideoCapture(capture);
    } else if (command == "cameras") {
      // Starts at 7, so a printed 0 can only have been written by the call.
      uint32_t cameras = 0, desktops = 0, others = 7;
      video->GetVideoCapturerCount(vxrtc::VideoFactory::kCamera, &cameras);
      video->GetVideoCapturerCount(vxrtc::VideoFactory::kDesktop, &desktops);
      video->GetVideoCapturerCount(vxrtc::VideoFactory::kRemoteVideoSource, &others);
      printf("figure: cameras=%u desktops=%u others=%u\n", cameras, desktops, others);
      // Asks one past the last camera as well, so a machine without cameras still tries index 0. A
      // refused request should leave "untouched" in both buffers; the lengths are passed as null
      // here.
      for (uint32_t i = 0; i <= cameras; ++i) {
        char friendly[250] = "untouched", unique[250] = "untouched";
        const bool ok = video->GetVideoCapturerInfo(vxrtc::VideoFactory::kCamera, i, friendly, unique, nullptr, nullptr);
        printf("figure: camera[%u] ok=%d friendly=<%s> unique=<%s>\n", i, ok, friendly, unique);
      }
      // Asks for indexes 0 and 1 whatever the count says, this time with the lengths.
      for (uint32_t i = 0; i < 2; ++i) {
        char friendly[250] = "untouched", unique[250] = "untouched";
        uint32_t friendly_len = 0, unique_len = 0;
        const bool ok = video->GetVideoCapturerInfo(vxrtc::VideoFactory::kDesktop, i, friendly, unique,
                                                    &friendly_len, &unique_len);
        printf("figure: desktop[%u] ok=%d friendly=<%s> unique=<%s> lengths=%u,%u\n", i, ok, friendly, unique,
               friendly_len, unique_len);
      }
    } else {
      fprintf(stderr, "unknown command %s\n", command.c_str());
      // Leaves at once: the commands before it have run, but the closing figures are not printed
      // and the factories are not deleted.
      return 2;
    }
  }

  // The counters are copied out because the logger is gone by the time the last line prints them.
  const int lines_before_removal = logger->lines;
  const int audio_library_lines = logger->audio_library_lines;
  printf("figure: SetLogSink(null)=%d\n", set_log_sink(nullptr));
  // The sink may go at once: nothing reaches it from here on.
  const int tagged = logger->tagged;
  delete logger;
  // The sink is already removed, so what the factories log while they are deleted is not in the
  // figures. The typed pointers video and audio must not be used from here on.
  delete_video(&video_handle);
  delete_audio(&audio_handle);
  // Passes no handle at all, which the function has to accept, unlike the calls above that pass
  // the address of a valid one.
  delete_video(nullptr);
  printf("figure: pointers null=%d lines=%d tagged=%d audio library lines=%d\n",
         video_handle == nullptr && audio_handle == nullptr, lines_before_removal, tagged, audio_library_lines);
  // Kept loaded, as the shell keeps it: leak reports then name their code.
  return 0;
}
