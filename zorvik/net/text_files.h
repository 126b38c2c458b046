// Text, file, console and display-size helpers of the socket library.
#ifndef ZORVIK_NET_TEXT_FILES_H_
#define ZORVIK_NET_TEXT_FILES_H_

#include <cstddef>
#include <ctime>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// BSD semantics: at most size - 1 bytes, terminated when size > 0; the
// result is the length the whole text would have had.
size_t strlcpy(char* dst, const char* src, size_t size);
size_t strlcat(char* dst, const char* src, size_t size);

// Splits at the last '/' or '\': dir := what comes before, name := what
// follows; without a separator dir := "." and name := path. Each of dir and
// name must hold strlen(path) + 1 bytes. Nothing for null arguments or paths
// shorter than 2 characters.
void GetFilePathname(char* path, char* dir, char* name);

// Value of the first "key=value" line (ended by LF, CR or NUL) whose text
// before '=' equals key, copied with a NUL into out: its length, -2 when it
// does not fit, -1 when the key is absent, 0 for null arguments. The text is
// read up to `length` bytes and not changed.
int ReadIni(char* text, unsigned length, const char* key, char* out, unsigned size);

bool FileExist(const char* path);
// mkdir with mode 0755.
bool CreateFolder(const char* path);

// Placeholders the socket library keeps for its callers; they report nothing.
bool DirExist(const char* path);
time_t GetFileTime_Modify(const char* path);
int GetTimeZone();
void GetProcessStat(float* cpu, float* memory, float* threads);
void GetNetStat(unsigned* sent, unsigned* received);
unsigned GetPhysicalMemSize();

// One key from the console without waiting or echo; 0 when none is ready.
int checkkbhit();
void CleanConsole();

// Fits the source aspect into the box, the computed side rounded up to a
// multiple of 4 and limited to the box; any zero argument gives the box.
void CalcDispSize(unsigned src_width, unsigned src_height, unsigned box_width, unsigned box_height,
                  unsigned& out_width, unsigned& out_height);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_TEXT_FILES_H_
