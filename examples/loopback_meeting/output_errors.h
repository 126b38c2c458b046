// The outputs whose writing failed: the first failure of each file, in the
// order they were found. Shared by every writer of the meeting.
#ifndef EXAMPLES_LOOPBACK_MEETING_OUTPUT_ERRORS_H_
#define EXAMPLES_LOOPBACK_MEETING_OUTPUT_ERRORS_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace loopback_meeting {

// The text of an errno value, "No space left on device" and the like.
std::string ErrnoText(int error);

class OutputErrors {
 public:
  // A later failure of a file already named is dropped.
  void Report(const std::string& path, const std::string& reason);
  bool empty();
  // The reason `path` failed, empty when it did not.
  std::string ReasonFor(const std::string& path);
  // (path, reason) of every failed file, the first failure first.
  std::vector<std::pair<std::string, std::string>> all();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> failures_;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_OUTPUT_ERRORS_H_
