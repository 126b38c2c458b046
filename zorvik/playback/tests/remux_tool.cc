// Remuxes a folder of TS segments named in its filelist.txt into one MP4
// file with the kernel's segment remuxer, and prints the end notice's code:
//   remux_tool <folder> <out.mp4>
// Exit status 0 when the end notice said 0, 1 for another code, 3 when no
// end notice came within two minutes.
#include <cstdio>
#include <string>

#include "zorvik/playback/tests/remux_end_wait.h"
#include "zorvik/playback/vod_remux.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <folder> <out.mp4>\n", argv[0]);
    return 2;
  }
  zorvik::IVODRemux* remuxer = CreateVODRemuxer();
  if (!remuxer) return 2;
  zorvik::testing::RemuxEndWait end;
  remuxer->SetRemuxCallback(&zorvik::testing::RemuxEndWait::Callback, &end);
  std::wstring source = Wide(argv[1]);
  std::wstring destination = Wide(argv[2]);
  int result = -1;
  if (remuxer->StartRemux(&source[0], &destination[0])) result = end.Wait();
  remuxer->StopRemux();
  remuxer->ReleaseRemuxer();
  printf("end %d\n", result);
  return result == 0 ? 0 : result < 0 ? 3 : 1;
}
