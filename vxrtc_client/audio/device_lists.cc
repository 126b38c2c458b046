/*
 * Turns records of audio devices into the lists a caller can show: BuildDeviceList gives a flat
 * list for one direction, and BuildPairList matches an output device with exactly one input entry.
 * Both compare and sort on full names and pass names through StoredName only for the result.
 * PairChildIsMic takes such a stored name back and tells which role the child plays, so it has to
 * apply the same cut before comparing. No state is kept between calls; device indexes mean
 * positions in the vector passed in.
 */
#include "vxrtc_client/audio/device_lists.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

constexpr char kBuiltInRoot[] = "Built-In";

// Zero-padded upper-case hex, so ids of up to four digits sort as text in numeric order: 0x1234
// and 0xAB give " (1234:00AB)". Even two eight-digit values need only 21 bytes with the
// terminator, so the buffer holds them.
std::string UsbSuffix(const AudioDeviceRecord& device) {
  char text[32];
  snprintf(text, sizeof(text), " (%04X:%04X)", static_cast<unsigned>(device.vendor_id),
           static_cast<unsigned>(device.product_id));
  return text;
}

// Sort class taken from the text DeviceSuffix made: Bluetooth first, then a device with USB ids,
// then one whose suffix is empty. A change to the wording there changes the order here.
int Rank(const std::string& suffix) {
  if (suffix.find("Bluetooth") != std::string::npos) return 1;
  return suffix.size() >= 2 ? 2 : 3;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values that
  // bytes of a non-ASCII name can have as plain char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both names are lowered first, so the texts searched for must be lower case too.
bool IsBuiltIn(const AudioDeviceRecord& device) {
  const std::string unique = Lower(device.unique_name);
  return Contains(Lower(device.friendly_name), "built-in") || Contains(unique, "applehdaengine") ||
         Contains(unique, "builtin");
}

// Without a ':' find returns npos and the whole name is the prefix; "AB-12:input" gives "AB-12".
std::string UidPrefix(const std::string& unique_name) { return unique_name.substr(0, unique_name.find(':')); }

bool ByRootName(const PairEntry& a, const PairEntry& b) { return a.root_name < b.root_name; }

void LogChannelCounts(const char* signature, const AudioDeviceRecord& device) {
  dprintInfo("%s input_count = %d, output_count = %d\n", signature, static_cast<int>(device.input_channels),
             static_cast<int>(device.output_channels));
}

}  // namespace

// Cuts at a UTF-8 character boundary. Cutting twice changes nothing, since the first result
// already fits.
std::string StoredName(const std::string& name) {
  if (name.size() <= kMaxStoredNameBytes) return name;
  // name[cut] is the first byte to go, and exists because the name is longer than the limit. If a
  // three-byte character starts one byte before the limit, cut moves back by one and the whole
  // character is left out.
  size_t cut = kMaxStoredNameBytes;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  dprintWatch("%s, name cut from %zu to %zu bytes\n", "StoredName", name.size(), cut);
  return name.substr(0, cut);
}

// Bluetooth wins where a device also has USB ids.
std::string DeviceSuffix(const AudioDeviceRecord& device) {
  if (device.bluetooth) return " (Bluetooth)";
  if (device.usb_ids_found) return UsbSuffix(device);
  return "";
}

std::vector<DeviceEntry> BuildDeviceList(const std::vector<AudioDeviceRecord>& devices, bool output) {
  struct SortRecord {
    std::string friendly_name;
    std::string unique_name;
    std::string suffix;
  };
  std::vector<SortRecord> records;
  for (const AudioDeviceRecord& device : devices) {
    if ((output ? device.output_channels : device.input_channels) == 0) continue;
    // The suffix serves only as a sort key; it does not reach the returned entries.
    records.push_back({device.friendly_name, device.unique_name, DeviceSuffix(device)});
  }
  std::sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
    // std::cref keeps make_tuple from copying the strings at each comparison. The unique name
    // comes last to settle the order of devices with equal friendly names.
    return std::make_tuple(Rank(a.suffix), std::cref(a.suffix), std::cref(a.friendly_name), std::cref(a.unique_name)) <
           std::make_tuple(Rank(b.suffix), std::cref(b.suffix), std::cref(b.friendly_name), std::cref(b.unique_name));
  });
  std::vector<DeviceEntry> list;
  for (const SortRecord& record : records)
    list.emplace_back(StoredName(record.friendly_name), StoredName(record.unique_name));
  return list;
}

// The index must be valid. The device itself comes first even without inputs; others join only if
// they can record.
std::vector<size_t> RelatedDevices(const std::vector<AudioDeviceRecord>& devices, size_t index) {
  std::vector<size_t> related{index};
  const AudioDeviceRecord& device = devices[index];
  for (size_t i = 0; i < devices.size(); ++i) {
    const AudioDeviceRecord& other = devices[i];
    if (i == index || other.input_channels == 0) continue;
    // A negative card number means no card, and the bus path decides only when both devices lack
    // one. Empty paths never match, or unrelated devices without a path would be grouped.
    const bool same_card = device.card >= 0 && other.card == device.card;
    const bool same_path = device.card < 0 && other.card < 0 && !device.bus_path.empty() &&
                           other.bus_path == device.bus_path;
    if (same_card || same_path) related.push_back(i);
  }
  return related;
}

std::vector<PairEntry> BuildPairList(const std::vector<AudioDeviceRecord>& devices, const char* signature) {
  dprintInfo("%s all audio device count = %d\n", signature, static_cast<int>(devices.size()));
  std::vector<PairEntry> bluetooth, other, built_in;
  std::vector<std::pair<std::string, PairEntry>> usb;
  for (size_t d = 0; d < devices.size(); ++d) {
    const AudioDeviceRecord& device = devices[d];
    if (device.output_channels == 0) continue;
    const bool is_built_in = IsBuiltIn(device);
    const std::string root = is_built_in ? kBuiltInRoot : device.friendly_name;
    dprintInfo("%s deviceIDs[%d] = %d, root_name = %s, friendly_name = %s, unique_name = %s, vid = %d, pid = %d\n",
               signature, static_cast<int>(d), static_cast<int>(d), root.c_str(), device.friendly_name.c_str(),
               device.unique_name.c_str(), device.vendor_id, device.product_id);
    dprintInfo("%s input_channel_count = %d, output_channel_count = %d\n", signature,
               static_cast<int>(device.input_channels), static_cast<int>(device.output_channels));
    // The related devices come as a table of 4-byte ids; the device itself
    // is always among them, so the table is never empty.
    const std::vector<size_t> related = RelatedDevices(devices, d);
    const int related_bytes = static_cast<int>(related.size() * sizeof(uint32_t));
    dprintInfo("%s kAudioDevicePropertyRelatedDevices result = %d, size = %d\n", signature, 0, related_bytes);
    dprintInfo("%s kAudioDevicePropertyRelatedDevices device_count = %d\n", signature,
               related_bytes / static_cast<int>(sizeof(uint32_t)));
    dprintInfo("%s all related audio device count = %d\n", signature, static_cast<int>(related.size()));

    // Child 0 is the output device itself; inputs are appended after it.
    std::vector<DeviceEntry> children{{device.friendly_name, device.unique_name}};
    for (size_t position = 0; position < related.size(); ++position) {
      const size_t r = related[position];
      const AudioDeviceRecord& candidate = devices[r];
      if (candidate.input_channels == 0) continue;
      dprintInfo("%s deviceIDs[%d] = %d, deviceIDs_related[%d] = %d, friendly_name_related = %s, "
                 "unique_name_related = %s\n",
                 signature, static_cast<int>(d), static_cast<int>(d), static_cast<int>(position), static_cast<int>(r),
                 candidate.friendly_name.c_str(), candidate.unique_name.c_str());
      const DeviceEntry entry{candidate.friendly_name, candidate.unique_name};
      // A device with both directions is in its own related list and equals child 0, so it is
      // skipped here and may still be the only child afterwards.
      if (std::find(children.begin(), children.end(), entry) != children.end()) {
        dprintInfo("%s duplicated device associated...  skip \n", signature);
        continue;
      }
      children.push_back(entry);
      LogChannelCounts(signature, candidate);
    }
    // With no relative by card or path, inputs are matched by name. The search includes the device
    // itself and has no duplicate check: a headset with both directions and no other match gets
    // itself as child 1, making a pair of two equal entries.
    if (related.size() == 1 && children.size() == 1) {
      for (size_t c = 0; c < devices.size(); ++c) {
        const AudioDeviceRecord& candidate = devices[c];
        if (candidate.input_channels == 0) continue;
        // One-way test: output "Headset X Stereo" accepts input "Headset X", but not the reverse.
        if (!Contains(device.friendly_name, candidate.friendly_name)) continue;
        dprintInfo("%s vidpid_ret = %d, vidpid_related_ret = %d, bluetooth_ret = %d, bluetooth_related_ret = %d\n",
                   signature, device.usb_ids_found, candidate.usb_ids_found, device.bluetooth, candidate.bluetooth);
        if (candidate.usb_ids_found != device.usb_ids_found || candidate.bluetooth != device.bluetooth) continue;
        if (!Contains(device.unique_name, UidPrefix(candidate.unique_name))) continue;
        children.emplace_back(candidate.friendly_name, candidate.unique_name);
        dprintInfo("%s deviceIDs[%d] = %d, deviceIDs[%d] = %d, friendly_name_related = %s, unique_name_related = %s\n",
                   signature, static_cast<int>(d), static_cast<int>(d), static_cast<int>(c), static_cast<int>(c),
                   candidate.friendly_name.c_str(), candidate.unique_name.c_str());
        LogChannelCounts(signature, candidate);
      }
    }
    dprintInfo("%s associated_devices.size() = %d\n", signature, static_cast<int>(children.size()));
    // Only one output with one input makes a pair; a device with no input match, or with several,
    // is left out.
    if (children.size() != 2) continue;

    for (DeviceEntry& child : children) child = {StoredName(child.first), StoredName(child.second)};
    PairEntry pair{StoredName(root), std::move(children)};
    const bool is_usb = device.usb_ids_found && !is_built_in;
    const bool is_bluetooth = device.bluetooth && !is_built_in;
    dprintInfo("%s deviceIDs[%d] = %d, is_built_in = %d, is_usb = %d, is_bluetooth = %d\n", signature,
               static_cast<int>(d), static_cast<int>(d), is_built_in, is_usb, is_bluetooth);
    // The order of the tests decides: built-in beats both flags, and a device with USB ids and
    // Bluetooth is listed under USB here, unlike in DeviceSuffix.
    if (is_built_in)
      built_in.push_back(std::move(pair));
    else if (is_usb)
      usb.emplace_back(UsbSuffix(device), std::move(pair));
    else if (is_bluetooth)
      bluetooth.push_back(std::move(pair));
    else
      other.push_back(std::move(pair));
  }
  // Stable, so pairs with the same root name keep the order of the input. Built-in pairs all share
  // one root and therefore stay in that order.
  std::stable_sort(bluetooth.begin(), bluetooth.end(), ByRootName);
  std::stable_sort(other.begin(), other.end(), ByRootName);
  std::stable_sort(built_in.begin(), built_in.end(), ByRootName);
  std::stable_sort(usb.begin(), usb.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.root_name, a.second.children[0].second) <
           std::tie(b.first, b.second.root_name, b.second.children[0].second);
  });

  std::vector<PairEntry> pairs = std::move(bluetooth);
  for (auto& entry : usb) pairs.push_back(std::move(entry.second));
  for (auto& entry : other) pairs.push_back(std::move(entry));
  for (auto& entry : built_in) pairs.push_back(std::move(entry));
  for (const PairEntry& pair : pairs) {
    dprintInfo("%s root device = %s\n", signature, pair.root_name.c_str());
    for (size_t i = 0; i < pair.children.size(); ++i)
      dprintInfo("%s pair device[%d] friendly_name = %s, unique_name = %s\n", signature, static_cast<int>(i),
                 pair.children[i].first.c_str(), pair.children[i].second.c_str());
  }
  return pairs;
}

// Leaves *is_mic untouched when no device matches, so the caller must set it beforehand; with
// several matches the last one decides. An input-only device is a microphone at either index and
// an output-only one never is. A device with both directions counts as the speaker at index 0 and
// the microphone at index 1, which tells apart the two equal entries of a self-paired headset.
void PairChildIsMic(const std::vector<AudioDeviceRecord>& devices, const std::string& unique_name,
                    uint32_t child_index, bool* is_mic) {
  for (const AudioDeviceRecord& device : devices) {
    if (StoredName(device.unique_name) != unique_name) continue;
    *is_mic = device.input_channels != 0 && (device.output_channels == 0 || child_index != 0);
  }
}

}  // namespace vxrtc_client
