/*
 * Removes noise from one or two channels of float audio with one SpecSub per channel, or learns
 * the noise when mode is 1. SetInputType has to succeed first: processing and profile calls return
 * kStatusNoFormat without it. Level, sensitivity and mode may be set earlier; they are stored and
 * handed over with the format. ProcessData splits interleaved audio into planes for
 * ProcessDataMono, which does the actual work.
 */
#include "aurivox/AudioUtility/denoise_profile/fx_denoise.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "aurivox/AudioUtility/denoise_profile/mono_buffer.h"
#include "aurivox/AudioUtility/denoise_profile/noise_profile.h"
#include "aurivox/AudioUtility/denoise_profile/wave_format_helper.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

namespace {

int16_t Clamp15(int value) { return static_cast<int16_t>(std::min(5, std::max(1, value))); }

void WriteInt32(void* record, int offset, int32_t value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, 4);
}

}  // namespace

FxDeNoise::FxDeNoise() = default;

FxDeNoise::~FxDeNoise() = default;

int32_t FxDeNoise::SetInputType(const WAVEFORMATEXTENSIBLE& in) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Cleared first, so a refused call leaves the reducer without a format even if an earlier one
  // had been accepted.
  bSetWavFmt = false;
  const int channels = in.Format.nChannels;
  const int32_t rate = static_cast<int32_t>(in.Format.nSamplesPerSec);
  // Two channel processors and a 1024-point transform; the block alignment
  // divides every byte count.
  if (channels < 1 || channels > kChannels || !WaveFormatHelper(in).IsFloat() ||
      rate < SpecSub::kMinRate || rate > SpecSub::kMaxRate || in.Format.wBitsPerSample != 32 ||
      in.Format.nBlockAlign != 4 * channels)
    return kStatusInvalidArg;
  for (SpecSub& c : channel) {
    if (c.set_freq(rate) == 0) return kStatusInvalidArg;
  }
  format = in;
  bSetWavFmt = true;
  drain = false;
  level = Clamp15(level);
  sensitivity = Clamp15(sensitivity);
  // Settings stored before a format existed have reached no processor yet, so they are handed over
  // here.
  for (SpecSub& c : channel) {
    c.set_mode(mode == 1 ? SpecSub::ANALYZE_NOISE : SpecSub::REMOVE_NOISE);
    c.set_level(level);
    c.set_sensitivity(sensitivity);
  }
  // This is 40 ms, 1920 samples at 48000 Hz: the most by which a block's output may exceed its
  // input.
  m_max_queued_sample_count = rate / 25;
  // Room for blocks of up to a quarter of a second, so a stream of them
  // never allocates; a failure here only means a later allocation.
  try {
    work_in_.reserve(static_cast<size_t>(rate) / 4);
    work_out_.reserve(static_cast<size_t>(rate) / 4 + m_max_queued_sample_count);
  } catch (const std::bad_alloc&) {
  }
  return kStatusOk;
}

int32_t FxDeNoise::GetOutputType(WAVEFORMATEXTENSIBLE& out) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!bSetWavFmt) return kStatusNoFormat;
  out = format;
  return kStatusOk;
}

// Any mode other than 1 removes noise.
void FxDeNoise::ApplyMode() {
  for (SpecSub& c : channel)
    c.set_mode(mode == 1 ? SpecSub::ANALYZE_NOISE : SpecSub::REMOVE_NOISE);
}

// The id decides how much is read from value: one byte for drain, four for the mode, two for level
// and sensitivity, a whole record for a profile.
int32_t FxDeNoise::SetParamValue(int32_t id, void* value) {
  if (value == nullptr) return kStatusNullPointer;
  switch (id) {
    case DENOISE_PARAM_DRAIN:
      drain = *static_cast<const uint8_t*>(value) != 0;
      return kStatusOk;
    case DENOISE_PARAM_MODE:
      std::memcpy(&mode, value, 4);
      drain = false;
      if (bSetWavFmt) ApplyMode();
      return kStatusOk;
    case DENOISE_PARAM_PROFILE:
      if (!bSetWavFmt) return kStatusNoFormat;
      return SetProfile(value);
    case DENOISE_PARAM_SENSITIVITY:
    case DENOISE_PARAM_LEVEL: {
      int16_t v;
      std::memcpy(&v, value, 2);
      const int16_t clamped = Clamp15(v);
      for (SpecSub& c : channel) {
        // Without a format the value is only stored, and SetInputType passes it on later.
        if (!bSetWavFmt) break;
        if (id == DENOISE_PARAM_LEVEL)
          c.set_level(clamped);
        else
          c.set_sensitivity(clamped);
      }
      (id == DENOISE_PARAM_LEVEL ? level : sensitivity) = clamped;
      return kStatusOk;
    }
    default:
      return kStatusInvalidArg;
  }
}

// Level and sensitivity come back as four bytes although SetParamValue reads two, so value needs
// room for an int32. A profile needs ProfileSize() bytes.
int32_t FxDeNoise::GetParamValue(int32_t id, void* value) {
  if (value == nullptr) return kStatusNullPointer;
  int32_t v;
  switch (id) {
    case DENOISE_PARAM_DRAIN:
      *static_cast<uint8_t*>(value) = drain ? 1 : 0;
      return kStatusOk;
    case DENOISE_PARAM_MODE:
      v = mode;
      break;
    case DENOISE_PARAM_PROFILE_SIZE:
      if (!bSetWavFmt) return kStatusNoFormat;
      v = ProfileSize();
      break;
    case DENOISE_PARAM_PROFILE:
      if (!bSetWavFmt) return kStatusNoFormat;
      return GetProfile(value);
    case DENOISE_PARAM_SENSITIVITY:
      v = sensitivity;
      break;
    case DENOISE_PARAM_LEVEL:
      v = level;
      break;
    default:
      return kStatusInvalidArg;
  }
  std::memcpy(value, &v, 4);
  return kStatusOk;
}

// Four bytes per bin and channel follow the header: two channels of 513 bins would add 4104 bytes.
int32_t FxDeNoise::ProfileSize() const {
  return denoise::kProfileHeaderBytes + 4 * Channels() * channel[0].bins();
}

int32_t FxDeNoise::GetProfile(void* record) const {
  const int bins = channel[0].bins();
  WriteInt32(record, 4, Channels());
  WriteInt32(record, 8, static_cast<int32_t>(format.Format.nSamplesPerSec));
  WriteInt32(record, 12, bins);
  for (int k = 0; k < Channels(); ++k)
    channel[k].get_noise_spec(denoise::ProfileSpectrum(record, k, bins));
  return kStatusOk;
}

int32_t FxDeNoise::SetProfile(const void* record) {
  const int a = denoise::ProfileChannels(record);
  const int bins = denoise::ProfileBins(record);
  if (a < 1 || a > denoise::kMaxProfileChannels || bins < 1) return kStatusInvalidArg;
  const int n = Channels();
  // With equal channel counts the profile's channels are used in order; otherwise Map chooses the
  // sources.
  int16_t map[denoise::kMaxProfileChannels] = {0, 1, 0, 0, 0, 0, 0, 0};
  if (a != n) denoise::NoiseProfile::Map(a, n, map);
  // Checked before a spectrum is set, so a refused profile changes neither channel.
  for (int k = 0; k < n; ++k) {
    if (map[k] >= a) return kStatusInvalidArg;
  }
  for (int k = 0; k < n; ++k)
    channel[k].set_noise_spec(bins, denoise::ProfileSpectrum(record, map[k], bins));
  return kStatusOk;
}

int32_t FxDeNoise::ProcessDataMono(char** in, int32_t bytes, char** out, int32_t& out_bytes) {
  out_bytes = 0;
  if (!bSetWavFmt) return kStatusNoFormat;
  if (in == nullptr) return kStatusNullPointer;
  const int align = format.Format.nBlockAlign;
  // bytes covers all channels: 7680 bytes of two-channel audio are 960 samples per plane. A
  // negative size counts as empty.
  const int frames = std::max(0, bytes) / align;
  // Checked ahead of the processing, so a missing plane cannot leave one channel a block ahead of
  // the other.
  for (int i = 0; i < Channels(); ++i) {
    if (in[i] == nullptr) return kStatusNullPointer;
  }
  // Kept between calls: a stream of equal blocks allocates only once.
  std::vector<float>& work_in = work_in_;
  std::vector<float>& work_out = work_out_;
  // If memory runs out, the call returns OK with out_bytes at 0, and no processor has seen the
  // block.
  if (!TryAssign(&work_in, frames, 0.0f) ||
      !TryAssign(&work_out, static_cast<size_t>(frames) + m_max_queued_sample_count, 0.0f))
    return kStatusOk;
  int count = 0;
  for (int i = 0; i < Channels(); ++i) {
    // Working on a copy is what lets out be the same memory as in.
    std::memcpy(work_in.data(), in[i], sizeof(float) * frames);
    count = channel[i].process_data(work_in.data(), frames, work_out.data());
    // Draining appends the samples the processor still holds directly after the block's own
    // output.
    if (drain) {
      std::fill(work_out.begin() + count, work_out.end(), 0.0f);
      count += channel[i].flush(work_out.data() + count);
    }
    // Keeps the copy within the room the caller provides: at 48000 Hz, 960 samples in allow at
    // most 2880 out.
    count = std::min(count, frames + m_max_queued_sample_count);
    // The channel has been processed all the same, which is how a profile is learned; only the
    // output is withheld.
    if (mode == 1 || out == nullptr || out[i] == nullptr) {
      count = 0;
      continue;
    }
    std::memcpy(out[i], work_out.data(), sizeof(float) * count);
  }
  // The last channel's count stands for all, so the channels have to return equal lengths.
  out_bytes = count * align;
  return kStatusOk;
}

int32_t FxDeNoise::ProcessData(const void* in, int32_t bytes, void* out, int32_t& out_bytes) {
  out_bytes = 0;
  if (!bSetWavFmt) return kStatusNoFormat;
  if (in == nullptr) return kStatusNullPointer;
  const int frames = std::max(0, bytes) / format.Format.nBlockAlign;
  MonoBuffer input;
  input.deinterleave_float(in, Channels(), 32, frames);
  MonoBuffer output;
  if (input.capacity() < frames || output.resize(frames + m_max_queued_sample_count) == nullptr)
    return kStatusOk;
  char* in_planes[kChannels] = {reinterpret_cast<char*>(input.plane(0)),
                                reinterpret_cast<char*>(input.plane(1))};
  char* out_planes[kChannels] = {reinterpret_cast<char*>(output.plane(0)),
                                 reinterpret_cast<char*>(output.plane(1))};
  ProcessDataMono(in_planes, bytes, out_planes, out_bytes);
  // out is written only after the input was split into planes, so both may be one buffer.
  if (out != nullptr && out_bytes >= 4)
    output.interleave(Channels(), 32, out_bytes / format.Format.nBlockAlign, out);
  return kStatusOk;
}

int32_t FxDeNoise::EndProcess() {
  if (!bSetWavFmt) return kStatusNoFormat;
  // A null target discards the held samples instead of returning them.
  for (SpecSub& c : channel) c.flush(nullptr);
  drain = false;
  return kStatusOk;
}

}  // namespace aurivox
