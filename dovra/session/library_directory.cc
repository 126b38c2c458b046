/*
 * Finds the folder this code was loaded from, opens another library from that folder by full path
 * and looks up symbols in the handle. An unknown folder travels as an empty string, which the open
 * step turns into an error.
 */
#include "dovra/session/library_directory.h"

#include <dlfcn.h>

#include <cstring>

namespace dovra {

std::string OwnLibraryDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnLibraryDirectory), &info) || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/libx.so" has its slash at 0, where the substring would be empty and read as unknown;
  // "/opt/a/libx.so" gives "/opt/a".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void* OpenBesideLibrary(const std::string& directory, const char* file_name, std::string* error) {
  if (directory.empty()) {
    if (error) *error = "own library folder unknown";
    return nullptr;
  }
  const std::string path = directory + "/" + file_name;
  // Kept loaded after the last dlclose: the engine and OpenSSL hold
  // process-wide state (threads, caches) that does not survive an unload.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle && error) {
    const char* text = dlerror();
    *error = text ? text : "unknown error";
  }
  return handle;
}

void* LookupEntry(void* handle, const char* name, std::string* error) {
  // Clears any older error, so the text read after dlsym belongs to this lookup.
  dlerror();
  void* entry = dlsym(handle, name);
  const char* text = dlerror();
  if (!entry && error) *error = text ? text : "not found";
  return entry;
}

}  // namespace dovra
