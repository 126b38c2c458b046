// CPU time and resident memory of this process, for the benchmark line.
#ifndef EXAMPLES_LOOPBACK_MEETING_PROCESS_USAGE_H_
#define EXAMPLES_LOOPBACK_MEETING_PROCESS_USAGE_H_

#include <cstdint>

namespace loopback_meeting {

// User and system CPU time so far, in seconds.
double ProcessCpuSeconds();
// Resident set now, in KiB; 0 when it cannot be read.
int64_t ResidentKiB();
// Largest resident set so far, in KiB.
int64_t PeakResidentKiB();

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_PROCESS_USAGE_H_
