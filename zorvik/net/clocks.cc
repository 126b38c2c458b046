#include "zorvik/net/clocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZORVIK_NET_NAMESPACE {
namespace {

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Appends to a bounded buffer; output past its end is cut.
void Append(char* buffer, size_t size, size_t* used, const char* format, int value) {
  if (*used >= size) return;
  const int written = snprintf(buffer + *used, size - *used, format, value);
  if (written > 0) *used += static_cast<size_t>(written);
}

}  // namespace

unsigned GetNonZeroTime() {
  const unsigned now = static_cast<unsigned>(MonotonicMilliseconds());
  return now == 0 ? 1 : now;
}

int64_t GetHighResClock() { return MonotonicMilliseconds() * 10000; }

unsigned ElapseTime(unsigned from, unsigned to) { return to - from; }

const char* TimeString(time_t* when, time_t* until) {
  thread_local char text[128];
  text[0] = '\0';
  if (!when) return text;
  tm local{};
  if (!localtime_r(when, &local)) return text;
  int used = snprintf(text, sizeof(text), "%d/%d/%d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (!until || used < 0) return text;
  size_t length = static_cast<size_t>(used);
  long long rest = static_cast<long long>(*until) - static_cast<long long>(*when);
  if (length < sizeof(text)) length += snprintf(text + length, sizeof(text) - length, " (");
  if (rest >= 86400) {
    Append(text, sizeof(text), &length, "%d days ", static_cast<int>(rest / 86400));
    rest %= 86400;
  }
  if (rest >= 3600) {
    Append(text, sizeof(text), &length, "%d hr ", static_cast<int>(rest / 3600));
    rest %= 3600;
  }
  if (rest >= 60) {
    Append(text, sizeof(text), &length, "%d min ", static_cast<int>(rest / 60));
    rest %= 60;
  }
  Append(text, sizeof(text), &length, "%d sec)", static_cast<int>(rest));
  return text;
}

bool ReadLogTime(char* line, int* first, int* second) {
  if (!line || !first || !second) return false;
  const size_t length = strlen(line);
  if (length <= 10) return false;
  size_t space = 0;
  if (line[1] == ' ') {
    space = 1;
  } else if (line[2] == ' ') {
    space = 2;
  } else {
    return false;
  }
  if (line[space + 3] != ':') return false;
  char hour[3] = {0};
  memcpy(hour, line, space);
  const char minute[3] = {line[space + 1], line[space + 2], '\0'};
  *first = atoi(hour);
  *second = atoi(minute);
  return true;
}

}  // namespace ZORVIK_NET_NAMESPACE
