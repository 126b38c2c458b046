// This process's threads, for tests that check what an object leaves
// behind when it goes.
#ifndef TESTING_SUPPORT_THREAD_COUNT_H_
#define TESTING_SUPPORT_THREAD_COUNT_H_

#include <dirent.h>
#include <unistd.h>

namespace vx_testing {

inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// The count once it is down to |limit| or below, or after a 60-s hang
// guard: a joined thread can stay listed for a moment while the kernel
// finishes its exit.
inline int ThreadCountDownTo(int limit) {
  int count = ThreadCount();
  for (int i = 0; i < 6000 && count > limit; ++i) {
    usleep(10000);
    count = ThreadCount();
  }
  return count;
}

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_THREAD_COUNT_H_
