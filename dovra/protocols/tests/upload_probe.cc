// One user upload test against the diagnostics peer's upload sink, for the
// shaped-link comparison in utility_shaping_test.py: prints
// "upload <average> <max> <min> <samples>" (kbps) and exits 0, or exits 1
// when no result came.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "dovra/protocols/utility.h"

namespace {

struct Result {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  int32_t average = 0, most = 0, least = 0;
  int samples = 0;

  static void Callback(void* context, UtilityMessageType type, void* a, void* b, void* c, void*) {
    auto* self = static_cast<Result*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    if (type == UploadTestProgress) ++self->samples;
    if (type == UploadTestResult) {
      self->average = *static_cast<int32_t*>(a);
      self->most = *static_cast<int32_t*>(b);
      self->least = *static_cast<int32_t*>(c);
      self->done = true;
      self->changed.notify_all();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <address> <port>\n", argv[0]);
    return 2;
  }
  Result result;
  bool done;
  {
    Utility utility;
    utility.SetTestServerPort(static_cast<uint32_t>(std::atoi(argv[2])));
    utility.SetDovraUtilityCallback(&Result::Callback, &result);
    if (!utility.StartUploadSpeedTest(argv[1])) return 1;
    std::unique_lock<std::mutex> guard(result.lock);
    done = result.changed.wait_for(guard, std::chrono::seconds(180), [&] { return result.done; });
  }
  if (!done) return 1;
  std::printf("upload %d %d %d %d\n", result.average, result.most, result.least, result.samples);
  return 0;
}
