#include "aurivox/AudioUtility/convert/format_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/denoise_profile/wave_format_helper.h"

namespace aurivox {
namespace {

constexpr int kSilent = -1;

// Grow-only scratch buffers that report a failed allocation.
template <typename T>
bool TryGrow(std::vector<T>* v, size_t count) {
  if (count <= v->size()) return true;
  try {
    v->resize(count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Output position -> input position (kSilent for a new, silent position) of
// every up-mix in WAVE channel order.
const int* UpmixMap(int in, int out) {
  static const int k1to2[] = {0, 0};
  static const int k1to4[] = {0, 0, kSilent, kSilent};
  static const int k2to4[] = {0, 1, kSilent, kSilent};
  static const int k1to6[] = {kSilent, kSilent, 0, kSilent, kSilent, kSilent};
  static const int k2to6[] = {0, 1, kSilent, kSilent, kSilent, kSilent};
  static const int k4to6[] = {0, 1, kSilent, kSilent, 2, 3};
  static const int k1to8[] = {kSilent, kSilent, 0, kSilent, kSilent, kSilent, kSilent, kSilent};
  static const int k2to8[] = {0, 1, kSilent, kSilent, kSilent, kSilent, kSilent, kSilent};
  static const int k4to8[] = {0, 1, kSilent, kSilent, 2, 3, kSilent, kSilent};
  static const int k6to8[] = {0, 1, 2, 3, 4, 5, kSilent, kSilent};
  if (out == 2) return k1to2;
  if (out == 4) return in == 1 ? k1to4 : k2to4;
  if (out == 6) return in == 1 ? k1to6 : in == 2 ? k2to6 : k4to6;
  return in == 1 ? k1to8 : in == 2 ? k2to8 : in == 4 ? k4to8 : k6to8;
}

struct MixTerm {
  int q;
  int p;
  float c;
};

struct MixRow {
  const MixTerm* terms;
  int count;
};

template <size_t N>
MixRow Row(const MixTerm (&terms)[N]) {
  return {terms, static_cast<int>(N)};
}

// The down-mix rows, each term in the order the sum is taken.
MixRow DownmixRow(int in, int out) {
  static const MixTerm k2to1[] = {{0, 0, 0.707f}, {0, 1, 0.707f}};
  static const MixTerm k4to1[] = {{0, 0, 0.707f}, {0, 1, 0.707f}, {0, 2, 0.5f}, {0, 3, 0.5f}};
  static const MixTerm k6to1[] = {{0, 2, 1.0f},   {0, 0, 0.707f}, {0, 1, 0.707f},
                                  {0, 3, 0.707f}, {0, 4, 0.5f},   {0, 5, 0.5f}};
  static const MixTerm k8to1[] = {{0, 2, 1.0f}, {0, 0, 0.707f}, {0, 1, 0.707f}, {0, 3, 0.707f},
                                  {0, 4, 0.5f}, {0, 5, 0.5f},   {0, 6, 0.354f}, {0, 7, 0.354f}};
  static const MixTerm k4to2[] = {{0, 0, 1.0f}, {0, 2, 0.707f}, {1, 1, 1.0f}, {1, 3, 0.707f}};
  static const MixTerm k6to2[] = {{0, 0, 1.0f}, {0, 2, 0.707f}, {0, 3, 0.5f}, {0, 4, 0.707f},
                                  {1, 1, 1.0f}, {1, 2, 0.707f}, {1, 3, 0.5f}, {1, 5, 0.707f}};
  static const MixTerm k8to2[] = {{0, 0, 1.0f}, {0, 2, 0.707f}, {0, 3, 0.5f},   {0, 4, 0.707f},
                                  {0, 6, 0.5f}, {1, 1, 1.0f},   {1, 2, 0.707f}, {1, 3, 0.5f},
                                  {1, 5, 0.707f}, {1, 7, 0.5f}};
  static const MixTerm k6to4[] = {{0, 0, 1.0f}, {0, 2, 0.707f}, {0, 3, 0.5f}, {1, 1, 1.0f},
                                  {1, 2, 0.707f}, {1, 3, 0.5f}, {2, 4, 1.0f}, {3, 5, 1.0f}};
  static const MixTerm k8to4[] = {{0, 0, 1.0f}, {0, 2, 0.707f}, {0, 3, 0.5f}, {1, 1, 1.0f},
                                  {1, 2, 0.707f}, {1, 3, 0.5f}, {2, 4, 1.0f}, {2, 6, 0.707f},
                                  {3, 5, 1.0f}, {3, 7, 0.707f}};
  static const MixTerm k8to6[] = {{0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f},   {3, 3, 1.0f},
                                  {4, 4, 1.0f}, {4, 6, 0.707f}, {5, 5, 1.0f}, {5, 7, 0.707f}};
  if (out == 1) return in == 2 ? Row(k2to1) : in == 4 ? Row(k4to1) : in == 6 ? Row(k6to1) : Row(k8to1);
  if (out == 2) return in == 4 ? Row(k4to2) : in == 6 ? Row(k6to2) : Row(k8to2);
  if (out == 4) return in == 6 ? Row(k6to4) : Row(k8to4);
  return Row(k8to6);
}

int Bytes(const WAVEFORMATEXTENSIBLE& f) { return f.Format.wBitsPerSample / 8; }
int Rate(const WAVEFORMATEXTENSIBLE& f) { return static_cast<int>(f.Format.nSamplesPerSec); }
int Channels(const WAVEFORMATEXTENSIBLE& f) { return f.Format.nChannels; }

}  // namespace

WAVEFORMATEXTENSIBLE MakeWaveFormat(uint16_t tag, int channels, int rate, int bits) {
  WAVEFORMATEXTENSIBLE f{};
  FillWaveFormatExt(&f, tag, channels, rate, bits);
  return f;
}

bool FormatConverter::IsFloat(const WAVEFORMATEXTENSIBLE& format) {
  return WaveFormatHelper(format).IsFloat();
}

bool FormatConverter::Usable(const WAVEFORMATEXTENSIBLE& format) {
  const int ch = format.Format.nChannels;
  const int bits = format.Format.wBitsPerSample;
  const uint64_t rate = format.Format.nSamplesPerSec;
  return (ch == 1 || ch == 2 || ch == 4 || ch == 6 || ch == 8) &&
         (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
         format.Format.nBlockAlign == ch * bits / 8 && rate >= 1000 && rate <= 384000;
}

FormatConverter::State::State(const WAVEFORMATEXTENSIBLE& input,
                              const WAVEFORMATEXTENSIBLE& output)
    : input_(input), output_(output) {}

FormatConverter::State::~State() = default;

bool FormatConverter::State::GrowIntermediate(long bytes) {
  return bytes >= 0 && TryGrow(&intermediate_, static_cast<size_t>(bytes));
}

bool FormatConverter::State::Build() {
  resample_.input_rate = Rate(input_);
  resample_.output_rate = Rate(output_);
  resample_.input_channels = resample_.output_channels = Channels(input_);
  resample_.input_format = resample_.output_format = Bytes(input_);
  resample_.float_samples = IsFloat(input_);
  if (!resample_.init()) return false;

  const bool in_float = IsFloat(input_);
  const bool out_float = IsFloat(output_);
  if (in_float == out_float && input_.Format.wBitsPerSample == output_.Format.wBitsPerSample) {
    expansion_ = 1;
    return true;
  }
  bit_depth_.reset(new (std::nothrow) BitDepthConverter);
  if (!bit_depth_) return false;
  bit_depth_->SetInputFormat(Rate(input_), input_.Format.wBitsPerSample, Channels(input_),
                             in_float);
  bit_depth_->SetOutBPS(output_.Format.wBitsPerSample, out_float);
  expansion_ = static_cast<int16_t>(Rate(output_) / Rate(input_) + 1);
  // 100 ms of input after resampling; the average rate is trusted only as
  // far as the format itself bears it out.
  const uint64_t avg = std::min<uint64_t>(
      input_.Format.nAvgBytesPerSec,
      input_.Format.nSamplesPerSec * static_cast<uint64_t>(input_.Format.nBlockAlign));
  return GrowIntermediate(static_cast<long>(avg / 10) * expansion_);
}

long FormatConverter::State::MaxOutputBytes(int bytes) const {
  if (bytes <= 0) return 0;
  const long frames = bytes / std::max<int>(1, input_.Format.nBlockAlign);
  const long out_frames = frames * Rate(output_) / Rate(input_) + 3;
  return out_frames * Channels(output_) * Bytes(output_);
}

int FormatConverter::State::run(const void* src, int bytes, void* dst) {
  if (src == nullptr || dst == nullptr || bytes <= 0) return 0;
  if (!bit_depth_) return static_cast<int>(resample_.run(src, bytes, dst));
  const long room = std::max(static_cast<long>(expansion_) * bytes,
                             resample_.estimateOutputSize(bytes));
  if (!GrowIntermediate(room)) return 0;
  const long resampled = resample_.run(src, bytes, intermediate_.data());
  return bit_depth_->Process(intermediate_.data(), static_cast<int>(resampled), dst);
}

int FormatConverter::StateUpmix::run(const void* src, int bytes, void* dst) {
  const int written = State::run(src, bytes, dst);
  const int in_ch = Channels(input_);
  const int out_ch = Channels(output_);
  const int out_bits = output_.Format.wBitsPerSample;
  const int frames = written / (Bytes(output_) * in_ch);
  if (frames <= 0) return 0;
  planes_.deinterleave(dst, in_ch, out_bits, frames);
  if (planes_.capacity() < frames) return 0;

  // Moves kept planes by reference; a second use of one input is a copy and
  // new positions take the free planes, filled with silence.
  const int* map = UpmixMap(in_ch, out_ch);
  float* source[FormatConverterMonoBuffer::kPlanes];
  for (int c = 0; c < FormatConverterMonoBuffer::kPlanes; ++c) source[c] = planes_.plane(c);
  float* target[FormatConverterMonoBuffer::kPlanes] = {};
  bool used[FormatConverterMonoBuffer::kPlanes] = {};
  for (int q = 0; q < out_ch; ++q) {
    if (map[q] != kSilent && !used[map[q]]) {
      target[q] = source[map[q]];
      used[map[q]] = true;
    }
  }
  int free_plane = 0;
  for (int q = 0; q < out_ch; ++q) {
    if (target[q] != nullptr) continue;
    while (used[free_plane]) ++free_plane;
    used[free_plane] = true;
    target[q] = source[free_plane];
    if (map[q] != kSilent) {
      std::memcpy(target[q], source[map[q]], static_cast<size_t>(frames) * 4);
    } else {
      // Silence of the output width: 128 in unsigned 8 bits, 0 otherwise.
      const uint32_t zero = out_bits == 8 ? 128u : 0u;
      for (int f = 0; f < frames; ++f) std::memcpy(&target[q][f], &zero, 4);
    }
  }
  // Puts the target order in place by exchanging references.
  for (int q = 0; q < out_ch; ++q) {
    int at = q;
    while (planes_.plane(at) != target[q]) ++at;
    planes_.swap(q, at);
  }
  planes_.interleave(out_ch, out_bits, frames, dst);
  return frames * Channels(output_) * Bytes(output_);
}

bool FormatConverter::StateDownmix::Build() {
  if (!State::Build()) return false;
  const int out_ch = Channels(output_);
  resample_.input_channels = resample_.output_channels = out_ch;
  resample_.input_rate = Rate(input_);
  resample_.output_rate = Rate(output_);
  resample_.input_format = resample_.output_format = 4;
  resample_.float_samples = true;
  if (!resample_.init()) return false;
  bit_depth_.reset();
  expansion_ = 1;
  if (IsFloat(output_)) return true;
  bit_depth_.reset(new (std::nothrow) BitDepthConverter);
  if (!bit_depth_) return false;
  bit_depth_->SetInputFormat(Rate(output_), 32, out_ch, true);
  bit_depth_->SetOutBPS(output_.Format.wBitsPerSample, false);
  expansion_ = static_cast<int16_t>(Rate(output_) / Rate(input_) + 1);
  return GrowIntermediate(static_cast<long>(Rate(input_)) * out_ch * 4 / 10 * expansion_);
}

void FormatConverter::StateDownmix::saturate(int count, float* samples) {
  for (int i = 0; i < count; ++i) samples[i] = std::min(1.0f, std::max(-1.0f, samples[i]));
}

int FormatConverter::StateDownmix::run(const void* src, int bytes, void* dst) {
  if (src == nullptr || dst == nullptr || bytes <= 0) return 0;
  const int in_ch = Channels(input_);
  const int out_ch = Channels(output_);
  const int frames = bytes / input_.Format.nBlockAlign;
  if (frames <= 0) return 0;
  const size_t mixed = static_cast<size_t>(frames) * out_ch;
  if (!TryGrow(&mix_, mixed)) return 0;

  const int in_bits = input_.Format.wBitsPerSample;
  if (in_bits == 32 && !IsFloat(input_)) {
    // 32-bit integers: the float de-interleave tells widths only.
    planes_.deinterleave(src, in_ch, 32, frames);
    if (planes_.capacity() < frames) return 0;
    for (int c = 0; c < in_ch; ++c) {
      float* p = planes_.plane(c);
      for (int f = 0; f < frames; ++f) {
        int32_t x;
        std::memcpy(&x, &p[f], 4);
        p[f] = static_cast<float>(x) / 2147483648.0f;
      }
    }
  } else {
    planes_.deinterleave_float(src, in_ch, in_bits, frames);
    if (planes_.capacity() < frames) return 0;
  }

  const MixRow row = DownmixRow(in_ch, out_ch);
  float* p[FormatConverterMonoBuffer::kPlanes];
  for (int c = 0; c < FormatConverterMonoBuffer::kPlanes; ++c) p[c] = planes_.plane(c);
  float* out = mix_.data();
  for (int f = 0; f < frames; ++f, out += out_ch) {
    float q[FormatConverterMonoBuffer::kPlanes] = {};
    for (int t = 0; t < row.count; ++t) q[row.terms[t].q] += row.terms[t].c * p[row.terms[t].p][f];
    for (int c = 0; c < out_ch; ++c) out[c] = q[c];
  }
  saturate(static_cast<int>(mixed), mix_.data());
  return State::run(mix_.data(), static_cast<int>(mixed * 4), dst);
}

FormatConverter::~FormatConverter() = default;

std::unique_ptr<FormatConverter::State> FormatConverter::MakeState(
    const WAVEFORMATEXTENSIBLE& input, const WAVEFORMATEXTENSIBLE& output) {
  std::unique_ptr<State> state;
  if (output.Format.nChannels > input.Format.nChannels)
    state.reset(new (std::nothrow) StateUpmix(input, output));
  else if (output.Format.nChannels < input.Format.nChannels)
    state.reset(new (std::nothrow) StateDownmix(input, output));
  else
    state.reset(new (std::nothrow) State(input, output));
  if (state && !state->Build()) state.reset();
  return state;
}

bool FormatConverter::set_input_format(const WAVEFORMATEXTENSIBLE& format) {
  if (!Usable(format)) return false;
  std::unique_ptr<State> state = MakeState(format, format);
  if (!state) return false;
  input_ = format;
  output_ = format;
  state_ = std::move(state);
  return true;
}

bool FormatConverter::set_output_format(const WAVEFORMATEXTENSIBLE& format) {
  if (!state_) return false;
  WAVEFORMATEXTENSIBLE output = format;
  output.Format.nBlockAlign =
      static_cast<uint16_t>(format.Format.wBitsPerSample / 8 * format.Format.nChannels);
  if (!Usable(output)) return false;
  std::unique_ptr<State> state = MakeState(input_, output);
  if (!state) return false;
  output_ = output;
  state_ = std::move(state);
  return true;
}

}  // namespace aurivox
