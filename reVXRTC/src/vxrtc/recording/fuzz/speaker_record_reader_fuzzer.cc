// Feeds arbitrary bytes to the two readers of a speaker-record set, as the
// descriptor file and as the index file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vx_utility/file.h"
#include "vx_utility/logging.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/speaker_record_format.h"

namespace {

// One scratch file for the whole run, removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    const char* base = getenv("TMPDIR");
    path_ = std::string(base ? base : "/tmp") + "/vxspeakerfuzz-XXXXXX";
    const int fd = mkstemp(&path_[0]);
    if (fd >= 0) close(fd);
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile scratch;
  vx_utility::LogMessage::LogToDebug(vx_utility::LS_NONE);
  {
    vx_utility::File file = vx_utility::File::Create(scratch.path());
    if (file.Write(data, size) != size) return 0;
  }
  vxrtc::SpeakerRecordDescReader desc;
  if (desc.Initialize(scratch.path())) {
    vxrtc::SpeakerRecordOverall overall;
    vxrtc::SpeakerRecordSession session;
    desc.GetSpeakerRecordOverall(&overall);
    for (uint32_t i = 0; i <= overall.record_session_count && i < 1000; ++i) desc.GetSpeakerRecordSession(i, &session);
  }
  vxrtc::SpeakerRecordIndexReader index;
  if (index.Open(scratch.path())) {
    vxrtc::SpeakerRecordEntry entry;
    while (index.Next(&entry) == vxrtc::SpeakerRecordIndexReader::kRecord) {
    }
  }
  return 0;
}
