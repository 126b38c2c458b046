// Remuxes a folder of TS segments named in its filelist.txt into one MP4
// file with the kernel's segment remuxer, and prints the end notice's code:
//   remux_tool <folder> <out.mp4>
// Exit status 0 when the end notice said 0, 1 for another code, 3 when no
// end notice came within two minutes.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "zorvik/playback/vod_remux.h"

namespace {

class EndWait {
 public:
  static int Callback(void* context, zorvik::EVODRemux_NotifyID id, unsigned a, unsigned, void*) {
    EndWait* self = static_cast<EndWait*>(context);
    if (id != zorvik::VODRemux_Notify_End) return 1;
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_result = static_cast<int>(a);
    self->m_ended.notify_all();
    return 1;
  }
  int Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait_for(lock, std::chrono::seconds(120), [this] { return m_result >= 0; });
    return m_result;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_ended;
  int m_result = -1;
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <folder> <out.mp4>\n", argv[0]);
    return 2;
  }
  zorvik::IVODRemux* remuxer = CreateVODRemuxer();
  if (!remuxer) return 2;
  EndWait end;
  remuxer->SetRemuxCallback(&EndWait::Callback, &end);
  std::wstring source = Wide(argv[1]);
  std::wstring destination = Wide(argv[2]);
  int result = -1;
  if (remuxer->StartRemux(&source[0], &destination[0])) result = end.Wait();
  remuxer->StopRemux();
  remuxer->ReleaseRemuxer();
  printf("end %d\n", result);
  return result == 0 ? 0 : result < 0 ? 3 : 1;
}
