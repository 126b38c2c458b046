#include "vxrtc_client/audio/device_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

AudioDeviceRecord Sink(const std::string& friendly, const std::string& unique) {
  AudioDeviceRecord device;
  device.friendly_name = friendly;
  device.unique_name = unique;
  device.output_channels = 2;
  return device;
}

AudioDeviceRecord Source(const std::string& friendly, const std::string& unique) {
  AudioDeviceRecord device;
  device.friendly_name = friendly;
  device.unique_name = unique;
  device.input_channels = 1;
  return device;
}

AudioDeviceRecord Usb(AudioDeviceRecord device, int vendor, int product) {
  device.usb_ids_found = true;
  device.vendor_id = vendor;
  device.product_id = product;
  return device;
}

AudioDeviceRecord Bluetooth(AudioDeviceRecord device) {
  device.bluetooth = true;
  return device;
}

AudioDeviceRecord OnCard(AudioDeviceRecord device, int64_t card) {
  device.card = card;
  return device;
}

std::vector<std::string> UniqueNames(const std::vector<DeviceEntry>& list) {
  std::vector<std::string> names;
  for (const DeviceEntry& entry : list) names.push_back(entry.second);
  return names;
}

TEST(DeviceListsTest, OrdersBluetoothThenUsbByIdsThenTheRestByNameAndUid) {
  const std::vector<AudioDeviceRecord> devices = {
      Sink("Built-in Audio", "builtin-b"),
      Usb(Sink("Zeta Headset", "usb-z"), 0x046d, 0x0a44),
      Usb(Sink("Alpha Headset", "usb-a"), 0x046d, 0x0b01),
      Sink("Built-in Audio", "builtin-a"),
      Bluetooth(Usb(Sink("Phones", "bt-phones"), 0x0001, 0x0001)),
      Usb(Sink("Beta", "usb-b"), 0x0a0a, 0x0001),
      Source("Mic only", "mic"),
  };
  EXPECT_EQ(UniqueNames(BuildDeviceList(devices, true)),
            (std::vector<std::string>{"bt-phones", "usb-z", "usb-a", "usb-b", "builtin-a", "builtin-b"}));
  EXPECT_EQ(UniqueNames(BuildDeviceList(devices, false)), std::vector<std::string>{"mic"});
  // The suffix orders only: stored names carry none.
  EXPECT_EQ(BuildDeviceList(devices, true)[1].first, "Zeta Headset");
  EXPECT_TRUE(BuildDeviceList({}, true).empty());
}

TEST(DeviceListsTest, SuffixesUseUpperCaseHexadecimalIds) {
  EXPECT_EQ(DeviceSuffix(Usb(Sink("a", "a"), 0x46d, 0xa44)), " (046D:0A44)");
  EXPECT_EQ(DeviceSuffix(Bluetooth(Usb(Sink("a", "a"), 1, 2))), " (Bluetooth)");
  EXPECT_EQ(DeviceSuffix(Sink("a", "a")), "");
}

TEST(DeviceListsTest, StoredNamesKeep249BytesAtACharacterBoundary) {
  testing::LineSink lines;
  EXPECT_EQ(StoredName(std::string(300, 'x')).size(), 249u);
  // 248 ASCII bytes and a two-byte character that would straddle the cut.
  const std::string text = std::string(248, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(StoredName(text), std::string(248, 'x'));
  EXPECT_EQ(StoredName(std::string(249, 'y')), std::string(249, 'y'));
  EXPECT_EQ(lines.Count("name cut from 300 to 249 bytes"), 1);
}

struct PairCase {
  const char* name;
  std::vector<AudioDeviceRecord> devices;
  std::vector<PairEntry> expected;
};

std::vector<std::string> Flatten(const std::vector<PairEntry>& pairs) {
  std::vector<std::string> out;
  for (const PairEntry& pair : pairs) {
    out.push_back("[" + pair.root_name + "]");
    for (const DeviceEntry& child : pair.children) out.push_back(child.first + "|" + child.second);
  }
  return out;
}

TEST(DeviceListsTest, PairsFollowCardsBusPathsAndTheNameFallback) {
  AudioDeviceRecord path_sink = Sink("Dock", "dock-out");
  path_sink.bus_path = "pci-0000:00:14.0-usb-0:3";
  AudioDeviceRecord path_source = Source("Dock Mic", "dock-in");
  path_source.bus_path = path_sink.bus_path;
  const std::vector<PairCase> cases = {
      {"card pair", {OnCard(Sink("Headset", "hs-out"), 3), OnCard(Source("Headset Mic", "hs-in"), 3)},
       {{"Headset", {{"Headset", "hs-out"}, {"Headset Mic", "hs-in"}}}}},
      {"bus path pair", {path_sink, path_source}, {{"Dock", {{"Dock", "dock-out"}, {"Dock Mic", "dock-in"}}}}},
      {"two related sources", {OnCard(Sink("Hub", "o"), 1), OnCard(Source("A", "a"), 1), OnCard(Source("B", "b"), 1)},
       {}},
      {"fallback needs the output name to hold the input name",
       {Sink("Speakers", "spk"), Source("Speakers Mic", "spk")},
       {}},
      {"fallback pairs equal names", {Sink("Speakers", "spk-out"), Source("Speakers", "spk")},
       {{"Speakers", {{"Speakers", "spk-out"}, {"Speakers", "spk"}}}}},
      {"fallback needs the same kind", {Usb(Sink("Speakers", "spk-out"), 1, 2), Source("Speakers", "spk")}, {}},
      {"output alone", {Sink("Lonely", "lonely")}, {}},
      {"classes and order",
       {Sink("Built-in Audio Analog Stereo", "alsa_output.pci"), OnCard(Source("Built-in Mic", "alsa_input.pci"), 0),
        OnCard(Sink("Built-in Audio Analog Stereo", "alsa_output.pci"), 0),
        OnCard(Usb(Sink("Zed", "usb-zed"), 0x0a0a, 1), 1), OnCard(Source("Zed Mic", "usb-zed-in"), 1),
        OnCard(Usb(Sink("Ace", "usb-ace"), 0x046d, 2), 2), OnCard(Source("Ace Mic", "usb-ace-in"), 2),
        OnCard(Bluetooth(Sink("Buds", "bt-buds")), 4), OnCard(Source("Buds Mic", "bt-buds-in"), 4),
        OnCard(Sink("Other", "other"), 5), OnCard(Source("Other Mic", "other-in"), 5)},
       {{"Buds", {{"Buds", "bt-buds"}, {"Buds Mic", "bt-buds-in"}}},
        {"Ace", {{"Ace", "usb-ace"}, {"Ace Mic", "usb-ace-in"}}},
        {"Zed", {{"Zed", "usb-zed"}, {"Zed Mic", "usb-zed-in"}}},
        {"Other", {{"Other", "other"}, {"Other Mic", "other-in"}}},
        {"Built-In", {{"Built-in Audio Analog Stereo", "alsa_output.pci"}, {"Built-in Mic", "alsa_input.pci"}}}}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Flatten(BuildPairList(c.devices, "test")), Flatten(c.expected));
  }
}

// The builder tells which related devices and fallback candidates it looked
// at, and why a candidate was refused.
TEST(DeviceListsTest, PairBuilderLogsRelatedDevicesAndFallbackCandidates) {
  struct LogCase {
    const char* name;
    std::vector<AudioDeviceRecord> devices;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<LogCase> cases = {
      {"card pair",
       {OnCard(Sink("Headset", "hs-out"), 3), OnCard(Source("Headset Mic", "hs-in"), 3)},
       {"test input_channel_count = 0, output_channel_count = 2",
        "test kAudioDevicePropertyRelatedDevices result = 0, size = 8",
        "test kAudioDevicePropertyRelatedDevices device_count = 2", "test all related audio device count = 2",
        "test deviceIDs[0] = 0, deviceIDs_related[1] = 1, friendly_name_related = Headset Mic, "
        "unique_name_related = hs-in",
        "test input_count = 1, output_count = 0"},
       {"vidpid_ret"}},
      {"a device serving both directions is its own duplicate",
       {[] {
         AudioDeviceRecord both = Sink("Both", "both");
         both.input_channels = 1;
         return both;
       }()},
       {"test kAudioDevicePropertyRelatedDevices result = 0, size = 4",
        "test deviceIDs[0] = 0, deviceIDs_related[0] = 0, friendly_name_related = Both, unique_name_related = both",
        "test duplicated device associated...  skip ",
        "test vidpid_ret = 0, vidpid_related_ret = 0, bluetooth_ret = 0, bluetooth_related_ret = 0",
        "test deviceIDs[0] = 0, deviceIDs[0] = 0, friendly_name_related = Both, unique_name_related = both",
        "test input_count = 1, output_count = 2"},
       {}},
      {"fallback pair",
       {Sink("Speakers", "spk-out"), Source("Speakers", "spk")},
       {"test vidpid_ret = 0, vidpid_related_ret = 0, bluetooth_ret = 0, bluetooth_related_ret = 0",
        "test deviceIDs[0] = 0, deviceIDs[1] = 1, friendly_name_related = Speakers, unique_name_related = spk"},
       {"deviceIDs_related"}},
      {"fallback refuses another kind",
       {Usb(Sink("Speakers", "spk-out"), 1, 2), Bluetooth(Source("Speakers", "spk"))},
       {"test vidpid_ret = 1, vidpid_related_ret = 0, bluetooth_ret = 0, bluetooth_related_ret = 1"},
       {"deviceIDs[1] = 1", "input_count"}},
      {"fallback name test comes first",
       {Sink("Speakers", "spk"), Source("Speakers Mic", "spk")},
       {"test associated_devices.size() = 1"},
       {"vidpid_ret"}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LineSink lines;
    BuildPairList(c.devices, "test");
    for (const std::string& line : c.present) EXPECT_EQ(lines.Count(line + "\n"), 1) << line;
    for (const std::string& text : c.absent) EXPECT_EQ(lines.Count(text), 0) << text;
  }
}

TEST(DeviceListsTest, IsMicComesFromTheDeviceAndTheChildIndex) {
  AudioDeviceRecord both = Sink("Both", "both");
  both.input_channels = 1;
  const std::vector<AudioDeviceRecord> devices = {Sink("Out", "out"), Source("In", "in"), both};
  struct {
    const char* unique;
    uint32_t child;
    bool preset;
    bool expected;
  } cases[] = {{"out", 0, false, false}, {"in", 1, false, true},      {"both", 0, true, false},
               {"both", 1, false, true}, {"absent", 1, false, false}, {"absent", 1, true, true}};
  for (const auto& c : cases) {
    bool is_mic = c.preset;
    PairChildIsMic(devices, c.unique, c.child, &is_mic);
    EXPECT_EQ(is_mic, c.expected) << c.unique << " " << c.child;
  }
}

}  // namespace
}  // namespace vxrtc_client
