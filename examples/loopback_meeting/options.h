// Command-line options of the loopback meeting.
#ifndef EXAMPLES_LOOPBACK_MEETING_OPTIONS_H_
#define EXAMPLES_LOOPBACK_MEETING_OPTIONS_H_

#include <string>
#include <vector>

namespace loopback_meeting {

struct Options {
  int participants = 2;
  int seconds = 20;
  int width = 640;
  int height = 360;
  double loss_percent = 0;
  int delay_ms = 0;
  int bandwidth_kbps = 0;
  int impaired_seconds = 0;  // 0: for the whole meeting
  std::string out = "out";
  std::string library;
  std::string relay_peer;
  std::string python = "/usr/bin/python3";
  bool help = false;
};

// False with a one-line reason for the first bad option.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);
std::string Usage(const std::string& program, const Options& defaults);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_OPTIONS_H_
