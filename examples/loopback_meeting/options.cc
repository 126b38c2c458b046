/*
 * Turns the command line into an Options and builds the help text from the same struct's values.
 * ParseOptions walks the arguments once, finds each name in a fixed list, takes the next argument
 * as its value and checks numbers through ParseNumber or ParseInt. It stops at the first bad
 * argument with a reason, and what earlier options stored stays stored.
 */
#include "examples/loopback_meeting/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace loopback_meeting {

namespace {

bool ParseNumber(const std::string& text, double low, double high, double* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "5x" stops at the x and fails. The range test is negated so
  // that NaN, which strtod accepts and which fails both comparisons, is refused too.
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(value >= low && value <= high)) return false;
  *out = value;
  return true;
}

bool ParseInt(const std::string& text, int low, int high, int* out) {
  double value = 0;
  // The range check runs first, so the cast to int cannot overflow. "2.5" differs from its cast 2
  // and fails; "8.0" passes as 8.
  if (!ParseNumber(text, low, high, &value) || value != static_cast<int>(value)) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

// A repeated option keeps its last value. --help only sets a flag and parsing goes on, so a bad
// option after it still fails.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      o->help = true;
      continue;
    }
    // Each name here needs a branch below: the last else stores to python, so a name without a
    // branch would end up there.
    static const char* const kNames[] = {"--participants", "--seconds", "--resolution", "--loss", "--delay",
                                         "--bandwidth", "--impaired-for", "--out", "--library", "--relay-peer", "--python"};
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
      *error = (name.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + name;
      return false;
    }
    // The next argument is taken as the value whatever it looks like: in "--out --help" the folder
    // is "--help".
    if (i + 1 >= args.size()) {
      *error = "option " + name + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    bool ok = true;
    if (name == "--participants") {
      ok = ParseInt(value, 1, 8, &o->participants);
    } else if (name == "--seconds") {
      ok = ParseInt(value, 1, 3600, &o->seconds);
    } else if (name == "--resolution") {
      ok = value == "640x360" || value == "1280x720";
      if (ok) {
        o->width = value == "640x360" ? 640 : 1280;
        o->height = value == "640x360" ? 360 : 720;
      }
    } else if (name == "--loss") {
      ok = ParseNumber(value, 0, 100, &o->loss_percent);
    } else if (name == "--delay") {
      ok = ParseInt(value, 0, 10000, &o->delay_ms);
    } else if (name == "--bandwidth") {
      // 0 means no cap; 1 to 15 are refused. The number is stored before the second test, so after
      // such a failure bandwidth_kbps holds the refused value.
      ok = ParseInt(value, 0, 1000000, &o->bandwidth_kbps) && (o->bandwidth_kbps == 0 || o->bandwidth_kbps >= 16);
    } else if (name == "--impaired-for") {
      ok = ParseInt(value, 0, 3600, &o->impaired_seconds);
    } else if (name == "--out") {
      ok = !value.empty();
      o->out = value;
    } else if (name == "--library") {
      o->library = value;
    } else if (name == "--relay-peer") {
      o->relay_peer = value;
    } else {
      o->python = value;
    }
    if (!ok) {
      *error = "bad value '" + value + "' for " + name;
      return false;
    }
  }
  return true;
}

// Expects an Options that still has its defaults, since most values in brackets are read from it;
// the zeros of the impairment options are written in the text itself.
std::string Usage(const std::string& program, const Options& d) {
  std::ostringstream out;
  out << "usage: " << program << " [options]\n"
      << "A meeting of several participants on this machine: each runs its own engine conductor,\n"
      << "sends a test-pattern camera and a sine-tone microphone through a loopback relay and\n"
      << "keeps what it receives.\n\n"
      << "  --participants N     participants, 1-8 (" << d.participants << ")\n"
      << "  --seconds S          length of the meeting, 1-3600 (" << d.seconds << ")\n"
      << "  --resolution WxH     camera picture, 640x360 or 1280x720; the engine sends its webcam at\n"
      << "                       640x360 at most (" << d.width << "x" << d.height << ")\n"
      << "  --loss P             percent of each participant's uploaded RTP the relay drops (0)\n"
      << "  --delay MS           delay the relay adds to each participant's upload (0)\n"
      << "  --bandwidth KBPS     cap on each participant's upload, 0 for none (0)\n"
      << "  --impaired-for S     lift the impairments after S seconds of meeting, 0 never (0)\n"
      << "  --out DIR            output folder (" << d.out << ")\n"
      << "  --library PATH       the engine library (" << d.library << ")\n"
      << "  --relay-peer DIR     the relay test peer's folder (" << d.relay_peer << ")\n"
      << "  --python PATH        interpreter for the relay peer (" << d.python << ")\n"
      << "  --help               this text\n\n"
      << "  " << program << " reference RECEIVED.y4m CAMERA_WxH OUT_RECEIVED.y4m OUT_SENT.y4m\n"
      << "                       pairs the received pictures that carry a frame number with the\n"
      << "                       pictures sent, for a PSNR comparison\n\n"
      << "Exit status: 0 the meeting ran its length and every output is whole; 1 it could not start;\n"
      << "2 bad options; 3 the meeting failed (a participant lost the relay, or the relay ended);\n"
      << "4 an output could not be written whole (named on standard error and in manifest.json's\n"
      << "\"incomplete\"; this wins over 3 and 130); 130 stopped by SIGINT or SIGTERM.\n";
  return out.str();
}

}  // namespace loopback_meeting
