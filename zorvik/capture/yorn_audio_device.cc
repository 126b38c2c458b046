/*
 * Sends the system's sound through a virtual sink and plays it on a real one. Enabling the bypass
 * makes the virtual sink the default and starts a worker that captures from it by loopback and
 * feeds a player bound to the saved real output; disabling puts the saved output back and stops
 * the worker. The entries that use the saved state hold its lock, while the look-up functions open
 * a new server connection per call. Device ids are the sink's index plus one, leaving 0 for "no
 * device". The worker reads the capturer and player without the lock, so it must be stopped before
 * either is taken away.
 */
#include "zorvik/capture/yorn_audio_device.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_devices.h"
#include "zorvik/capture/platform/pulse_devices.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {
namespace {

// The bypass state of the process. The shell calls the entries with the
// interpreter lock released, so one lock keeps them from overlapping.
struct BypassState {
  // Recursive because InitPumpResource takes it again while EnableYornAudBypass or
  // SwitchYornAudSpk already holds it.
  std::recursive_mutex lock;
  // The real output and system output to play on and to go back to. A pair counts as saved only
  // with a non-empty name and a nonzero id.
  std::string outputUid;
  unsigned outputId = 0;
  std::string systemUid;
  unsigned systemId = 0;
  unsigned yornId = 0;
  bool inited = false;
  // The pump: its worker reads the two below, which change only while the
  // worker does not run.
  IWiShow* player = nullptr;
  IAudioCapturer* capture = nullptr;
  std::unique_ptr<CThreader> worker;
};

// Allocated once and not deleted, so a worker still running while the process exits does not meet
// a destroyed state.
BypassState& State() {
  static BypassState* state = new BypassState();
  return *state;
}

// Written by SetAudDropTime without the state's lock and read by the worker in each pump round,
// hence atomic.
std::atomic<int> g_nAudDropTime{1000};
std::atomic<bool> g_bExposed{false};

// A case-sensitive substring match, so a description with text before or after the device's name
// still counts.
bool IsVirtual(const PulseDevice& device) {
  return device.description.find(kYornAudioDevice) != std::string::npos ||
         device.name.find(kYornAudioDevice) != std::string::npos;
}

// The server and its sinks, each logged as the look-ups do.
struct SinkList {
  std::unique_ptr<PulseDevices> server;
  std::vector<PulseDevice> sinks;

  // The connection stays open in server so that the caller can also change a sink it found.
  // Pointers from ById, ByName and Virtual lead into sinks and end with the next Read or with the
  // list itself. quiet drops the sink listing; a failed connection is logged either way.
  bool Read(const char* caller, bool quiet = false) {
    std::string error;
    server = PulseDevices::Open(&error);
    if (!server) {
      dprintf("[%s] no sound server (%s)\n", caller, error.c_str());
      return false;
    }
    if (!server->Sinks(&sinks)) return false;
    if (!quiet)
      for (const PulseDevice& sink : sinks)
        dprintf("[%s] device %s by %s id %s\n", caller, sink.description.c_str(), "PulseAudio", sink.name.c_str());
    return true;
  }
  // Id 3 finds the sink with index 2. Id 0 is refused explicitly, since an index of all one bits
  // plus one would wrap to 0 and match it.
  const PulseDevice* ById(unsigned id) const {
    for (const PulseDevice& sink : sinks)
      if (id != 0 && sink.index + 1 == id) return &sink;
    return nullptr;
  }
  const PulseDevice* ByName(const std::string& name) const {
    for (const PulseDevice& sink : sinks)
      if (sink.name == name) return &sink;
    return nullptr;
  }
  const PulseDevice* Virtual() const {
    for (const PulseDevice& sink : sinks)
      if (IsVirtual(sink)) return &sink;
    return nullptr;
  }
};

// Writes both results or neither, so on failure the caller's values stay as they were.
bool GetDefaultOutput(const char* caller, unsigned* id, std::string* uid) {
  if (!id) {
    dprintf("[%s] pDeviceID is NULL\n", caller);
    return false;
  }
  if (!uid) {
    dprintf("[%s] pDeviceUID is NULL\n", caller);
    return false;
  }
  SinkList list;
  if (!list.Read(caller, true)) return false;
  const PulseDevice* sink = list.ByName(list.server->DefaultSink());
  if (!sink) return false;
  *id = sink->index + 1;
  *uid = sink->name;
  return true;
}

// The id is looked up in a fresh sink list and the default set by name, so the id of a sink that
// has gone gives false instead of selecting something else.
bool MakeDefault(unsigned* id) {
  if (!id || *id == 0) return false;
  SinkList list;
  if (!list.Read("ChangeAudioOutput", true)) return false;
  const PulseDevice* sink = list.ById(*id);
  return sink && list.server->SetDefaultSink(sink->name);
}

// Puts a real output in place of the virtual device as the default: the
// saved one when both of its values are there, else one found.
bool ReplaceDefault(std::string* savedUid, unsigned* savedId, unsigned* found, bool searched[1], bool used) {
  unsigned replacement = 0;
  if (!savedUid->empty() && *savedId != 0) {
    replacement = *savedId;
  } else {
    // found stays 0 if the search gives nothing, and MakeDefault refuses 0, so that case fails
    // below.
    GetNonYornAudioDeviceID(found);
    searched[0] = true;
    replacement = *found;
  }
  // While the virtual device is in use the default is left alone and the step counts as done; a
  // search above has still filled found for the caller.
  return used || MakeDefault(&replacement);
}

}  // namespace

bool GetDefaultAudioOutput(unsigned* id, std::string* uid) { return GetDefaultOutput("GetDefaultAudioOutput", id, uid); }

// Reads the same default sink as GetDefaultAudioOutput with another log tag, so the two agree
// unless the default changes between the calls.
bool GetDefaultSystemAudioOutput(unsigned* id, std::string* uid) {
  return GetDefaultOutput("GetDefaultSystemAudioOutput", id, uid);
}

// Takes the first sink in the server's order whose description or name contains text. *id is
// written only on a match.
bool GetAudioDeviceID(const char* text, unsigned* id) {
  SinkList list;
  bool found = false;
  if (text && id && list.Read("GetAudioDeviceID")) {
    for (const PulseDevice& sink : list.sinks) {
      if (sink.description.find(text) != std::string::npos || sink.name.find(text) != std::string::npos) {
        *id = sink.index + 1;
        found = true;
        break;
      }
    }
  }
  dprintf("[GetAudioDeviceID] << bRet:%d\n", found ? 1 : 0);
  return found;
}

// Chooses in two stages within one pass: the first sink that is not the virtual device is stored
// as a fallback, then the first one matching no excluded name overwrites it and ends the search.
// With the virtual device, another excluded sink and a real one in that order, *id is first the
// second sink and then the third; without the third it stays the second.
bool GetNonYornAudioDeviceID(unsigned* id) {
  static const char* const kExcluded[] = {"YornAudioDevice", "ZoomAudioDevice", "Soundflower", "Background"};
  SinkList list;
  if (!id || !list.Read("GetNonYornAudioDeviceID")) return false;
  bool fallback = false;
  for (const PulseDevice& sink : list.sinks) {
    if (!fallback && !IsVirtual(sink)) {
      *id = sink.index + 1;
      fallback = true;
      dprintf("[CAudMicMixer::GetNonYornAudioDeviceID] set %s as default device first\n", sink.description.c_str());
    }
    bool excluded = false;
    for (const char* name : kExcluded)
      excluded = excluded || sink.description.find(name) != std::string::npos ||
                 sink.name.find(name) != std::string::npos;
    if (!excluded) {
      *id = sink.index + 1;
      dprintf("[CAudMicMixer::GetNonYornAudioDeviceID] use %s as default device\n", sink.description.c_str());
      break;
    }
  }
  return true;
}

// One default sink serves both kinds of output, so this and ChangeDefaultSysAudOutput do the same
// thing and the later call decides.
bool ChangeAudioOutput(unsigned* id) { return MakeDefault(id); }

bool ChangeDefaultSysAudOutput(unsigned* id) { return MakeDefault(id); }

// *useMode tells the two kinds of false apart: -1 when the device or the server is not found,
// otherwise the device's own value of 0 or less.
bool IsYornAudioDeviceUsingWrap(int* useMode) {
  if (!useMode) {
    dprintf("[IsYornAudioDeviceUsing] pUseType is NULL\n");
    return false;
  }
  SinkList list;
  const PulseDevice* device = list.Read("IsYornAudioDeviceUsingByVX", true) ? list.Virtual() : nullptr;
  if (!device) {
    dprintf("[IsYornAudioDeviceUsingByVX] Warning! Can't find YornAudioDevice\n");
    *useMode = -1;
    return false;
  }
  dprintf("[IsYornAudioDeviceUsingByVX] UseMode = %d\n", device->useMode);
  *useMode = device->useMode;
  if (device->useMode <= 0) return false;
  dprintf("[IsYornAudioDeviceUsingByVX] << warning - YornAudioDevice is used\n");
  return true;
}

// True only when the virtual device was the default and the replacement succeeded or was skipped
// because the device is in use. False covers errors as well as having nothing to fix, so
// EnableBypass takes it as "go on with the saved or current default", not as a failure.
bool FixWrongAudioSetting(std::string* outputUid, unsigned* outputId, std::string* systemUid, unsigned* systemId) {
  dprintf("[FixWrongAudioSetting] >> enter\n");
  int mode = 0;
  const bool used = IsYornAudioDeviceUsingWrap(&mode) && mode > 0;
  if (used) dprintf("[FixWrongAudioSetting]  warning - YornAudioDevice is used by VXAPP now\n");
  bool result = false;
  unsigned currentOutput = 0, currentSystem = 0, yorn = 0;
  std::string currentOutputUid, currentSystemUid;
  if (!GetDefaultAudioOutput(&currentOutput, &currentOutputUid)) {
    dprintf("[FixWrongAudioSetting] Error! GetDefaultAudioOutput fail\n");
  } else if (!GetDefaultSystemAudioOutput(&currentSystem, &currentSystemUid)) {
    dprintf("[FixWrongAudioSetting] Error! GetDefaultSystemAudioOutput fail\n");
  } else if (!GetAudioDeviceID(kYornAudioDevice, &yorn)) {
    dprintf("[FixWrongAudioSetting] error - can't find YornAudioDevice\n");
  } else if (yorn != currentOutput) {
    dprintf("[FixWrongAudioSetting] YornAudioDevice is not used, doesn't need to fix\n");
  } else {
    dprintf("[FixWrongAudioSetting] warning - YornAudioDevice is used as default output, need to fix it\n");
    unsigned found = 0;
    bool searched[1] = {false};
    result = ReplaceDefault(outputUid, outputId, &found, searched, used);
    dprintf(result ? "[FixWrongAudioSetting] ok - #1.set to none YornAudioDevice device as default output is success\n"
                   : "[FixWrongAudioSetting] error - #1.set to none YornAudioDevice device as default output is "
                     "failed\n");
    if (result && currentSystem == yorn) {
      dprintf("[FixWrongAudioSetting] warning - need to fix default system output\n");
      result = ReplaceDefault(systemUid, systemId, &found, searched, used);
      dprintf(result ? "[FixWrongAudioSetting] ok - #2.set to none YornAudioDevice device as default system output "
                       "is success\n"
                     : "[FixWrongAudioSetting] error - #2.set to none YornAudioDevice device as default system "
                       "output is failed\n");
    }
    // A device found by search becomes the saved output. With the virtual device as default, no
    // saved name and a real sink at index 1, found is 2, that sink becomes the default, and id 2
    // is stored with its name.
    if (searched[0] && found != 0) {
      dprintf("[FixWrongAudioSetting] sync default output\n");
      *outputId = found;
      // Cleared first, so if the look-up fails the name stays empty and the pair counts as not
      // saved, not as a new id with an old name.
      outputUid->clear();
      GetAudioDeviceUIDWithID(outputUid, found);
    }
  }
  dprintf("[FixWrongAudioSetting] << exit (bRet:%d)\n", result ? 1 : 0);
  return result;
}

bool GetAudioDeviceUIDWithID(std::string* uid, unsigned id) {
  SinkList list;
  if (!uid || !list.Read("GetAudioDeviceUIDWithID", true)) return false;
  const PulseDevice* sink = list.ById(id);
  if (!sink) return false;
  *uid = sink->name;
  return true;
}

// The way back from a name to an id. SwitchYornAudSpk stores the name it is given and derives the
// ids from it, because an index changes when a sink is reloaded.
bool GetAudioDeviceIDWithUID(const std::string& uid, unsigned* id) {
  SinkList list;
  if (!id || !list.Read("GetAudioDeviceIDWithUID", true)) return false;
  const PulseDevice* sink = list.ByName(uid);
  if (!sink) return false;
  *id = sink->index + 1;
  return true;
}

// False also stands for a sink or server that was not found.
bool GetAudioDeviceMute(unsigned id) {
  SinkList list;
  if (!list.Read("GetAudioDeviceMute", true)) return false;
  const PulseDevice* sink = list.ById(id);
  return sink && sink->mute;
}

bool SetAudioDeviceMute(unsigned id, bool mute) {
  dprintf("[SetAudioDeviceMute] Set System AudioDevice Mute:%d\n", mute ? 1 : 0);
  SinkList list;
  if (!list.Read("SetAudioDeviceMute", true)) return false;
  const PulseDevice* sink = list.ById(id);
  return sink && list.server->SetMute(*sink, mute);
}

// Sends nothing to the server: it checks that the id belongs to an existing sink and then sets a
// process-wide flag, which IsYornAudioDeviceExposed reads.
bool SetYornAudioDeviceExpose(unsigned id, bool on) {
  dprintf("[SetYornAudioDeviceExpose] set %d\n", on ? 1 : 0);
  SinkList list;
  if (!list.Read("SetYornAudioDeviceExpose", true) || !list.ById(id)) {
    dprintf("[SetYornAudioDeviceExpose] error - SetYornAudioDeviceExpose Error %d\n", -1);
    return false;
  }
  g_bExposed = on;
  return true;
}

bool IsYornAudioDeviceExposed() { return g_bExposed.load(); }

// Sets the sink and then the monitor source that carries its sound to the capturer. It stops at
// the first failure, leaving the steps already done in place.
bool SetYornAudioDeviceVolume(unsigned id, float volume, bool outputMute) {
  SinkList list;
  const PulseDevice* sink = list.Read("SetYornAudioDeviceVolume", true) ? list.ById(id) : nullptr;
  // volume is a percentage and must not be negative, as the result is unsigned. 50 gives half of
  // kNormVolume; the added 0.5 turns truncation into rounding.
  const uint32_t level = static_cast<uint32_t>(volume * 0.01f * PulseDevices::kNormVolume + 0.5f);
  if (!sink || !list.server->SetVolume(*sink, level)) {
    dprintf("[CAudMicMixer::SetYornAudioDeviceVolume] Warning! Set OutputVolume Fail.\n");
    return false;
  }
  if (!list.server->SetMute(*sink, outputMute)) {
    dprintf("[CAudMicMixer::SetYornAudioDeviceVolume] Warning! Set OutputUnMute Fail.\n");
    return false;
  }
  std::vector<PulseDevice> sources;
  const PulseDevice* input = nullptr;
  if (list.server->Sources(&sources))
    for (const PulseDevice& source : sources)
      if (source.monitorOf == sink->name) input = &source;
  if (!input || !list.server->SetVolume(*input, level)) {
    dprintf("[CAudMicMixer::SetYornAudioDeviceVolume] Warning! Set InputVolume Fail.\n");
    return false;
  }
  // The monitor is opened whatever outputMute says; the mute is applied to the sink alone.
  if (!list.server->SetMute(*input, false)) {
    dprintf("[CAudMicMixer::SetYornAudioDeviceVolume] Warning! Set InputUnMute Fail.\n");
    return false;
  }
  return true;
}

// With init true it builds only the parts that do not exist yet, so a repeated call keeps the
// running player, capturer and worker. With init false it takes everything down and returns false,
// which the callers ignore.
bool InitPumpResource(bool init) {
  dprintf("[InitPumpResource] >> bInit:%d\n", init ? 1 : 0);
  BypassState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.lock);
  bool result = false;
  if (!init) {
    // The worker goes first: it uses the capturer and the player without taking the lock, so
    // closing either while it runs would leave it with a dead pointer.
    if (state.worker) state.worker->StopThread();
    state.worker.reset();
    if (state.capture) {
      state.capture->StopAudioCapture();
      state.capture->Close();
      state.capture = nullptr;
    }
    if (state.player) {
      state.player->StopStreaming();
      state.player->CloseWiShow();
      state.player = nullptr;
    }
  } else if (!state.player) {
    SAudioDescriptor descriptor = {kAudioFormatPcm, 48000, 16, 2};
    state.player = CreateWiShow2(nullptr, 1, 0, &descriptor, nullptr, nullptr, nullptr, nullptr, false, false, true);
  }
  if (init && state.player) {
    wchar_t name[] = L"YornAudioDevice";
    if (!state.capture) state.capture = CreateAudioCap(EAudSource_Loopback, name);
    if (!state.capture) {
      dprintf("[InitPumpResource] error - CreateAudioCap is failed\n");
    } else {
      unsigned channels = 0, rate = 0, bits = 0;
      state.capture->GetAudioParam(&channels, &rate, &bits);
      result = state.capture->StartAudioCapture(false);
      if (!result) dprintf("[InitPumpResource] error - StartAudioCapture()\n");
      state.player->StartStreaming();
      if (!state.worker) {
        // The bytes of 10 ms of sound times eight. Two channels at 48000 Hz and 16 bits make
        // 192000 bytes a second, 1920 in 10 ms and a ticket of 15360 bytes, or 80 ms.
        const unsigned ticket = channels * rate * bits / 8 / 100 * 8;
        state.worker.reset(new CThreader("PumpYornAudAudioToSpk", &PumpYornAudAudioToSpk, nullptr, false, 200, ticket,
                                         true));
      }
      // Binds the player to the saved real output. Left on the default it would play into the
      // virtual sink, which is the one being captured. The option takes the address of the string
      // pointer.
      if (!state.outputUid.empty()) {
        const char* device = state.outputUid.c_str();
        state.player->SetWiShowOption(kWiShowOptionOutputDevice, &device);
      }
    }
  }
  dprintf("[InitPumpResource] << bRet:%d\n", result ? 1 : 0);
  return result;
}

// One round of the worker: captures into out, feeds what arrived to the player and frees the
// ticket on both paths. It must not take the state's lock, because InitPumpResource holds that
// lock while it stops the worker, and the two could wait for each other.
int PumpYornAudAudioToSpk(void*, CTicket* in, CTicket* out) {
  BypassState& state = State();
  IAudioCapturer* capture = state.capture;
  if (!capture) {
    if (out) out->Free();
    return 33;
  }
  // Loaded anew each round, so a changed drop time applies from the next capture on.
  if (out) out->SetAudDropTime(g_nAudDropTime.load());
  const int wait = capture->CaptureAudio(in, out);
  if (out && out->GetDataSize() > 0) {
    if (state.player)
      state.player->FeedAudioData(0, out->GetBuffer(), out->GetDataSize(), 0);
    else
      dprintf("[PumpYornAudAudioToSpk] error - no gpYornAudIWiShow\n");
  }
  if (out) out->Free();
  return wait;
}

}  // namespace zorvik

using namespace zorvik;

bool IsYornAudioDeviceReady() {
  unsigned id = 0;
  return GetAudioDeviceID(kYornAudioDevice, &id);
}

bool IsYornAudioDeviceUsing(int* useMode) { return IsYornAudioDeviceUsingWrap(useMode); }

bool FixYornAudSetting() {
  BypassState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.lock);
  return FixWrongAudioSetting(&state.outputUid, &state.outputId, &state.systemUid, &state.systemId);
}

namespace {

// Undoes a partly finished EnableBypass. The saved names and ids are kept and inited is still
// false, so the bypass can be tried again. The defaults are put back only when the device was not
// in use, as only then did EnableBypass move them to it.
void RevertBypass(BypassState& state, bool outputMuted, bool used) {
  if (state.yornId) SetYornAudioDeviceExpose(state.yornId, false);
  if (state.outputId) SetAudioDeviceMute(state.outputId, outputMuted);
  if (!used) {
    if (state.outputId) ChangeAudioOutput(&state.outputId);
    if (state.systemId) ChangeDefaultSysAudOutput(&state.systemId);
  }
  InitPumpResource(false);
}

// Settles the real output first, then starts the pump, moves the default to the virtual sink,
// carries volume and mute over to it, and finally points the player back at the real output. From
// the default change on, a failed step skips the later ones and ends in RevertBypass.
bool EnableBypass(BypassState& state) {
  int mode = 0;
  const bool used = IsYornAudioDeviceUsingWrap(&mode) && mode >= 1;
  if (used) dprintf("[EnableYornAudBypass] warning - YornAudioDevice is used\n");
  // Comes before the defaults are read: if the virtual device is already the default it would
  // otherwise be saved as the real output, and the pump would feed itself.
  const bool moved = FixWrongAudioSetting(&state.outputUid, &state.outputId, &state.systemUid, &state.systemId);
  // Drops a pump left from an earlier run, so that the new one opens with the output settled here.
  InitPumpResource(false);
  if (!moved) {
    bool refreshed = false, ok = true;
    if (state.outputId == 0 || state.outputUid.empty()) {
      ok = GetDefaultAudioOutput(&state.outputId, &state.outputUid);
      refreshed = true;
    }
    if (state.systemId == 0 || state.systemUid.empty()) {
      ok = GetDefaultSystemAudioOutput(&state.systemId, &state.systemUid);
      refreshed = true;
    }
    if (refreshed && !ok) {
      dprintf("[EnableYornAudBypass] error - Can't get default audio ouput device\n");
      return false;
    }
  }
  // Read before anything is switched; it is handed to the virtual sink below and serves to restore
  // the real one on a revert.
  const bool outputMuted = GetAudioDeviceMute(state.outputId);
  // Looked up each time: a reloaded sink gets another index.
  state.yornId = 0;
  GetAudioDeviceID(kYornAudioDevice, &state.yornId);
  bool pumped = false;
  if (state.yornId) {
    if (!SetYornAudioDeviceExpose(state.yornId, true)) {
      dprintf("[EnableYornAudBypass] error  - SetYornAudioDeviceExpose on is failed\n");
    } else {
      pumped = InitPumpResource(true);
      if (!pumped) dprintf("[EnableYornAudBypass] error  - InitPumpReso true is failed\n");
    }
  }
  bool ok = used ? pumped : true;
  if (!used) {
    // If the virtual device was not found yornId is 0, which ChangeAudioOutput refuses, so a
    // missing device ends in the revert.
    ok = ChangeAudioOutput(&state.yornId);
    if (!ok) {
      dprintf("[EnableYornAudBypass] error - ChangeAudioOutput to YornAudioDevice fail\n");
    } else {
      ok = SetYornAudioDeviceVolume(state.yornId, 100.0f, outputMuted);
      if (!ok) dprintf("[EnableYornAudBypass] error -SetYornAudioDeviceVolume fail\n");
    }
  }
  // When the default was moved, the mute now sits on the virtual sink. The real output has to be
  // open, or unmuting the new default would still give silence.
  if (ok && outputMuted) {
    ok = SetAudioDeviceMute(state.outputId, false);
    if (!ok) dprintf("[EnableYornAudBypass] error - Unmute DefaultAudioDevice fail\n");
  }
  if (ok && !used) {
    ok = ChangeDefaultSysAudOutput(&state.yornId);
    dprintf(ok ? "[EnableYornAudBypass] ok - ChangeDefaultSysAudOutput to YornAudioDevice success\n"
               : "[EnableYornAudBypass] error - ChangeDefaultSysAudOutput YornAudioDevice fail\n");
  }
  if (ok && !used && state.player && !state.outputUid.empty()) {
    // The server moved the pump's output along with the default; back to
    // the real one, or the device would play into itself.
    const char* device = state.outputUid.c_str();
    state.player->SetWiShowOption(kWiShowOptionOutputDevice, &device);
  }
  if (!ok) {
    dprintf("[EnableYornAudBypass] error - need to revert setting\n");
    RevertBypass(state, outputMuted, used);
    return false;
  }
  state.inited = true;
  return true;
}

// Runs to its end even after an error and marks the bypass as off whatever the result, so calling
// EnableYornAudBypass(false) again returns true without another attempt.
bool DisableBypass(BypassState& state) {
  if (state.yornId) {
    SetYornAudioDeviceExpose(state.yornId, false);
    dprintf("[EnableYornAudBypass] to disable YornAud for expose\n");
  }
  int mode = 0;
  const bool used = IsYornAudioDeviceUsingWrap(&mode) && mode > 0;
  if (used) dprintf("[EnableYornAudBypass] warning - YornAudioDevice is stil used by VXAPP\n");
  bool ok = true;
  state.yornId = 0;
  if (!GetAudioDeviceID(kYornAudioDevice, &state.yornId)) {
    dprintf("[EnableYornAudBypass] (#disable) error -GetAudioDeviceID for YORNAUD is failed\n");
    ok = false;
  }
  // While the bypass is on, the default device that gets muted is the virtual one, so its mute
  // state is what the real output takes over below.
  const bool yornMuted = state.yornId ? GetAudioDeviceMute(state.yornId) : false;
  if (!used && state.yornId) {
    if (state.outputId) {
      if (!ChangeAudioOutput(&state.outputId)) {
        dprintf("[EnableYornAudBypass] error -ChangeAudioOutput fail\n");
        ok = false;
      } else {
        SetAudioDeviceMute(state.outputId, yornMuted);
      }
    }
    if (ok && state.systemId && !ChangeDefaultSysAudOutput(&state.systemId)) {
      dprintf("[EnableYornAudBypass] error -ChangeDefaultSysAudOutput fail\n");
      ok = false;
    }
  }
  InitPumpResource(false);
  // Only the names are cleared. An empty name is enough for the next EnableBypass to read the
  // current defaults again, even though the old ids remain.
  state.outputUid.clear();
  state.systemUid.clear();
  state.inited = false;
  return ok;
}

}  // namespace

// Asking for the state already reached does nothing and returns true. A failed enable leaves
// inited false, so the same call tries again.
bool EnableYornAudBypass(bool on) {
  dprintf("[EnableYornAudBypass] >> (%d)\n", on ? 1 : 0);
  BypassState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.lock);
  if (on == state.inited) {
    dprintf("[EnableYornAudBypass] warning - state is the same (%d)\n", on ? 1 : 0);
    return true;
  }
  return on ? EnableBypass(state) : DisableBypass(state);
}

// Stops the pump, stores the new device as both outputs and builds the pump again, because
// InitPumpResource is where a new player is bound to outputUid. A name the server does not know
// returns false with the pump stopped and the old ids unchanged.
bool SwitchYornAudSpk(const wchar_t* uniqueId) {
  if (!uniqueId) {
    dprintf("[SwitchYornAudSpk] >> error - pDeviceID is NULL\n");
    return false;
  }
  dprintf(L"[SwitchYornAudSpk] >> pDeviceID:%ls\n", uniqueId);
  BypassState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.lock);
  dprintf("[SwitchYornAudSpk] to disable PumpResource\n");
  InitPumpResource(false);
  state.outputUid = Utf8FromWide(uniqueId);
  state.systemUid = state.outputUid;
  dprintf("[SwitchYornAudSpk] gpDefaultAudioDeviceUID: %s, gpDefaultSysAudioDeviceUID: %s\n", state.outputUid.c_str(),
          state.systemUid.c_str());
  if (!GetAudioDeviceIDWithUID(state.outputUid, &state.outputId))
    dprintf("[SwitchYornAudSpk] error - GetAudioDeviceIDWithUID fail\n");
  if (!GetAudioDeviceIDWithUID(state.systemUid, &state.systemId)) {
    dprintf("[SwitchYornAudSpk] error - GetAudioDeviceIDWithUID fail\n");
    dprintf("[SwitchYornAudSpk] << bRet:%d\n", 0);
    return false;
  }
  const bool result = InitPumpResource(true);
  if (!result) dprintf("[SwitchYornAudSpk] error - InitPumpResource fail\n");
  dprintf("[SwitchYornAudSpk] << bRet:%d\n", result ? 1 : 0);
  return result;
}

// Without a capturer there is nothing to mute, and the result is false.
bool MuteYornAud(bool mute) {
  BypassState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.lock);
  return state.capture ? state.capture->MuteAudio(EAudSource_Loopback, mute) : false;
}

void SetAudDropTime(int ms) { g_nAudDropTime = ms; }

bool HasRealSpkDev() {
  unsigned id = 0;
  return GetNonYornAudioDeviceID(&id);
}
