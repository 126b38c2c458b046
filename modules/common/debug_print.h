// Switchable debug print of a Python module. Every module carries its own
// switch record, set when the module is loaded: on unless "QVR_DumpMsg"
// reads as 0.
#ifndef MODULES_COMMON_DEBUG_PRINT_H_
#define MODULES_COMMON_DEBUG_PRINT_H_

#include <cstdarg>
#include <cstdio>
#include <cwchar>

extern const char* const FOTO_KEYPATH;  // "QVR"
extern const char* const PCM_DUMPMSG;   // "DumpMsg"

struct _CHECK_REG {
  _CHECK_REG();
  // Reads "QVR_<name>" (-1 keeps the switch, > 0 on, anything else off) and,
  // for a name shorter than 20 characters, makes "[name]" the line tag.
  void SetInstanceEx(const char* name, const wchar_t* wide_name);

  bool enabled;
  wchar_t wtag[20];
  char tag[20];
};

extern _CHECK_REG _check_reg;

void d_init(const char* name);
void d_initEx(const char* name, const wchar_t* wide_name);

// Narrow and wide lines to the system log; the narrow one overloads the
// POSIX descriptor print, which takes an int first.
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintf(const wchar_t* format, ...);
void logE(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logE(const wchar_t* format, ...);
void logC(unsigned char color, const char* format, va_list& args);
void logC(unsigned char color, const wchar_t* format, va_list& args);
void _OutDebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // MODULES_COMMON_DEBUG_PRINT_H_
