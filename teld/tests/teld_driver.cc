// Calls the usage-log interface as its command line says, one operation per
// argument group, and prints each status with the time the call took:
//   init VENDOR TAGS | log NAME VALUE | apreg TEXT | upload | timeout MS |
//   member ID PLAN | config ID | config-int ID N | uninit 0|1 | uuid |
//   wait-file PATH (prints "waiting PATH", returns once PATH exists) |
//   upload-until PATH (upload, again every 10 ms until PATH exists)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "teld/api/teld.h"

namespace {

void Report(const char* what, int64_t status,
            std::chrono::steady_clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  std::printf("=> %s %lld %.1f ms\n", what, static_cast<long long>(status), ms);
  std::fflush(stdout);
}

bool Need(int argc, int i, int count) {
  if (i + count < argc) return true;
  std::fprintf(stderr, "missing arguments\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    const auto start = std::chrono::steady_clock::now();
    if (command == "init" && Need(argc, i, 2)) {
      Report("init", Teld_Init(argv[i + 1], argv[i + 2]), start);
      i += 2;
    } else if (command == "log" && Need(argc, i, 2)) {
      Report("log", Teld_Log(argv[i + 1], argv[i + 2]), start);
      i += 2;
    } else if (command == "apreg" && Need(argc, i, 1)) {
      const TeldValue value = TeldString(argv[++i]);
      Report("apreg", Teld_Config(CFG_APREG, &value), start);
    } else if (command == "upload") {
      Report("upload", Teld_Config(CFG_UPLOAD), start);
    } else if (command == "timeout" && Need(argc, i, 1)) {
      const TeldValue value = TeldDouble(std::strtod(argv[++i], nullptr));
      Report("timeout", Teld_Config(CFG_TIMEOUT, &value), start);
    } else if (command == "member" && Need(argc, i, 2)) {
      const TeldValue id = TeldString(argv[i + 1]);
      const TeldValue plan = TeldString(argv[i + 2]);
      Report("member", Teld_Config(CFG_MEMBERID_RATEPLAN, &id, &plan), start);
      i += 2;
    } else if (command == "config" && Need(argc, i, 1)) {
      Report("config", Teld_Config(std::strtoll(argv[++i], nullptr, 10)), start);
    } else if (command == "config-int" && Need(argc, i, 2)) {
      const TeldValue value = TeldInteger(std::strtoll(argv[i + 2], nullptr, 10));
      Report("config-int",
             Teld_Config(std::strtoll(argv[i + 1], nullptr, 10), &value), start);
      i += 2;
    } else if (command == "uninit" && Need(argc, i, 1)) {
      Report("uninit", Teld_Uninit(std::strcmp(argv[++i], "1") == 0), start);
    } else if (command == "uuid") {
      char uuid[TELD_UUID_CAPACITY];
      const int64_t status = Teld_GetUUID(uuid, sizeof(uuid));
      std::printf("uuid=%s\n", status == TELD_STATUS_SUCCESS ? uuid : "?");
      Report("uuid", status, start);
    } else if (command == "wait-file" && Need(argc, i, 1)) {
      const char* path = argv[++i];
      std::printf("waiting %s\n", path);
      std::fflush(stdout);
      // The test creates the file when it has seen what it waits for.
      while (access(path, F_OK) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (command == "upload-until" && Need(argc, i, 1)) {
      // For an upload that must start a batch once the running one has
      // ended, which nothing outside shows: the test creates the file when
      // the batch has begun.
      const char* path = argv[++i];
      while (true) {
        Report("upload", Teld_Config(CFG_UPLOAD), std::chrono::steady_clock::now());
        if (access(path, F_OK) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      std::fprintf(stderr, "bad command: %s\n", command.c_str());
      return 2;
    }
  }
  return 0;
}
