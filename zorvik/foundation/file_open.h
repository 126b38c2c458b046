// Opening files that another process may briefly hold, and the kernel's own
// directory.
#ifndef ZORVIK_FOUNDATION_FILE_OPEN_H_
#define ZORVIK_FOUNDATION_FILE_OPEN_H_

#include <cstddef>
#include <cstdio>
#include <string>

// Retries a failed open every millisecond for up to timeoutMs; null for a
// null path or mode, or when the time ran out.
FILE* fopent(wchar_t* path, wchar_t* mode, unsigned timeoutMs);

// Its address names the kernel library to dladdr.
extern "C" void dummyFuncZorvik();

namespace zorvik {

// The directory of the library this code is linked into; empty when unknown.
std::string KernelDirectory();

// The skin folder below dir into buffer (size bytes, terminated); false,
// with a log line and nothing written past buffer, when it does not fit.
bool BuildSkinPath(const char* dir, const char* file, char* buffer, size_t size);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_FILE_OPEN_H_
