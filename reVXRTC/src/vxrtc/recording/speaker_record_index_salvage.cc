/*
 * Walks an index file with a reader of its own and notes how far it consists of whole sessions.
 * Each stop record moves the usable end forward, and the first irregularity ends the scan with the
 * earlier sessions still counted. The result is true even then, so callers have to look at damage.
 */
#include "vxrtc/recording/speaker_record_index_salvage.h"

#include "vxrtc/recording/speaker_record_format.h"

namespace vxrtc {

bool ScanSpeakerRecordIndex(const std::string& index_path, SpeakerRecordIndexExtent* extent) {
  *extent = SpeakerRecordIndexExtent();
  SpeakerRecordIndexReader reader;
  if (!reader.Open(index_path)) return false;
  bool in_session = false;
  SpeakerRecordEntry entry;
  for (;;) {
    const uint64_t position = reader.position();
    switch (reader.Next(&entry)) {
      case SpeakerRecordIndexReader::kRecord:
        break;
      case SpeakerRecordIndexReader::kEnd:
        if (in_session) extent->damage = "the last session has no stop record";
        return true;
      case SpeakerRecordIndexReader::kTruncated:
        extent->damage = "a record is cut short at byte " + std::to_string(position);
        return true;
      case SpeakerRecordIndexReader::kUnknownType:
        extent->damage = "an unknown record type at byte " + std::to_string(position);
        return true;
      case SpeakerRecordIndexReader::kReadError:
        extent->damage = "a read failed at byte " + std::to_string(position);
        return true;
    }
    const bool is_start = entry.header.type == kStartRecording;
    // Equal means out of place: a start while a session is open, or anything else, a stop
    // included, while none is.
    if (in_session == is_start) {
      extent->damage = std::string(is_start ? "a session starts inside another" : "a record lies outside any session") +
                       " at byte " + std::to_string(position);
      return true;
    }
    if (is_start) {
      in_session = true;
    } else if (entry.header.type == kStopRecording) {
      in_session = false;
      // A start, one audio record and a stop give 12 + 24 + 12 = 48.
      extent->complete_end = reader.position();
      ++extent->complete_sessions;
    }
  }
}

}  // namespace vxrtc
