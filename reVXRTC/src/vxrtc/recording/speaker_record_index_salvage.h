#ifndef VXRTC_RECORDING_SPEAKER_RECORD_INDEX_SALVAGE_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_INDEX_SALVAGE_H_

#include <cstdint>
#include <string>

namespace vxrtc {

// How much of an index file can be transcoded: the byte offset just after
// the last complete session (start record, body, stop record) that precedes
// any damage, and what ended the scan when that is not the file's end.
struct SpeakerRecordIndexExtent {
  uint64_t complete_end = 0;
  uint32_t complete_sessions = 0;
  std::string damage;  // empty when the index ends with a complete session
};

// False when the index cannot be opened.
bool ScanSpeakerRecordIndex(const std::string& index_path, SpeakerRecordIndexExtent* extent);

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_INDEX_SALVAGE_H_
