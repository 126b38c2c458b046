#include "aurivox/AudioUtility/audio_processing.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "vx_utility/logging.h"

extern "C" void dummyfuncaurivox() {}

namespace aurivox {

namespace {

constexpr char kLogFile[] = "../AudioUtility/audio_processing";

#define APM_LOGF(sev, ...)                                                              \
  do {                                                                                  \
    char apm_logf_buf_[1024] = {0};                                                     \
    ::vx_utility::GenerateDebugLogString(apm_logf_buf_, sizeof apm_logf_buf_, __VA_ARGS__); \
    ::vx_utility::LogMessage(kLogFile, __PRETTY_FUNCTION__, __LINE__, ::vx_utility::sev)    \
            .stream()                                                                   \
        << apm_logf_buf_;                                                               \
  } while (0)

// Directory of the file that holds this code, with a trailing '/'; empty
// when it cannot be found (the module is then looked up by name alone).
std::string OwnDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&dummyfuncaurivox), &info) || !info.dli_fname) return "";
  std::vector<char> path(info.dli_fname, info.dli_fname + strlen(info.dli_fname) + 1);
  return std::string(dirname(path.data())) + "/";
}

}  // namespace

constexpr char AudioProcessing::kModuleName[];

AudioProcessing::AudioProcessing(const char* name) : name_(name ? name : "") {
  const std::string path = OwnDirectory() + kModuleName;
  module_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module_) {
    // The colour ends before the newline, or it would start the next line.
    printf("\33[1;31m%s\33[m\n", "AudioProcessing fail");
    fflush(stdout);
    APM_LOGF(LS_ERROR, "[%s]->: LoadLibrary() failed", name_.c_str());
    return;
  }
  auto create = reinterpret_cast<CreateAudioProcessingFunction>(dlsym(module_, "CreateAudioProcessing"));
  if (!create) return;
  apm_ = create();
  APM_LOGF(LS_INFO, "[%s]->: audio_processing[@%p]", name_.c_str(), static_cast<void*>(apm_));
}

AudioProcessing::~AudioProcessing() {
  if (apm_) apm_->Release();
  if (module_) dlclose(module_);
}

int16_t AudioProcessing::SetFormat(int rate, int channels) {
  APM_LOGF(LS_INFO, "[%s](%i Hz, %i ch)", name_.c_str(), rate, channels);
  if (!apm_) {
    frame_size_ = static_cast<int16_t>(rate / 100);
    return 0;
  }
  frame_size_ = apm_->SetFormat(rate, channels);
  return frame_size_;
}

void AudioProcessing::EnableEchoCancellation(bool on) {
  aec_enabled_ = false;
  if (!apm_) return;
  apm_->EnableEchoCancellation(on ? 2 : 0);
  aec_enabled_ = on;
}

void AudioProcessing::EnableGainControl(bool on, int level) {
  if (apm_) apm_->EnableGainControl(on, level);
}

void AudioProcessing::EnableNoiseSupression(bool on, int level) {
  if (apm_) apm_->EnableNoiseSuppression(on ? level : 0);
}

int AudioProcessing::ProcessCaptureFrame(int16_t* frame, int level) {
  if (!apm_) return level;
  return apm_->ProcessCapture(frame, level, 0);
}

void AudioProcessing::AnalyzeRenderFrame(int16_t* frame) {
  if (apm_) apm_->AnalyzeRender(frame);
}

int64_t AudioProcessing::GetEchoStatistics() { return apm_ ? apm_->GetEchoStatistics() : 0; }

float AudioProcessing::SetRenderSpeechDb(float db) { return apm_ ? apm_->SetRenderSpeechDb(db) : db; }

void AudioProcessing::SetVXAGCEnabled(bool on) {
  if (apm_) apm_->EnableOwnGainControl(on);
}

}  // namespace aurivox
