#include "testing/support/guarded_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vx_testing {
namespace {

// VmHWM of a running process, 0 when it cannot be read.
long PeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

void Drain(int fd, std::string* out) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(got));
}

}  // namespace

GuardedRun RunGuarded(const std::function<std::string()>& body, long maxPeakKiB,
                      int hangSeconds) {
    GuardedRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const std::string result = body();
        size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hangSeconds);
    int status = 0;
    struct rusage usage {};
    while (true) {
        Drain(fds[0], &run.output);
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.peakKiB = std::max(run.peakKiB, usage.ru_maxrss);
            break;
        }
        run.peakKiB = std::max(run.peakKiB, PeakKiB(pid));
        const bool overMemory = run.peakKiB > maxPeakKiB;
        const bool hung = std::chrono::steady_clock::now() > deadline;
        if (overMemory || hung) {
            run.overMemory = overMemory;
            run.hung = hung && !overMemory;
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Drain(fds[0], &run.output);
    close(fds[0]);
    return run;
}

}  // namespace vx_testing
