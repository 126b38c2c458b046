// Where the library that holds this code was loaded from.
#ifndef DOVRA_SESSION_LIBRARY_DIRECTORY_H_
#define DOVRA_SESSION_LIBRARY_DIRECTORY_H_

#include <string>

namespace dovra {

// The folder of the shared object (or program) this function is part of,
// without a trailing slash; empty when the loader cannot say.
std::string OwnLibraryDirectory();

// dlopen of `directory`/`file_name`, lazy binding and local symbols, never
// unloaded; never searches the loader's path. Null with *error set on failure.
void* OpenBesideLibrary(const std::string& directory, const char* file_name, std::string* error);

// dlsym of one entry; null with *error set (the loader's text) when missing.
void* LookupEntry(void* handle, const char* name, std::string* error);

}  // namespace dovra

#endif  // DOVRA_SESSION_LIBRARY_DIRECTORY_H_
