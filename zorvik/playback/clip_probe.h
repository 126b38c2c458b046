// Probes of a recording set (base + ".264", ".aac", ".idx"): its picture
// size from the first SPS, its audio format from the first ADTS header, and
// the summed length of a list of sets.
#ifndef ZORVIK_PLAYBACK_CLIP_PROBE_H_
#define ZORVIK_PLAYBACK_CLIP_PROBE_H_

#include <cstddef>
#include <cstdint>

#include "zorvik/playback/audio_descriptor.h"

namespace zorvik {

class CBitReader;

struct SVideoDescriptor {
  uint32_t uFormat;  // left 0 by the probe
  uint32_t uWidth;
  uint32_t uHeight;
};
static_assert(sizeof(SVideoDescriptor) == 12 && offsetof(SVideoDescriptor, uHeight) == 8, "three uint32 in order");

// Reads an SPS (from the byte behind its NAL header) as far as the picture
// size, after frame cropping and with field pictures doubled. False, with
// the sizes left alone, for a truncated or out-of-range SPS.
bool avc_seq_parameter_set_rbsp(CBitReader& reader, unsigned* width, unsigned* height);
void scaling_list(CBitReader& reader, int size);

// The first SPS behind a start code within the first length - 100 bytes,
// parsed; false when there is none or it does not parse.
bool ProbeSpsPictureSize(const uint8_t* data, uint32_t length, unsigned* width, unsigned* height);
// Sample rate and channels of an ADTS header; false for anything else.
bool ProbeAdtsHeader(const uint8_t* data, uint32_t length, uint32_t* sampleRate, uint32_t* channels);

// What an ADTS header says of its stream.
struct AdtsFormat {
  uint32_t uObjectType;  // MPEG-4 audio object type: the profile plus one
  uint32_t uSampleRate;
  uint32_t uChannels;
  bool operator==(const AdtsFormat& other) const {
    return uObjectType == other.uObjectType && uSampleRate == other.uSampleRate && uChannels == other.uChannels;
  }
  bool operator!=(const AdtsFormat& other) const { return !(*this == other); }
};
// False for anything but an ADTS header with a known rate and a channel
// configuration of its own (0 leaves the count to the stream's own
// program element).
bool ReadAdtsFormat(const uint8_t* data, uint32_t length, AdtsFormat* format);

// Either descriptor may be null; a set whose video cannot be read, or whose
// audio (when asked for) has no ADTS header, gives false.
bool QueryClipFormat(const wchar_t* baseName, SVideoDescriptor* video, SAudioDescriptor* audio);
// Summed duration (100-ns units) of a list of index paths, each ended by a
// zero, the list by an empty path; -1 for an empty list or when the last
// path has no entries.
long long QueryClipDuration(const wchar_t* list);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_CLIP_PROBE_H_
