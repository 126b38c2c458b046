/*
 * Wraps dlopen, dlsym and dlclose around one handle and turns the loader's last error into a
 * string for the caller.
 */
#include "modules/VXMShell/shell/shared_library.h"

#include <dlfcn.h>

namespace {
std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "";
}
}  // namespace

bool SharedLibrary::Open(const std::string& path, std::string* error) {
  // The new handle is opened before the old one is closed, so a failed Open leaves the library
  // opened earlier in use.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = LoaderError();
    return false;
  }
  // Opened again (a second DoInit): the loader counts the references.
  if (m_handle) dlclose(m_handle);
  m_handle = handle;
  return true;
}

bool SharedLibrary::Close(std::string* error) {
  if (!m_handle) return true;
  bool ok = dlclose(m_handle) == 0;
  if (!ok && error) *error = LoaderError();
  m_handle = nullptr;
  return ok;
}

void* SharedLibrary::Find(const char* name, std::string* error) const {
  if (!m_handle) {
    if (error) *error = "library not open";
    return nullptr;
  }
  // Clears an older error, so that the text read after dlsym belongs to this look-up.
  dlerror();
  void* entry = dlsym(m_handle, name);
  if (!entry && error) *error = LoaderError();
  return entry;
}
