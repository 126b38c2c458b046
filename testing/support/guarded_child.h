// A piece of a test run in a forked child under a hang guard and a memory
// bound, for code that may block for ever or read without end.
#ifndef TESTING_SUPPORT_GUARDED_CHILD_H_
#define TESTING_SUPPORT_GUARDED_CHILD_H_

#include <functional>
#include <string>

namespace vx_testing {

struct GuardedRun {
    bool finished = false;      // the body returned and the child exited
    bool hung = false;          // killed at the hang guard
    bool overMemory = false;    // killed once its peak passed the bound
    long peakKiB = 0;           // the child's peak resident size
    std::string output;         // what the body returned
};

// Runs body in a child process. The child is killed when it runs past
// hangSeconds or its peak resident size passes maxPeakKiB.
GuardedRun RunGuarded(const std::function<std::string()>& body, long maxPeakKiB,
                      int hangSeconds = 60);

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_GUARDED_CHILD_H_
