// Trace log, switched by the environment: "vesktrace" holds the switches
// (bit 1 standard output, bit 2 dump file), "veskdumpfile" the dump path.
#ifndef ZORVIK_FOUNDATION_VESK_LOG_H_
#define ZORVIK_FOUNDATION_VESK_LOG_H_

#include <cstdio>

#include "modules/gfxsupport/kcritsec.h"

namespace zorvik {

class CVeskLog {
 public:
  CVeskLog();
  ~CVeskLog();
  CVeskLog(const CVeskLog&) = delete;
  CVeskLog& operator=(const CVeskLog&) = delete;

  // The argument is not used: the path comes from the environment.
  bool SetFileName(wchar_t* name);
  // Appends "date time<TAB>text<CR><LF>" and flushes.
  void Dump(const char* text);

 private:
  KCritSec m_lock;
  FILE* m_file = nullptr;
};

void kprintf(const char* format, ...);
void kprintf(const wchar_t* format, ...);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_VESK_LOG_H_
