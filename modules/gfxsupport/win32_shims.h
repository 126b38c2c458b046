// Win32-style event and thread calls over KEvent and POSIX threads, for code
// written against those names. Handles are opaque pointers.
#ifndef MODULES_GFXSUPPORT_WIN32_SHIMS_H_
#define MODULES_GFXSUPPORT_WIN32_SHIMS_H_

namespace vesk {

typedef void* HANDLE;
typedef unsigned long (*THREAD_START_ROUTINE)(void* argument);

// A new event, clear whatever the initial state says; attributes and name
// are not used.
HANDLE CreateEvent(void* attributes, bool manualReset, bool initialState, const char* name);
// Null is ignored. An event is destroyed; a thread handle is let go, the
// thread running on by itself.
void CloseHandle(HANDLE handle);
void SetEvent(HANDLE handle);
void ResetEvent(HANDLE handle);
// 1 when the event was set (or the thread has ended), 0 on time-out.
unsigned long WaitForSingleObject(HANDLE handle, unsigned long ms);
// Starts function(argument) on a joinable thread; null when the start fails.
// Attributes, stack size, flags and the id output are not used.
HANDLE CreateThread(void* attributes, unsigned long stackSize, THREAD_START_ROUTINE function,
                    void* argument, unsigned long flags, unsigned long* threadId);

// Names a thread for debugging (-1: the calling thread). No effect here.
void SetThreadName(unsigned long threadId, const char* name);

}  // namespace vesk

#endif  // MODULES_GFXSUPPORT_WIN32_SHIMS_H_
