/*
 * Opens the engine's shared library and fills one function pointer per export; the class makes its
 * engine calls through these pointers, so Load has to succeed before any of them.
 */
#include "examples/loopback_meeting/engine_library.h"

#include <dlfcn.h>

namespace loopback_meeting {

namespace {

template <typename Fn>
bool Find(void* library, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  if (*out == nullptr) *error = std::string("the engine library has no entry ") + name;
  return *out != nullptr;
}

}  // namespace

bool EngineLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails Load and not
  // some later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  // The chain stops at the first missing entry, so the error names that one.
  return Find(library, "SetLogSink", &set_log_sink_, error) &&
         Find(library, "CreateInstance", &create_instance_, error) &&
         Find(library, "ReleaseInstance", &release_instance_, error) &&
         Find(library, "CreateRecordingPlayer", &create_player_, error) &&
         Find(library, "ReleaseRecordingPlayer", &release_player_, error);
}

// Null when the engine refuses, whatever it left in the out parameter.
vxrtc::PeerConnectionConductor* EngineLibrary::CreateConductor() {
  vxrtc::PeerConnectionConductor* conductor = nullptr;
  return create_instance_(&conductor) ? conductor : nullptr;
}

}  // namespace loopback_meeting
