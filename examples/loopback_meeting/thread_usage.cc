/*
 * Splits the process's CPU time among the participants by comparing two snapshots of the kernel's
 * per-thread counters. ReadThreads takes a snapshot, and SplitCpu subtracts the earlier one from
 * the later one and asks ThreadOwners whom each thread works for. Attach assigns owners to a set
 * of threads from outside, while a thread calls Claim on itself. Owners must be recorded before
 * SplitCpu runs, because it looks them up then.
 */
#include "examples/loopback_meeting/thread_usage.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace loopback_meeting {

namespace {

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool ReadSmallFile(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  text->assign(buffer, n);
  return n > 0;
}

bool IsDeviceThread(const std::string& name) {
  for (const char* device : {kCameraThread, kMicrophoneThread, kSpeakerThread, kMeetingAudioThread, kRelayLogThread}) {
    if (name == device) return true;
  }
  return false;
}

}  // namespace

void NameThisThread(const char* name) {
  // Pointers are compared, not texts, so an equal name at another address merely costs one more
  // prctl call.
  thread_local const char* named = nullptr;
  if (named == name) return;
  named = name;
  prctl(PR_SET_NAME, name, 0, 0, 0);
}

std::map<pid_t, ThreadCpu> ReadThreads() {
  std::map<pid_t, ThreadCpu> threads;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    std::string stat, comm;
    // A thread may end between readdir and these reads; it is then left out of the snapshot.
    if (!ReadSmallFile(folder + "/stat", &stat) || !ReadSmallFile(folder + "/comm", &comm)) continue;
    // The fields after the name, which may hold spaces and parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    unsigned long long utime = 0, stime = 0;
    // Skips the state and ten numbers to reach user and system time, both in clock ticks. At 100
    // ticks a second, 250 and 50 give 3.0 seconds.
    if (std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
      continue;
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    threads[static_cast<pid_t>(std::atoi(entry->d_name))] = {comm, (utime + stime) / ticks};
  }
  closedir(dir);
  return threads;
}

void ThreadOwners::Attach(const std::set<pid_t>& threads, int participant) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (pid_t tid : threads) {
    if (!claimed_.count(tid)) owners_[tid] = participant;
  }
}

void ThreadOwners::Claim(int participant) {
  // Remembered per thread, so repeated calls for one participant skip the mutex. Participant 0
  // equals the starting value and is not recorded, in line with OwnerOf, where 0 means nobody.
  thread_local int claimed_for = 0;
  if (claimed_for == participant) return;
  claimed_for = participant;
  const pid_t tid = ThisThread();
  std::lock_guard<std::mutex> lock(mutex_);
  owners_[tid] = participant;
  claimed_.insert(tid);
}

int ThreadOwners::OwnerOf(pid_t thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = owners_.find(thread);
  return it == owners_.end() ? 0 : it->second;
}

CpuSplit SplitCpu(const std::map<pid_t, ThreadCpu>& before, const std::map<pid_t, ThreadCpu>& after,
                  ThreadOwners* owners, pid_t main_thread) {
  CpuSplit split;
  for (const auto& entry : after) {
    if (entry.first == main_thread) continue;
    const auto start = before.find(entry.first);
    // A thread missing from `before` started in between, so its whole time counts; one found only
    // in `before` adds nothing.
    const double used = entry.second.cpu_seconds - (start == before.end() ? 0 : start->second.cpu_seconds);
    const std::string& name = entry.second.name;
    // Device threads are sorted out by name before any owner lookup, so they need no claim.
    if (IsDeviceThread(name)) {
      split.devices += used;
      continue;
    }
    const int owner = owners->OwnerOf(entry.first);
    if (owner == 0) {
      split.engine_of_nobody += used;
      continue;
    }
    ParticipantCpu& cpu = split.participants[owner];
    if (name == kEncoderThread) {
      cpu.encoder += used;
    } else if (name == kDecoderThread) {
      cpu.decoder += used;
    } else {
      cpu.engine += used;
      ++cpu.engine_threads;
    }
  }
  return split;
}

}  // namespace loopback_meeting
