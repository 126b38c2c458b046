// Child processes of tests: peers started on loopback and killed with the
// test, and one-shot tools fed through stdin.
#ifndef TESTING_SUPPORT_CHILD_PROCESS_H_
#define TESTING_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace vx_testing {

// The source tree: $VX_SOURCE_DIR, which vx_test_env gives every test and
// benchmark program (else the current directory).
std::string SourceDir();
// Debian's interpreter unless $VX_PYTHON names another.
std::string PythonPath();

// Runs a command with `input` on its stdin and returns its stdout.
std::string RunWithInput(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env = {});

// A child process whose stdout is read line by line; killed on destruction.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& cwd = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // True once the child has ended (reaped here).
    bool Exited();
    // One line without its newline; false when none came within timeout_ms.
    bool ReadLine(std::string* line, int timeout_ms);
    void Stop();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_CHILD_PROCESS_H_
