// Builds the microphone, speaker and pair lists over arbitrary device
// tables, as a sound server with any names, properties and cards could
// report them. Checks what must hold whatever the table: every stored name
// fits the shell's 250-byte buffers, every pair has two children, and the
// lists only hold devices of the table.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "vxrtc_client/audio/device_lists.h"

namespace {

using vxrtc_client::AudioDeviceRecord;
using vxrtc_client::DeviceEntry;

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<AudioDeviceRecord> devices;
  const size_t count = input.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    AudioDeviceRecord device;
    device.friendly_name = input.ConsumeRandomLengthString(400);
    device.unique_name = input.ConsumeRandomLengthString(400);
    device.input_channels = input.ConsumeIntegralInRange<uint32_t>(0, 3);
    device.output_channels = input.ConsumeIntegralInRange<uint32_t>(0, 3);
    device.usb_ids_found = input.ConsumeBool();
    device.vendor_id = input.ConsumeIntegral<int>();
    device.product_id = input.ConsumeIntegral<int>();
    device.bluetooth = input.ConsumeBool();
    device.card = input.ConsumeIntegralInRange<int64_t>(-1, 3);
    device.bus_path = input.ConsumeRandomLengthString(8);
    devices.push_back(device);
  }

  std::set<std::string> uniques;
  for (const AudioDeviceRecord& device : devices) uniques.insert(vxrtc_client::StoredName(device.unique_name));
  for (bool output : {false, true}) {
    const std::vector<DeviceEntry> list = vxrtc_client::BuildDeviceList(devices, output);
    for (const DeviceEntry& entry : list) {
      Check(entry.first.size() <= vxrtc_client::kMaxStoredNameBytes);
      Check(uniques.count(entry.second) == 1);
    }
  }
  for (const vxrtc_client::PairEntry& pair : vxrtc_client::BuildPairList(devices, "fuzz")) {
    Check(pair.children.size() == 2);
    Check(pair.root_name.size() <= vxrtc_client::kMaxStoredNameBytes);
    for (const DeviceEntry& child : pair.children) {
      Check(uniques.count(child.second) == 1);
      bool is_mic = false;
      vxrtc_client::PairChildIsMic(devices, child.second, 1, &is_mic);
    }
  }
  return 0;
}
