// Millisecond clocks of the socket library and time texts for its logs.
#ifndef ZORVIK_NET_CLOCKS_H_
#define ZORVIK_NET_CLOCKS_H_

#include <cstdint>
#include <ctime>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// Monotonic milliseconds truncated to 32 bits; never 0 (0 is returned as 1),
// so callers may use 0 as "not set".
unsigned GetNonZeroTime();
// Monotonic milliseconds in 100-ns units. Not the kernel's clock of the same
// name: this build's namespace keeps them apart.
int64_t GetHighResClock();
// to - from with 32-bit wrap-around.
unsigned ElapseTime(unsigned from, unsigned to);

// Local time of *when as "Y/M/D hh:mm:ss"; with `until`, the span follows as
// " (N days N hr N min N sec)", leaving out leading zero units. The text is
// held per thread until that thread's next call.
const char* TimeString(time_t* when, time_t* until);
// Reads "H hh:..." or "HH hh:..." at the start of a line longer than 10
// characters: first := the number before the space, second := the two digits
// after it. The line is not changed.
bool ReadLogTime(char* line, int* first, int* second);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_CLOCKS_H_
