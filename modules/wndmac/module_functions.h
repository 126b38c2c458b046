// The module's plain functions: run loop, thread and desktop helpers.
#ifndef MODULES_WNDMAC_MODULE_FUNCTIONS_H_
#define MODULES_WNDMAC_MODULE_FUNCTIONS_H_

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/kclock.h"
#include "modules/wndmac/module_types.h"
#include "modules/wndmac/window/floating_wnd.h"

typedef unsigned long DWORD;
typedef unsigned short WORD;
typedef wchar_t WCHAR;
typedef void* HWND;

// Fills the module after its table: the native-window capsule.
bool InitWndmacModule(PyObject* module);

void PrepareApp();
void Run(DWORD loop_id);
void LeaveLoop(DWORD loop_id);
void PeekMsg();
void DumpMessage(bool flag = true);

void SetThreadPriority(const WCHAR* name);
const char* GetThreadPriority();
void InitThread();
void UninitThread();
void SetThreadName(const WCHAR* name);

PyObject* SHGetOpenFileName();
PyObject* SHGetSaveFileName();
PyObject* GetFullScreenRect(HWND wnd, bool visible);
PyObject* GetLocalizedDateString(WORD year, WORD month, WORD day, bool short_style = true);
PyObject* GetLocalizedTimeString(WORD hour, WORD minute, WORD second);
PyObject* GetLocalizedTimeString(WORD hour, WORD minute);
bool OpenProcess(const WCHAR* path, PyObject* args);
bool IsScreenLocked();
PyObject* GetClipBoardUTF8String();
int SetClipBoardUTF8String(char* text);
PyObject* GetClipBoardImageBuffer(HWND wnd);

#endif  // MODULES_WNDMAC_MODULE_FUNCTIONS_H_
