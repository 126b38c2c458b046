/*
 * Turns errno values into text and keeps one failure per path behind a mutex, so that several
 * threads can report and read.
 */
#include "examples/loopback_meeting/output_errors.h"

#include <cstring>

namespace loopback_meeting {

std::string ErrnoText(int error) {
  char text[128];
  // The GNU strerror_r returns the text, which may not be the buffer.
  return strerror_r(error, text, sizeof text);
}

// Searches the list before adding, so the first reason for a path stands.
void OutputErrors::Report(const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& failure : failures_) {
    if (failure.first == path) return;
  }
  failures_.emplace_back(path, reason);
}

bool OutputErrors::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_.empty();
}

std::string OutputErrors::ReasonFor(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& failure : failures_) {
    if (failure.first == path) return failure.second;
  }
  return "";
}

// Returns a copy, so the caller can walk it without the lock.
std::vector<std::pair<std::string, std::string>> OutputErrors::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

}  // namespace loopback_meeting
