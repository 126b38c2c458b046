// The microphone, speaker and paired-device lists, built from a plain table
// of the sound devices present so the rules do not depend on the platform.
#ifndef VXRTC_CLIENT_AUDIO_DEVICE_LISTS_H_
#define VXRTC_CLIENT_AUDIO_DEVICE_LISTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxrtc_client {

// The shell reads names into 250-byte buffers: stored names keep at most
// this many bytes, so each fits with its terminator.
constexpr size_t kMaxStoredNameBytes = 249;

struct AudioDeviceRecord {
  std::string friendly_name;
  std::string unique_name;
  uint32_t input_channels = 0;
  uint32_t output_channels = 0;
  bool usb_ids_found = false;
  int vendor_id = 0;
  int product_id = 0;
  bool bluetooth = false;
  // The card the device belongs to, -1 for none; without one, devices on
  // the same bus path belong together.
  int64_t card = -1;
  std::string bus_path;
};

// (friendly name, unique name)
using DeviceEntry = std::pair<std::string, std::string>;

struct PairEntry {
  std::string root_name;
  std::vector<DeviceEntry> children;
};

// Cut to kMaxStoredNameBytes at a UTF-8 character boundary.
std::string StoredName(const std::string& name);

// " (Bluetooth)", " (VVVV:PPPP)" or empty: orders the lists only.
std::string DeviceSuffix(const AudioDeviceRecord& device);

// The devices with channels in the wanted direction: Bluetooth first, then
// USB by ids, then the rest, each by name and then unique name.
std::vector<DeviceEntry> BuildDeviceList(const std::vector<AudioDeviceRecord>& devices, bool output);

// Indexes of the devices related to devices[index]: itself and the input
// devices of its card (or of its bus path when it has no card).
std::vector<size_t> RelatedDevices(const std::vector<AudioDeviceRecord>& devices, size_t index);

// One entry per output device that forms a pair with exactly one
// microphone; Bluetooth pairs, then USB, then others, then "Built-In".
// signature fills the leading "%s" of the log lines.
std::vector<PairEntry> BuildPairList(const std::vector<AudioDeviceRecord>& devices, const char* signature);

// Sets *is_mic from the last present device with that unique name; leaves
// it as it was when none has it.
void PairChildIsMic(const std::vector<AudioDeviceRecord>& devices, const std::string& unique_name,
                    uint32_t child_index, bool* is_mic);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_DEVICE_LISTS_H_
