// Which participant each thread of the process works for, and the CPU time
// of every thread by its name, read from /proc/self/task. The engine's own
// threads carry the process's name; the device layer names the threads it
// runs on (its own, and the engine threads that run its codecs).
#ifndef EXAMPLES_LOOPBACK_MEETING_THREAD_USAGE_H_
#define EXAMPLES_LOOPBACK_MEETING_THREAD_USAGE_H_

#include <sys/types.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace loopback_meeting {

// Names the device layer gives threads (at most 15 characters).
constexpr char kEncoderThread[] = "vx-encoder";
constexpr char kDecoderThread[] = "vx-decoder";
constexpr char kCameraThread[] = "vx-camera";
constexpr char kMicrophoneThread[] = "vx-microphone";
constexpr char kSpeakerThread[] = "vx-speaker";  // the test speaker's own name
constexpr char kMeetingAudioThread[] = "vx-meeting-aac";
constexpr char kRelayLogThread[] = "vx-relay-log";

// Gives the calling thread a name once; later calls on it are cheap.
void NameThisThread(const char* name);

struct ThreadCpu {
  std::string name;
  double cpu_seconds = 0;
};

// Every thread of the process now, by id.
std::map<pid_t, ThreadCpu> ReadThreads();

class ThreadOwners {
 public:
  void Attach(const std::set<pid_t>& threads, int participant);
  // The calling thread works for `participant`; a thread claimed keeps its
  // owner whatever a later Attach says.
  void Claim(int participant);
  // 0 when the thread is nobody's.
  int OwnerOf(pid_t thread);

 private:
  std::mutex mutex_;
  std::map<pid_t, int> owners_;
  std::set<pid_t> claimed_;
};

// CPU per participant over a stretch, split by the kind of thread.
struct ParticipantCpu {
  double engine = 0, encoder = 0, decoder = 0;
  int engine_threads = 0;
};
struct CpuSplit {
  std::map<int, ParticipantCpu> participants;
  double engine_of_nobody = 0;  // engine threads no participant owns
  double devices = 0;           // cameras, microphones, speakers, the meeting audio
};
// `before` and `after` are two ReadThreads(); figures are CPU seconds.
CpuSplit SplitCpu(const std::map<pid_t, ThreadCpu>& before, const std::map<pid_t, ThreadCpu>& after,
                  ThreadOwners* owners, pid_t main_thread);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_THREAD_USAGE_H_
