// Thread priority, name and per-thread pools. The priority is kept per
// thread on the 0..1 scale callers use; Linux gives an unprivileged thread
// no way to raise its scheduling.
#include <pthread.h>

#include <map>
#include <memory>
#include <string>

#include "modules/common/string_convert.h"
#include "modules/wndmac/module_functions.h"

namespace {

thread_local double t_priority = 0.5;

struct ThreadPool {};
std::map<pthread_t, std::unique_ptr<ThreadPool>> threadPools;

double PriorityOfName(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    double value;
  } kTable[] = {{L"idle", 0.0},         {L"lowest", 0.1},   {L"below normal", 0.3}, {L"normal", 0.5},
                {L"above normal", 0.7}, {L"hightest", 0.7}, {L"time critical", 1.0}};
  for (const auto& row : kTable) {
    if (name == row.name) return row.value;
  }
  return 0.5;
}

}  // namespace

void SetThreadPriority(const WCHAR* name) { t_priority = PriorityOfName(name ? name : L""); }

const char* GetThreadPriority() {
  float p = static_cast<float>(t_priority);
  if (p < 0.1f) return "idle";
  if (p < 0.3f) return "lowest";
  if (p < 0.5f) return "below normal";
  if (static_cast<double>(p) == 0.5) return "normal";
  if (p < 0.7f) return "above normal";
  if (p < 0.9f) return "hightest";
  if (p <= 1.0f) return "time critical";
  return "error";
}

void InitThread() { threadPools[pthread_self()] = std::make_unique<ThreadPool>(); }

void UninitThread() { threadPools.erase(pthread_self()); }

void SetThreadName(const WCHAR* name) {
  std::string utf8 = name ? convertWideCharStringToCppStdString(name) : std::string();
  // The kernel keeps 15 bytes; cut before a continuation byte.
  if (utf8.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  pthread_setname_np(pthread_self(), utf8.c_str());
}
