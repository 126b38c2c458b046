// The scripted Python RTMP server of testing/rtmp_peer, started with its
// arguments; its event lines are read one by one.
#ifndef ZORVIK_RTMP_TESTS_SCRIPTED_SERVER_H_
#define ZORVIK_RTMP_TESTS_SCRIPTED_SERVER_H_

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/child_process.h"

namespace zorvik_rtmp_test {

constexpr int kLineTimeoutMs = 60000;

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> args) {
    std::vector<std::string> argv = {vx_testing::PythonPath(),
                                     vx_testing::SourceDir() + "/testing/rtmp_peer/scripted_server.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = std::make_unique<vx_testing::ChildProcess>(argv);
    std::string line;
    if (process_->ReadLine(&line, kLineTimeoutMs)) port_ = atoi(line.c_str());
  }
  int port() const { return port_; }

  // The rest of the first line that starts with `prefix`, or "<none>" when
  // the server ended or went quiet first.
  std::string Next(const std::string& prefix, int timeoutMs = kLineTimeoutMs) {
    std::string line;
    while (process_->ReadLine(&line, timeoutMs)) {
      lines_ += line + "\n";
      if (line.compare(0, prefix.size() + 1, prefix + " ") == 0) return line.substr(prefix.size() + 1);
      if (line == prefix) return "";
    }
    return "<none>";
  }
  const std::string& seen() const { return lines_; }

 private:
  std::unique_ptr<vx_testing::ChildProcess> process_;
  int port_ = 0;
  std::string lines_;
};

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_SCRIPTED_SERVER_H_
