// The noise-profile helpers of the instance on fuzzed records and rooms:
// the first four bytes give the room handed to get_average_profile, the
// rest is the record.
#include <cstdint>
#include <cstring>
#include <vector>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"

namespace {

class ProfileInstance : public aurivox::AudioAdjusterLinux {
 public:
  using AudioAutoVolumeAdjuster::get_average_profile;
  using AudioAutoVolumeAdjuster::push_noise_profile;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static ProfileInstance* instance = new ProfileInstance();
  int32_t room = 0;
  std::memcpy(&room, data, 4);
  room &= 0xfffff;
  const char* record = reinterpret_cast<const char*>(data + 4);
  const int bytes = static_cast<int>(size - 4);
  instance->push_noise_profile(record, bytes);
  instance->push_noise_profile(record, bytes / 2);
  std::vector<char> out(static_cast<size_t>(room));
  int n = room;
  instance->get_average_profile(out.data(), &n);
  if (n > room && n != 0) {
    // Too small: nothing copied, the needed size reported.
    std::vector<char> fits(static_cast<size_t>(n));
    int m = n;
    instance->get_average_profile(fits.data(), &m);
    if (m != n) __builtin_trap();
  }
  int none = 0;
  instance->get_average_profile(nullptr, &none);
  instance->get_average_profile(out.data(), nullptr);
  return 0;
}
