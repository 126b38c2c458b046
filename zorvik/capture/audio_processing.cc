#include "zorvik/capture/audio_processing.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/platform/pulse_devices.h"
#include "zorvik/foundation/file_open.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

constexpr size_t kOutBytes = 2 * kPcmBytesPer10Ms;

float Scalar(const PulseDevice& device) {
  return static_cast<float>(device.volume) / static_cast<float>(PulseDevices::kNormVolume);
}

}  // namespace

void* LoadAurivox() {
  const std::string path = KernelDirectory() + "/Aurivox.so";
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    dprintf("Error to load Aurivox.so (%s)\n", error ? error : path.c_str());
  }
  return handle;
}

AudioProcessing::AudioProcessing(void*) : m_out(kOutBytes) {
  m_hLibrary = LoadAurivox();
  if (m_hLibrary) {
    auto create = reinterpret_cast<GetAurivoxInstanceFunction>(dlsym(m_hLibrary, "fnGetAurivoxInstance"));
    if (!create)
      dprintf("Error to dlsym fnGetAurivoxInstance in Aurivox.so\n");
    else
      m_pInstance = create();
  }
  if (m_pInstance) {
    m_pInstance->set_format(16, 2, 48000);
    int preset = VX_DSP_PRESET_WEBINARS;
    m_pInstance->set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
    wchar_t name[] = L"Apple Mac";
    m_pInstance->set_parameter(AUTO_VOLUME_DEVICE_NAME, name);
    float userVolume = 3.0f;
    m_pInstance->set_parameter(AUTO_VOLUME_UI_VOLUME, &userVolume);
    PassVolumes();
  }
  // A quiet input is raised to the floor, once, when the hub is made.
  std::string error;
  std::unique_ptr<PulseDevices> server = PulseDevices::Open(&error);
  if (!server) return;
  PulseDevice input;
  const std::string source = m_uniqueId.empty() ? server->DefaultSource() : m_uniqueId;
  if (source.empty() || !server->Find(source, &input) || !input.input) return;
  if (Scalar(input) < kInputVolumeFloor) {
    server->SetVolume(input, static_cast<uint32_t>(kInputVolumeFloor * PulseDevices::kNormVolume + 0.5f));
    server->SetMute(input, false);
  }
}

AudioProcessing::~AudioProcessing() {
  if (!m_hLibrary) return;
  auto destroy = reinterpret_cast<DeleteAurivoxInstanceFunction>(dlsym(m_hLibrary, "fnDeleteAurivoxInstance"));
  if (m_pInstance && !destroy) {
    // The instance's code lives in the library: it stays loaded.
    dprintf("Error to dlsym fnDeleteAurivoxInstance in Aurivox.so\n");
    return;
  }
  if (m_pInstance) destroy(m_pInstance);
  dlclose(m_hLibrary);
}

void AudioProcessing::PassVolumes() {
  std::string error;
  std::unique_ptr<PulseDevices> server = PulseDevices::Open(&error);
  if (!server) return;
  PulseDevice input, output;
  const std::string source = m_uniqueId.empty() ? server->DefaultSource() : m_uniqueId;
  const std::string sink = server->DefaultSink();
  if (!source.empty() && server->Find(source, &input))
    m_pInstance->update_audio_input_volume(static_cast<int>(Scalar(input) * 100.0f + 0.5f));
  if (!sink.empty() && server->Find(sink, &output)) {
    m_pInstance->update_audio_output_volume(static_cast<int>(Scalar(output) * 100.0f + 0.5f));
    m_pInstance->update_audio_output_mute(output.mute);
  }
}

bool AudioProcessing::processCaptureFrame(unsigned char* data, unsigned long length, int) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_pInstance) return false;
  if (data && length) m_captureQueue.insert(m_captureQueue.end(), data, data + length);
  size_t offset = 0;
  for (; m_captureQueue.size() - offset >= kPcmBytesPer10Ms; offset += kPcmBytesPer10Ms) {
    const int n = m_pInstance->process_data(m_captureQueue.data() + offset, nullptr, m_out.data(),
                                            static_cast<int>(kPcmBytesPer10Ms));
    const size_t kept = static_cast<size_t>(std::min(std::max(n, 0), static_cast<int>(kOutBytes)));
    m_processed.insert(m_processed.end(), m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  m_captureQueue.erase(m_captureQueue.begin(), m_captureQueue.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

unsigned AudioProcessing::getProcessedCapturedFrame(unsigned char* dst, unsigned long capacity) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!dst) return 0;
  const size_t n = std::min(static_cast<size_t>(capacity), m_processed.size());
  std::copy(m_processed.begin(), m_processed.begin() + static_cast<std::ptrdiff_t>(n), dst);
  m_processed.erase(m_processed.begin(), m_processed.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<unsigned>(n);
}

float AudioProcessing::get_volume_level(int channel) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_pInstance ? m_pInstance->get_volume_level(channel) : 0.0f;
}

void AudioProcessing::SetAudioDeviceUniqueID(const char* uniqueId) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const std::string id = uniqueId ? uniqueId : "";
  if (id == m_uniqueId) return;
  m_uniqueId = id;
  if (!m_pInstance) return;
  m_pInstance->set_parameter(AUTO_VOLUME_CAPTURE_DEVICE_ID, const_cast<char*>(m_uniqueId.c_str()));
  PassVolumes();
}

void AudioProcessing::set_auto_microphone_volume(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pInstance) m_pInstance->set_auto_microphone_volume(on);
}

}  // namespace zorvik
