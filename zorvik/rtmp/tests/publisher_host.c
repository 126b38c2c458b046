/* A C host of the kernel: loads ZorvikTarn.so, sets the kernel's CA file
 * once and publishes an Annex-B file (access units behind delimiters) and
 * an ADTS file through the publisher's slots for `seconds` seconds.
 * usage: publisher_host <ZorvikTarn.so> <url> <ca file> <h264> <aac> <seconds> */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void* (*CreateFn)(void);
typedef void (*SetCaFn)(const char*);
typedef void (*ReleaseFn)(void*);
typedef bool (*StartFn)(void*, char*);
typedef bool (*StopFn)(void*, bool);
typedef void (*FormatFn)(void*, uint32_t, uint32_t, uint32_t, uint32_t);
typedef bool (*FeedFn)(void*, uint8_t*, uint32_t, int64_t);

enum { kRelease = 0, kStartLive = 2, kStopLive = 3, kReleaseRtmp = 4, kSetVideoFormat = 11,
       kSetAudioFormat = 12, kFeedVideo = 13, kFeedAudio = 14 };

static uint8_t* ReadAll(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t* data = malloc(n > 0 ? (size_t)n : 1);
  *size = data && n > 0 ? fread(data, 1, (size_t)n, f) : 0;
  fclose(f);
  return data;
}

static size_t NextDelimiter(const uint8_t* v, size_t size, size_t from) {
  for (size_t i = from; i + 5 <= size; ++i)
    if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 0 && v[i + 3] == 1 && v[i + 4] == 9) return i;
  return size;
}

static void SleepUntil(const struct timespec* start, int64_t t100ns) {
  struct timespec at = *start;
  at.tv_sec += t100ns / 10000000;
  at.tv_nsec += (long)(t100ns % 10000000) * 100;
  if (at.tv_nsec >= 1000000000) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);
}

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  CreateFn create = (CreateFn)dlsym(lib, "CreateTarnRtmp");
  SetCaFn setCa = (SetCaFn)dlsym(lib, "RTMP_TLS_SetCAFile");
  if (!create || !setCa) return 4;
  setCa(argv[3]);
  void* p = create();
  if (!p) return 5;
  void** slots = *(void***)p;
  ((FormatFn)slots[kSetVideoFormat])(p, 1280, 720, 24, 1500);
  ((FormatFn)slots[kSetAudioFormat])(p, 48000, 2, 16, 192);
  if (!((StartFn)slots[kStartLive])(p, argv[2])) return 6;
  size_t vSize = 0, aSize = 0;
  uint8_t* v = ReadAll(argv[4], &vSize);
  uint8_t* a = ReadAll(argv[5], &aSize);
  const int64_t limit = (int64_t)atoi(argv[6]) * 10000000;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  size_t vi = 0, ai = 0, vAt = NextDelimiter(v, vSize, 0), aAt = 0;
  int accepted = 0;
  for (;;) {
    const int64_t vt = (int64_t)vi * 10000000 / 24, at = (int64_t)ai * 10240000000LL / 48000;
    const bool haveV = vAt < vSize && vt < limit;
    const bool haveA = aAt + 7 <= aSize && at < limit;
    if (!haveV && !haveA) break;
    if (haveV && (!haveA || vt <= at)) {
      const size_t next = NextDelimiter(v, vSize, vAt + 5);
      SleepUntil(&start, vt);
      accepted += ((FeedFn)slots[kFeedVideo])(p, v + vAt, (uint32_t)(next - vAt), vt);
      vAt = next;
      ++vi;
    } else {
      const uint8_t* h = a + aAt;
      const size_t length = ((size_t)(h[3] & 3) << 11) | ((size_t)h[4] << 3) | (h[5] >> 5);
      if (length < 7 || aAt + length > aSize) break;
      SleepUntil(&start, at);
      accepted += ((FeedFn)slots[kFeedAudio])(p, a + aAt, (uint32_t)length, at);
      aAt += length;
      ++ai;
    }
  }
  ((StopFn)slots[kStopLive])(p, false);
  ((ReleaseFn)slots[kReleaseRtmp])(p);
  ((ReleaseFn)slots[kRelease])(p);
  printf("accepted %d\n", accepted);
  free(v);
  free(a);
  /* The kernel stays loaded for the life of the process, as in a real host:
   * its process-wide TLS context lives there. */
  return 0;
}
