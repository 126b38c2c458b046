/*
 * Asks the dynamic loader which file holds an address and returns that file's directory.
 */
#include "modules/common/module_dir.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstring>
#include <vector>

std::string ModuleDirectoryOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return std::string();
  // dirname may change its argument, hence the copy, terminator included.
  std::vector<char> file(info.dli_fname, info.dli_fname + strlen(info.dli_fname) + 1);
  return dirname(file.data());
}
