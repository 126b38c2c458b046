#include "modules/PyMacSys/window_tabbing.h"

#include <mutex>

namespace {

std::mutex g_tabbing_lock;
bool g_tabbing_allowed = false;

}  // namespace

bool NSWindow_allowsAutomaticWindowTabbing() {
  std::lock_guard<std::mutex> hold(g_tabbing_lock);
  return g_tabbing_allowed;
}

void NSWindow_setAllowsAutomaticWindowTabbing(bool allow) {
  std::lock_guard<std::mutex> hold(g_tabbing_lock);
  g_tabbing_allowed = allow;
}
